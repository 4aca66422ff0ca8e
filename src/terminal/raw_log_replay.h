// Raw log replay: the viewer menu and one replay of a raw log through its emulation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_reporter.h"
#include "terminal/emulation.h"
#include "toolkit/ui.h"

namespace korvelt {

// Milliseconds waited after each byte.
struct ReplayDelay {
  static constexpr int kStart = 3, kMinimum = 0, kMaximum = 99;
  int ms = kStart;
  void Faster() { ms = Clamped(ms - 1); }
  void Slower() { ms = Clamped(ms + 1); }
  static int Clamped(int value) { return value < kMinimum ? kMinimum : (value > kMaximum ? kMaximum : value); }
};

// The delay field of row 25: the number padded to 3, then "ms delay".
std::string ReplayDelayText(int ms);
std::string ReplayTitle(Emulation emulation);
std::vector<std::string> RawLogViewerHelpPage();

enum class ReplayEnd : uint8_t { kMissingFile, kEndOfFile, kStopped };

struct ReplayContext {
  Ui& ui;
  ErrorReporter report;
  // Where the raw logs are ("" = the current directory, where the session writes them).
  std::string directory;
};

// Replays the emulation's raw log on the screen. Nothing goes to the line, the printer or
// a recorder; the end of the file (or a 1Ah) ends a sequence it cut off. The screen is
// left as the replay ended, with the window of rows 1..24.
ReplayEnd ReplayRawLog(const ReplayContext& context, Emulation emulation);
// The menu of the four raw logs, until ESC or its last entry; after a replay that reached
// the end of its file, a key.
void RawLogViewer(const ReplayContext& context);

}  // namespace korvelt
