// A weak stand-in for the built-in modem's factory: a line that never opens. The modem's
// own definition replaces it at link time; delete this file once the modem is built in.
#include <string>

#include "platform/modem/built_in_modem.h"

namespace korvelt {
namespace {

class AbsentModem : public LineDevice {
 public:
  bool Open(const LineParameters&) override { return false; }
  void Close() override {}
  bool IsOpen() const override { return false; }
  bool SetParameters(const LineParameters&) override { return false; }
  long Read(uint8_t*, size_t) override { return -1; }
  long Write(const uint8_t*, size_t) override { return -1; }
  ModemLines GetModemLines() override { return {}; }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  void SetBreak(bool) override {}
  int PollFd() const override { return -1; }
  std::string LastError() const override { return "the built-in modem is not part of this build"; }
};

}  // namespace

__attribute__((weak)) std::unique_ptr<LineDevice> CreateBuiltInModem(Environment&) {
  return std::make_unique<AbsentModem>();
}

__attribute__((weak)) std::unique_ptr<LineDevice> CreateBuiltInModem(Environment&, const Clock&) {
  return std::make_unique<AbsentModem>();
}

}  // namespace korvelt
