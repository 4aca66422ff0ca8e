// The session log: its line writer, opening and closing, and the lines of each call.
#include "terminal/session_log.h"

#include <cctype>

#include "core/time_text.h"
#include "platform/text.h"

namespace korvelt {
namespace {

constexpr char kBar = '\xB3';
constexpr std::string_view kManuallyDialled = "MANUALLY DIALLED NUMBER";

}  // namespace

std::string LogLineText(const DateTime& now, bool stamped, std::string_view text) {
  if (text.empty()) return "\r\n";
  std::string line = stamped ? TimeOfDayText(now) + " " : std::string(9, ' ');
  line += kBar;
  line += text;
  line += "\r\n";
  return line;
}

bool IsManuallyDialled(const DirectoryEntry& entry) { return FieldTrimmed(entry.name) == kManuallyDialled; }

std::string ConnectedToName(const DirectoryEntry& entry) {
  std::string name = IsManuallyDialled(entry) ? FieldValue(entry.number) : FieldValue(entry.name);
  std::string text = PaddedOrCut(name, 30);
  if (UpperAscii(entry.number[0]) == 'M') text += "(Using MERCURY)";
  return text;
}

SessionLog::SessionLog(const Clock& clock, ErrorReporter report, const bool& loggingOn)
    : clock_(clock), report_(std::move(report)), loggingOn_(loggingOn), file_(clock, 0) {}

void SessionLog::Open(const std::string& path, bool dialledCall) {
  if (!LoggingOn() || IsOpen()) return;
  switch (file_.Open(path)) {
    case RecorderFile::OpenResult::kCannotAppend: return Fail(ErrorNumber::kCannotAppend, "LOG FILE");
    case RecorderFile::OpenResult::kCannotCreate: return Fail(ErrorNumber::kCannotCreate, "LOG FILE");
    case RecorderFile::OpenResult::kOk: break;
  }
  if (dialledCall && file_.Created()) {
    LogLine(true, " " + LongDateText(clock_.Now()));
    LogLine(false, " KORVELT.LOG opened");
    LogLine(false, "");
  }
}

void SessionLog::Close() {
  if (!IsOpen()) return;
  if (!file_.Close()) Fail(ErrorNumber::kCannotClose, "LOG FILE");
}

void SessionLog::LogLine(bool stamped, std::string_view text) { WriteLine(clock_.Now(), stamped, text); }

void SessionLog::WriteLine(const DateTime& when, bool stamped, std::string_view text) {
  if (!LoggingOn() || !IsOpen()) return;
  if (!file_.Write(LogLineText(when, stamped, text))) Fail(ErrorNumber::kCannotWrite, kLogFileName);
}

void SessionLog::Fail(ErrorNumber error, std::string_view text) {
  failed_ = true;
  file_.Discard();
  if (report_) report_(error, text);
}

void SessionLog::LogDialledConnect(const DirectoryEntry& entry, std::string_view speed, bool autoDialler) {
  LogLine(true, " " + LongDateText(clock_.Now()));
  if (autoDialler) LogLine(false, " AUTO DIALLER SESSION");
  LogLine(false, " Connected To " + ConnectedToName(entry));
  if (!IsManuallyDialled(entry)) LogLine(false, " On " + FieldValue(entry.number));
  LogLine(false, " Baud " + std::string(speed.empty() ? "300" : speed));
  if (IsOpen() && !file_.Flush()) Fail(ErrorNumber::kCannotWrite, kLogFileName);
}

void SessionLog::LogDialledLoggedOff(const DateTime& end, bool hangUpKeyUsed, bool autoDialler, int secondsOnLine) {
  std::string how = hangUpKeyUsed ? " Alt H used to terminate session."
                                  : std::string(" Logged off") + (autoDialler ? " by Auto Dialler." : ".");
  WriteLine(end, true, how);
  LogLine(false, " Time Connected " + DurationText(secondsOnLine));
  LogLine(false, "");
}

void SessionLog::LogTerminalConnect(bool autoAnswer, std::string_view number, std::string_view speed) {
  LogLine(true, " " + LongDateText(clock_.Now()));
  std::string how = autoAnswer ? std::string(" Connected by AUTO ANSWER MODE")
                               : " Connected by Terminal Mode " + PaddedOrCut(std::string(number), 44);
  LogLine(false, how + " Baud " + std::string(speed));
}

void SessionLog::LogTerminalLoggedOff(int secondsOnLine) {
  LogLine(true, " Logged off.");
  LogLine(false, " Time Connected " + DurationText(secondsOnLine));
  LogLine(false, "");
}

}  // namespace korvelt
