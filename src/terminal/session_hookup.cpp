// The recorders and the hot keys plugged into the terminal session.
#include "terminal/session_hookup.h"

#include "platform/files.h"

namespace korvelt {

void SessionRecorderParts::OpenSessionLog() { recorders_.log.Open(recorders_.LogPath(), !InTerminalMode()); }

void SessionRecorderParts::LogDialledConnect(const DirectoryEntry& entry, std::string_view) {
  recorders_.log.LogDialledConnect(entry, std::to_string(line_.call.connectSpeed), line_.call.autoDialActive);
  std::string learning = learningName_ ? learningName_() : std::string();
  if (!learning.empty()) recorders_.log.LogLine(false, " Learning Script file : " + learning);
}

void SessionRecorderParts::LogDialledLoggedOff(const DirectoryEntry&, int secondsOnLine) {
  bool hangUpKeyUsed = session_ && session_->Switches().hangUpKeyUsed;
  recorders_.log.LogDialledLoggedOff(line_.platform.GetClock().Now(), hangUpKeyUsed, line_.call.autoDialActive,
                                     secondsOnLine);
}

void SessionRecorderParts::LogTerminalConnect(std::string_view name, std::string_view) {
  bool autoAnswer = session_ && session_->Switches().ringSeen;
  recorders_.log.LogTerminalConnect(autoAnswer, name, std::to_string(line_.call.connectSpeed));
}

void SessionRecorderParts::LogTerminalLoggedOff(int secondsOnLine) {
  recorders_.log.LogTerminalLoggedOff(secondsOnLine);
}

void SessionRecorderParts::OpenRawLog(Emulation emulation) { recorders_.rawLog.Open(emulation, ""); }

bool SessionRecorderParts::Recording() const { return RawLogging() || recorders_.capture.StatusFlag() == 'C'; }

void SessionRecorderParts::CloseCapture() { recorders_.capture.CloseAtEnd(!InTerminalMode()); }

void SessionRecorderParts::OpenNewSystemCapture(const DirectoryEntry& entry) {
  recorders_.capture.OpenNewSystemCapture(FieldValue(entry.name), CurrentDirectory());
}

// The session's switch says whether printer capture is on; a printer fault turns it off,
// and the rest of the bytes are not printed.
void SessionRecorderParts::PrinterWrite(std::string_view shown) {
  PrinterCapture& printer = recorders_.printer;
  printer.SetOn(true);
  for (char c : shown) {
    printer.PrinterWrite(static_cast<uint8_t>(c));
    if (!printer.On()) {
      if (session_) session_->Switches().printerCapture = false;
      return;
    }
  }
}

void SessionRecorderParts::EndPrinterCapture() {
  recorders_.printer.SetOn(true);
  recorders_.printer.End();
}

SessionHotKeyParts::SessionHotKeyParts(HotKeyServices services, LineControl line, const std::string& currentPassword)
    : line_(std::move(line)), currentPassword_(currentPassword), handler_(std::move(services), *this) {}

void SessionHotKeyParts::SetAddLineFeeds(bool on) {
  session_->Switches().addLineFeeds = on;
  session_->GetEmulator().SetAddLineFeeds(on);
}

void SessionHotKeyParts::IncomingPass() {
  session_->ProcessIncoming();
  if (!line_.port.ByteAvailable()) session_->ShowStatusBar();
}

}  // namespace korvelt
