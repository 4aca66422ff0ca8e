// A line device for tests: the remote's bytes are queued by the test, what the driver
// sends and every modem-control change are recorded.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_device.h"

namespace korvelt::testing {

class ScriptedLine : public LineDevice {
 public:
  bool Open(const LineParameters& p) override {
    if (refuseOpen) return false;
    open = true;
    parameters = p;
    ++opens;
    return true;
  }
  void Close() override {
    open = false;
    ++closes;
  }
  bool IsOpen() const override { return open; }
  bool SetParameters(const LineParameters& p) override {
    parameters = p;
    return true;
  }
  long Read(uint8_t* buffer, size_t size) override {
    if (failed) return -1;
    if (paused) return 0;
    size_t n = std::min({size, incoming.size(), readChunk});
    for (size_t i = 0; i < n; ++i) {
      buffer[i] = incoming.front();
      incoming.pop_front();
    }
    return static_cast<long>(n);
  }
  long Write(const uint8_t* data, size_t size) override {
    if (failed) return -1;
    size_t n = std::min(size, writeRoom);
    written.append(reinterpret_cast<const char*>(data), n);
    if (writeRoom != kUnlimited) writeRoom -= n;
    return static_cast<long>(n);
  }
  ModemLines GetModemLines() override { return lines; }
  void SetDtr(bool on) override { Record(on ? "DTR on" : "DTR off", dtr, on); }
  void SetRts(bool on) override { Record(on ? "RTS on" : "RTS off", rts, on); }
  void SetBreak(bool on) override { Record(on ? "BREAK on" : "BREAK off", breakOn, on); }
  int PollFd() const override { return -1; }
  bool FlowControlsItself() const override { return selfFlowing; }
  void SetReceivePaused(bool on) override { Record(on ? "paused" : "resumed", paused, on); }
  void SetWindowSize(int c, int r) override {
    columns = c;
    rows = r;
    rowsReported.push_back(r);
  }
  std::string LastError() const override { return "device busy"; }

  // The remote sends these bytes.
  void Arrive(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
  void Arrive(size_t count, uint8_t byte) { incoming.insert(incoming.end(), count, byte); }
  // Bytes of one value among those written.
  size_t WrittenCount(char byte) const { return static_cast<size_t>(std::count(written.begin(), written.end(), byte)); }

  static constexpr size_t kUnlimited = static_cast<size_t>(-1);
  std::deque<uint8_t> incoming;
  std::string written;
  ModemLines lines{true, true, true, false};
  LineParameters parameters;
  std::vector<std::string> controls;  // "DTR off", "RTS on", "BREAK on", "paused" ... as they changed
  size_t readChunk = kUnlimited;
  size_t writeRoom = kUnlimited;
  bool refuseOpen = false, failed = false, open = false;
  bool dtr = false, rts = false, breakOn = false;
  bool selfFlowing = false, paused = false;  // a line with flow control of its own
  int columns = 0, rows = 0;                 // the window size last reported
  std::vector<int> rowsReported;
  int opens = 0, closes = 0;

 private:
  void Record(const char* what, bool& state, bool on) {
    if (state != on) controls.push_back(what);
    state = on;
  }
};

}  // namespace korvelt::testing
