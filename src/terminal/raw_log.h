// The raw logs: a byte-exact copy of everything received, one file per emulation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error_reporter.h"
#include "platform/clock.h"
#include "terminal/emulation.h"
#include "terminal/recorder_file.h"

namespace korvelt {

// The byte a raw log stores: a 1Ah taken outside a sequence becomes 00h, so that a
// replay, which reads the file as text, does not end there. Inside a sequence it is kept.
constexpr uint8_t RawLoggedByte(uint8_t byte, bool insideSequence) {
  return (byte == 0x1A && !insideSequence) ? 0x00 : byte;
}

// The bytes a raw log stores for a run of received bytes: the run itself, or its copy in
// changed when it holds a 1Ah taken outside a sequence.
std::string_view RawLoggedBytes(std::string_view bytes, bool insideSequence, std::string& changed);

class RawLog {
 public:
  static constexpr size_t kBufferSize = 4096;

  // rawLogging is the setting; a failure keeps raw logging off for the rest of the run.
  RawLog(const Clock& clock, ErrorReporter report, const bool& rawLogging);

  bool LoggingOn() const { return rawLogging_ && !failed_; }
  bool IsOpen() const { return file_.IsOpen(); }
  // The raw log of the emulation in directory ("" = the current directory), appended to
  // or created. Errors 20 and 19 "RAW LOG FILE" switch raw logging off.
  void Open(Emulation emulation, const std::string& directory);
  // A display type change during a call: the new emulation's file takes over.
  void SwitchEmulation(Emulation emulation);
  void Bytes(std::string_view bytes, bool insideSequence);
  // A quiet moment: what is buffered goes out (the disk sync follows within a second).
  void Settle();
  // False when the file could not be closed; the caller reports error 21.
  bool Close();

 private:
  void WriteFailed();

  ErrorReporter report_;
  const bool& rawLogging_;
  bool failed_ = false;
  std::string directory_;
  RecorderFile file_;
};

}  // namespace korvelt
