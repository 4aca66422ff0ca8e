// The capture file and its dialogues.
#include "terminal/capture.h"

#include <cctype>

#include "platform/files.h"
#include "platform/key_codes.h"
#include "platform/text.h"
#include "toolkit/field_box.h"

namespace korvelt {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kNameLength = 8;  // the name box, without the extension

bool IsYes(int key) { return key == 'Y' || key == 'y'; }

}  // namespace

std::string NewSystemCaptureName(std::string_view entryName) {
  std::string name;
  for (char c : entryName)
    if (std::isalnum(static_cast<unsigned char>(c)) && name.size() < kNameLength) name += c;
  return name;
}

Capture::Capture(Ui& ui, ErrorReporter report, SessionLog& log)
    : ui_(ui), report_(std::move(report)), log_(log), file_(ui.GetPlatform().GetClock(), kBufferSize) {}

char Capture::StatusFlag() const {
  switch (state_) {
    case CaptureState::kActive: return 'C';
    case CaptureState::kSuspended: return 'U';
    case CaptureState::kClosed: break;
  }
  return ' ';
}

void Capture::CaptureWrite(bool lineEnd, std::string_view text) {
  if (state_ != CaptureState::kActive) return;
  bool written = file_.Write(text);
  if (written && lineEnd) written = file_.Write(kLineEnd);
  if (!written) Fail(ErrorNumber::kCannotWrite, file_.Name());
}

void Capture::Settle() {
  if (state_ != CaptureState::kClosed && !file_.Settle()) Fail(ErrorNumber::kCannotWrite, file_.Name());
}

void Capture::Fail(ErrorNumber error, std::string_view text) {
  std::string name(text);
  state_ = CaptureState::kClosed;
  file_.Discard();
  if (report_) report_(error, name);
}

int Capture::AskOneKey(std::string_view question) {
  ui_.StatusMessage(question);
  int key = ui_.ReadKey();
  ui_.ClearStatusLine();
  return key;
}

void Capture::CaptureMenu(const std::string& programPath, bool onLine) {
  switch (state_) {
    case CaptureState::kActive: return AskCloseOrSuspend(onLine);
    case CaptureState::kSuspended: return AskReactivate(onLine);
    case CaptureState::kClosed: return AskOpen(programPath, onLine);
  }
}

void Capture::AskCloseOrSuspend(bool onLine) {
  int key = UpperAsciiKey(AskOneKey(" TURN CAPTURE FILE OFF OR SUSPEND? (O/S) "));
  if (key == 'O') {
    WriteClosingRule();
    if (state_ == CaptureState::kClosed) return;  // the write failed and was reported
    state_ = CaptureState::kClosed;
    if (onLine) log_.LogLine(false, " Capture file Closed.");
    if (learnCapture_) learnCapture_(false, file_.Path());
    CloseFile();
  } else if (key == 'S') {
    CaptureWrite(true, "");
    CaptureWrite(true, kCaptureSuspendedLine);
    if (state_ == CaptureState::kClosed) return;
    if (!file_.Flush()) return Fail(ErrorNumber::kCannotWrite, file_.Name());
    state_ = CaptureState::kSuspended;
    if (onLine) log_.LogLine(false, " Capture file suspended.");
  }
}

void Capture::AskReactivate(bool onLine) {
  if (!IsYes(AskOneKey(" REACTIVATE CAPTURE FILE? (Y/N) "))) return;
  state_ = CaptureState::kActive;
  if (onLine) log_.LogLine(false, " Capture file reactivated.");
}

void Capture::AskOpen(const std::string& programPath, bool onLine) {
  if (!IsYes(AskOneKey(" TURN CAPTURE FILE ON? (Y/N) "))) return;
  std::optional<std::string> name = AskName(std::string(kCaptureDefaultName), kNameLength);
  if (!name) return;
  if (!OpenFile(programPath + *name + ".CAP")) return;
  if (onLine) log_.LogLine(false, " Capture file : " + file_.Name() + " Opened.");
  if (learnCapture_) learnCapture_(true, file_.Path());
}

// The box holds the name alone; a name typed without an extension gets ".CAP".
void Capture::OpenNewSystemCapture(std::string_view entryName, const std::string& directory) {
  if (state_ != CaptureState::kClosed) return;
  if (ui_.AskYesNo(" NEW SYSTEM BEING CONTACTED - TURN CAPTURE FILE ON? (Y/N) ") != Answer::kYes) return;
  std::optional<std::string> name = AskName(NewSystemCaptureName(entryName), kNameLength);
  if (!name) return;
  if (name->find('.') == std::string::npos) *name += ".CAP";
  if (!OpenFile(directory + *name)) return;
  log_.LogLine(false, " Capture file for new system : " + file_.Name() + " Opened.");
  if (learnCapture_) learnCapture_(true, file_.Path());
}

std::optional<std::string> Capture::AskName(std::string initial, size_t length) {
  FieldBoxSpec spec{25, 10, 54, 14, " CAPTURE FILE NAME ", " ESC ABORTS ", length, true};
  std::optional<std::string> name = AskInFieldBox(ui_, spec, std::move(initial));
  if (!name || TrimmedRight(*name).empty()) return std::nullopt;
  return TrimmedRight(*name);
}

bool Capture::OpenFile(const std::string& path) {
  switch (file_.Open(path)) {
    case RecorderFile::OpenResult::kCannotAppend: Fail(ErrorNumber::kCannotAppend, "CAPTURE FILE"); return false;
    case RecorderFile::OpenResult::kCannotCreate: Fail(ErrorNumber::kCannotCreate, "CAPTURE FILE"); return false;
    case RecorderFile::OpenResult::kOk: break;
  }
  state_ = CaptureState::kActive;
  return true;
}

void Capture::WriteClosingRule() {
  CaptureWrite(true, "");
  CaptureWrite(true, std::string(ScreenBuffer::kColumns, '-'));
}

void Capture::CloseFile() {
  std::string name = file_.Name();
  if (!file_.Close() && report_) report_(ErrorNumber::kCannotClose, name);
}

void Capture::OpenForScript(const std::string& path) {
  if (state_ == CaptureState::kClosed) OpenFile(path);
}

void Capture::CloseForScript() {
  if (state_ == CaptureState::kClosed) return;
  state_ = CaptureState::kClosed;
  if (!file_.Close() && report_) report_(ErrorNumber::kCannotClose, "CAPTURE FILE");
}

void Capture::CloseAtEnd(bool dialledCall) {
  if (state_ == CaptureState::kClosed) return;
  if (state_ == CaptureState::kActive) WriteClosingRule();
  if (state_ == CaptureState::kClosed) return;
  state_ = CaptureState::kClosed;
  CloseFile();
  if (dialledCall) log_.LogLine(false, " Capture file Closed by KORVELT.");
}

}  // namespace korvelt
