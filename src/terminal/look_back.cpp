// The scroll-back buffer, snapshots and replay behind the program's keys and menus.
#include "terminal/look_back.h"

#include "terminal/raw_log_replay.h"
#include "terminal/scroll_back_viewer.h"
#include "terminal/snapshots.h"

namespace korvelt {

void LookBack::View(bool inTerminalMode) {
  ScrollBackView(ScrollBackViewContext{ui_, buffer_, settings_, report_, inTerminalMode});
}

void LookBack::Save(bool automatic) { ScrollBackSave(ui_, buffer_, settings_.programPath, report_, automatic); }

void LookBack::DumpIfAsked() {
  if (settings_.bufferDumping) Save(true);
}

void LookBack::TakeTextSnapshot() { TextSnapshot(ui_, settings_.programPath, report_); }

void LookBack::TakeColourSnapshot(bool statusBarOn) {
  ColourSnapshot(ui_, settings_.programPath, report_, statusBarOn);
}

void LookBack::ViewSnapshots() { SnapshotViewer(ui_, settings_.programPath, report_); }

// The session writes the raw logs in the current directory.
void LookBack::ViewRawLogs() { RawLogViewer(ReplayContext{ui_, report_, ""}); }

}  // namespace korvelt
