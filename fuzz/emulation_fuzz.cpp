// libFuzzer target: received bytes through one emulation, checking the window and splits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "terminal/emulation.h"
#include "terminal/screen_writer.h"

// The emulation under test, 0..3, chosen when the target is built.
#ifndef KORVELT_FUZZ_EMULATION
#define KORVELT_FUZZ_EMULATION 1
#endif

namespace {

using namespace korvelt;

class DiscardingPrinter : public Printer {
 public:
  PrinterStatus Status() override { return PrinterStatus::kReady; }
  bool Write(std::string_view bytes) override { return true; }
};

class CountingLine : public LineSink {
 public:
  void SendString(std::string_view bytes) override { sent += bytes.size(); }
  size_t sent = 0;
};

struct Run {
  ScreenBuffer screen;
  DiscardingPrinter printer;
  CountingLine line;
  ScreenDisplay display{screen, ScreenDisplayHooks{&line, &printer, {}, {}, {}, {}}};
  Emulator emulator{display};

  Run(bool statusBar, bool addLineFeeds) {
    emulator.SetEmulation(static_cast<Emulation>(KORVELT_FUZZ_EMULATION));
    emulator.SetAddLineFeeds(addLineFeeds);
    display.SetWindowRows(statusBar ? 24 : 25);
    screen.WriteText(1, 25, "status", 0x70);
  }

  void Check(bool statusBar) const {
    int bottom = statusBar ? 24 : 25;
    if (screen.CursorRow() < 1 || screen.CursorRow() > bottom) std::abort();
    if (screen.CursorColumn() < 1 || screen.CursorColumn() > 80) std::abort();
    if (statusBar && screen.TrimmedRowText(25) != "status") std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  bool statusBar = (data[0] & 1) == 0;
  bool addLineFeeds = (data[0] & 2) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t split = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);

  Run whole(statusBar, addLineFeeds);
  for (char byte : bytes) {
    whole.emulator.Feed(static_cast<uint8_t>(byte));
    whole.Check(statusBar);
  }
  Run parts(statusBar, addLineFeeds);
  parts.emulator.Feed(bytes.substr(0, split));
  parts.emulator.Feed(bytes.substr(split));
  if (!(parts.screen.AllCells() == whole.screen.AllCells()) || parts.line.sent != whole.line.sent ||
      parts.screen.CursorColumn() != whole.screen.CursorColumn() ||
      parts.screen.CursorRow() != whole.screen.CursorRow())
    std::abort();
  return 0;
}
