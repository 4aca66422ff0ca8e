// Row 25: the status bar of terminal mode and of a call on line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "directory/directory_context.h"
#include "platform/clock.h"
#include "terminal/emulation.h"
#include "terminal/screen_writer.h"

namespace korvelt {

// What the bar shows, as the session sees it when the bar is drawn.
struct StatusBarFacts {
  bool inTerminalMode = false;
  bool carrier = false;
  // A running script's text, in place of the call's name ("" none).
  std::string scriptText;
  const DirectoryEntry* call = nullptr;
  std::string_view connectLine;
  long portSpeed = 0;
  Emulation emulation = Emulation::kTeletype;
  // 'C' capturing, 'U' suspended, ' ' closed.
  char captureFlag = ' ';
  // 'S' a script runs, 'L' learning, 'A' the auto dialler runs, ' ' none.
  char scriptFlag = ' ';
  bool printerCapture = false;
  int secondsOnLine = 0;
};

class StatusBar {
 public:
  using Facts = std::function<StatusBarFacts()>;

  StatusBar(ScreenBuffer& screen, ScreenDisplay& display, const Clock& clock, const Settings& settings, Facts facts)
      : screen_(screen), display_(display), clock_(clock), settings_(settings), facts_(std::move(facts)) {}

  std::string Text();
  // Row 25 alone, written only when its text changed (and only while the bar is on).
  void Draw();
  // While bytes wait the bar of a dialled call is still brought up to date this often,
  // so that its clocks keep time.
  bool DueWhileStreaming() const { return clock_.MonotonicMs() - drawnMs_ >= kIntervalMs; }
  // ALT-R.
  void Toggle();
  // The screen was cleared under the bar: the next drawing writes it again.
  void Cleared() { shown_.clear(); }
  // A dialled call starts: its speed and line fields are built at the next drawing.
  void NewCall() {
    lineFields_.clear();
    shown_.clear();
  }

 private:
  static constexpr int64_t kIntervalMs = 1000;

  std::string TerminalModeText(const std::string& scriptText) const;
  std::string OnLineText(const StatusBarFacts& facts);

  ScreenBuffer& screen_;
  ScreenDisplay& display_;
  const Clock& clock_;
  const Settings& settings_;
  Facts facts_;
  std::string lineFields_;  // speed and line fields, built once a dialled call
  std::string shown_;
  int64_t drawnMs_ = 0;
};

}  // namespace korvelt
