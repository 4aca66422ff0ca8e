// The IEMSI detector's time on a call.
#include "terminal/iemsi_window.h"

namespace korvelt {

void IemsiWindow::Open(DirectoryEntry& entry) {
  entry_ = &entry;
  call_.iemsiEnded = false;
}

void IemsiWindow::Keep(int64_t nowMs) {
  if (Over()) return;
  detector_.Tick();
  // Whole seconds are compared: 59,999 ms gives 59 and is still inside, 60,000 ms is not.
  bool firstMinute = (nowMs - connectMs_) / 1000 < kSeconds;
  if (detector_.Over() || (!firstMinute && !detector_.Negotiating())) End();
}

bool IemsiWindow::Feed(uint8_t byte) {
  if (!detector_.Feed(byte)) return false;
  if (detector_.Over()) End();
  return true;
}

void IemsiWindow::End() {
  // The zero makes Over true, so later calls of Keep return at once.
  entry_->iemsiPacket = 0;
  call_.iemsiEnded = true;
}

}  // namespace korvelt
