// Looking back over a session: the scroll-back buffer with its viewer and dumps, the
// screen snapshots and the raw log viewer, as the program and the session call them.
#pragma once

#include <string_view>

#include "core/error_reporter.h"
#include "core/settings.h"
#include "terminal/scroll_back.h"
#include "terminal/session.h"
#include "toolkit/ui.h"

namespace korvelt {

class LookBack : public SessionScrollBack {
 public:
  LookBack(Ui& ui, const Settings& settings, ErrorReporter report)
      : ui_(ui), settings_(settings), report_(std::move(report)) {}

  // The session's line at a CR (or the dialler's connect line).
  void Add(std::string_view line) override { buffer_.ScrollBackAdd(line); }
  ScrollBackBuffer& Buffer() { return buffer_; }
  bool ViewerActive() const { return buffer_.viewerActive; }

  // ALT-V, the main menu and the directory.
  void View(bool inTerminalMode);
  // The asked save, or AUTO.BUF (only when bufferDumping is set, as the exits ask).
  void Save(bool automatic);
  void DumpIfAsked();
  // ALT-S, ALT-G.
  void TakeTextSnapshot();
  void TakeColourSnapshot(bool statusBarOn);
  // The main menu's F6 and F7.
  void ViewSnapshots();
  void ViewRawLogs();

 private:
  Ui& ui_;
  const Settings& settings_;
  ErrorReporter report_;
  ScrollBackBuffer buffer_;
};

}  // namespace korvelt
