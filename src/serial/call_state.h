// The call in progress as the rest of the program sees it, and how the auto dialler reads
// the way a call ended.
#pragma once

#include <cstdint>
#include <string>

#include "directory/directory_file.h"

namespace korvelt {

// How a call ended, as the auto dialler reads it after DialEntry.
enum class DialResult : uint8_t {
  kNone = 0,
  // The session hung up: no data for the auto dialler's idle limit, or the script's
  // auto-dialler time-out.
  kHalted = 3,
  // The call was abandoned (ESC) or the modem failed to take its commands.
  kFailed = 4,
  // The auto dialler's maximum connection time was exceeded.
  kTimeExceeded = 6,
};

// The call in progress, for the parts of the program that are not handed the entry.
struct CallState {
  DirectoryEntry currentCall;
  // The last response read from the modem (at most 255 characters).
  std::string modemLine;
  uint16_t connectSpeed = 300;
  // Written by the dialler and the session only while the auto dialler runs.
  DialResult dialResult = DialResult::kNone;
  bool autoDialActive = false;
  // The longest call the auto dialler allows the record being dialled, in seconds (0: none
  // set).
  int32_t autoDialMaxSeconds = 0;
  // A script's MIN found the connect speed too low: the auto dialler calls again.
  bool minimumSpeedFailed = false;
  // IEMSI processing of the last call ended (negotiated, given up or its minute over):
  // its packet number is 0 from then on, though the entry keeps its own.
  bool iemsiEnded = false;
  // The call's IEMSI packet number as the diagnostic report gives it.
  uint8_t IemsiPacketNumber() const { return iemsiEnded ? 0 : currentCall.iemsiPacket; }
};

}  // namespace korvelt
