// The session log KORVELT.LOG: LogLine, the one writer of its lines, and the lines of the
// terminal's calls.
#pragma once

#include <string>
#include <string_view>

#include "core/error_reporter.h"
#include "directory/directory_file.h"
#include "platform/clock.h"
#include "terminal/recorder_file.h"

namespace korvelt {

inline constexpr std::string_view kLogFileName = "KORVELT.LOG";

// "14:03:27 │ text" when stamped, nine spaces and "│" before the text when not, nothing
// but the line end for an empty text (│ is B3h).
std::string LogLineText(const DateTime& now, bool stamped, std::string_view text);
// The connect line's name: the entry's name, or the number of a manually dialled call,
// zero bytes removed, padded to 30, and "(Using MERCURY)" for a number starting with M.
std::string ConnectedToName(const DirectoryEntry& entry);
bool IsManuallyDialled(const DirectoryEntry& entry);

class SessionLog {
 public:
  // loggingOn is the logFileOn setting; a failure of the log keeps it off for the rest of
  // the run without touching the setting.
  SessionLog(const Clock& clock, ErrorReporter report, const bool& loggingOn);

  bool LoggingOn() const { return loggingOn_ && !failed_; }
  bool IsOpen() const { return file_.IsOpen(); }
  // Opens path (programPath + KORVELT.LOG) when logging is on. A dialled call writes the
  // heading lines into a file it creates.
  void Open(const std::string& path, bool dialledCall);
  void Close();

  void LogLine(bool stamped, std::string_view text);

  void LogDialledConnect(const DirectoryEntry& entry, std::string_view speed, bool autoDialler);
  void LogDialledLoggedOff(const DateTime& end, bool hangUpKeyUsed, bool autoDialler, int secondsOnLine);
  void LogTerminalConnect(bool autoAnswer, std::string_view number, std::string_view speed);
  void LogTerminalLoggedOff(int secondsOnLine);

 private:
  void WriteLine(const DateTime& when, bool stamped, std::string_view text);
  void Fail(ErrorNumber error, std::string_view text);

  const Clock& clock_;
  ErrorReporter report_;
  const bool& loggingOn_;
  bool failed_ = false;
  RecorderFile file_;
};

}  // namespace korvelt
