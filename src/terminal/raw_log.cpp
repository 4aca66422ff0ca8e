// The raw log of the current emulation.
#include "terminal/raw_log.h"

namespace korvelt {
namespace {
constexpr std::string_view kRawLogName = "RAW LOG FILE";
}

RawLog::RawLog(const Clock& clock, ErrorReporter report, const bool& rawLogging)
    : report_(std::move(report)), rawLogging_(rawLogging), file_(clock, kBufferSize) {}

void RawLog::Open(Emulation emulation, const std::string& directory) {
  directory_ = directory;
  if (!LoggingOn()) return;
  if (IsOpen()) Close();
  switch (file_.Open(directory + std::string(InfoOf(emulation).rawLogFile))) {
    case RecorderFile::OpenResult::kOk: return;
    case RecorderFile::OpenResult::kCannotAppend:
      failed_ = true;
      if (report_) report_(ErrorNumber::kCannotAppend, kRawLogName);
      return;
    case RecorderFile::OpenResult::kCannotCreate:
      failed_ = true;
      if (report_) report_(ErrorNumber::kCannotCreate, kRawLogName);
      return;
  }
}

void RawLog::SwitchEmulation(Emulation emulation) {
  if (!IsOpen()) return;
  if (!Close() && report_) report_(ErrorNumber::kCannotClose, kRawLogName);
  Open(emulation, directory_);
}

std::string_view RawLoggedBytes(std::string_view bytes, bool insideSequence, std::string& changed) {
  constexpr char kEndOfFile = 0x1A;
  if (insideSequence || bytes.find(kEndOfFile) == std::string_view::npos) return bytes;
  changed.assign(bytes);
  for (char& c : changed) c = static_cast<char>(RawLoggedByte(static_cast<uint8_t>(c), false));
  return changed;
}

void RawLog::Bytes(std::string_view bytes, bool insideSequence) {
  if (!LoggingOn() || !IsOpen()) return;
  std::string changed;
  if (!file_.Write(RawLoggedBytes(bytes, insideSequence, changed))) WriteFailed();
}

void RawLog::Settle() {
  if (IsOpen() && !file_.Settle()) WriteFailed();
}

void RawLog::WriteFailed() {
  failed_ = true;
  if (report_) report_(ErrorNumber::kCannotWrite, kRawLogName);
  if (!file_.Discard() && report_) report_(ErrorNumber::kCannotClose, kRawLogName);
}

bool RawLog::Close() { return file_.Close(); }

}  // namespace korvelt
