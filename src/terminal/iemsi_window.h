// The IEMSI detector's time on a call.
#pragma once

#include <cstdint>

#include "directory/directory_context.h"
#include "serial/dialler.h"
#include "terminal/session_parts.h"

namespace korvelt {

// The IEMSI detector's time on a call: the first minute, and a negotiation begun in it to
// its end. It is over when the call's packet number is 0, or when no call is on line.
class IemsiWindow {
 public:
  static constexpr int kSeconds = 60;

  IemsiWindow(SessionIemsi& detector, CallState& call) : detector_(detector), call_(call) {}
  SessionIemsi& Detector() { return detector_; }
  // A call comes on line; its first minute is counted from StartClock.
  void Open(DirectoryEntry& entry);
  void StartClock(int64_t connectMs) { connectMs_ = connectMs; }
  void Close() { entry_ = nullptr; }
  bool Over() const { return !entry_ || entry_->iemsiPacket == 0; }
  // Once a pass: the negotiation's time limits, and the end of the first minute.
  void Keep(int64_t nowMs);
  // One received byte; true when IEMSI took it (it is not shown).
  bool Feed(uint8_t byte);
  // The detector is done with the call after what it was fed.
  void EndIfDone() {
    if (!Over() && detector_.Over()) End();
  }

 private:
  void End();

  SessionIemsi& detector_;
  CallState& call_;
  DirectoryEntry* entry_ = nullptr;
  int64_t connectMs_ = 0;
};

}  // namespace korvelt
