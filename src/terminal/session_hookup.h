// The recorders and the hot keys as the terminal session meets them.
#pragma once

#include <memory>

#include "serial/call_line.h"
#include "serial/line_control.h"
#include "terminal/hot_keys.h"
#include "terminal/recorders.h"
#include "terminal/session.h"

namespace korvelt {

// The session's recorder calls, carried out by the four recorders.
class SessionRecorderParts : public SessionRecorders {
 public:
  SessionRecorderParts(Recorders& recorders, CallLine line) : recorders_(recorders), line_(line) {}
  // The session whose switches the recorders read and write; set once it is built.
  void Attach(TerminalSession& session) { session_ = &session; }
  // The name of the script being learned ("" when none), logged after the connect lines.
  void SetLearningName(std::function<std::string()> name) { learningName_ = std::move(name); }

  void OpenSessionLog() override;
  void LogDialledConnect(const DirectoryEntry& entry, std::string_view connectLine) override;
  void LogDialledLoggedOff(const DirectoryEntry& entry, int secondsOnLine) override;
  void LogTerminalConnect(std::string_view name, std::string_view connectLine) override;
  void LogTerminalLoggedOff(int secondsOnLine) override;
  void CloseSessionLog() override { recorders_.log.Close(); }
  void OpenRawLog(Emulation emulation) override;
  bool Recording() const override;
  bool RawLogging() const override { return recorders_.rawLog.IsOpen() && recorders_.rawLog.LoggingOn(); }
  // The session hands the bytes as the raw log stores them.
  void RawLogBytes(std::string_view stored) override { recorders_.rawLog.Bytes(stored, true); }
  bool CloseRawLog() override { return recorders_.rawLog.Close(); }
  void CaptureWrite(std::string_view shown) override { recorders_.capture.CaptureWrite(false, shown); }
  void CaptureLineEnd() override { recorders_.capture.CaptureWrite(true, {}); }
  char CaptureFlag() const override { return recorders_.capture.StatusFlag(); }
  void CloseCapture() override;
  void OpenNewSystemCapture(const DirectoryEntry& entry) override;
  void PrinterWrite(std::string_view shown) override;
  void EndPrinterCapture() override;
  void Idle() override { recorders_.Settle(); }

 private:
  bool InTerminalMode() const { return session_ && session_->Switches().inTerminalMode; }

  Recorders& recorders_;
  CallLine line_;
  TerminalSession* session_ = nullptr;
  std::function<std::string()> learningName_;
};

// The session's pressed hook, and what the hot keys reach of the session.
class SessionHotKeyParts : public SessionHotKeys, private HotKeySession {
 public:
  // The password is the entry's being called, for the hot key that sends it.
  SessionHotKeyParts(HotKeyServices services, LineControl line, const std::string& currentPassword);
  void Attach(TerminalSession& session) { session_ = &session; }
  HotKeyHandler& Handler() { return handler_; }

  int Pressed(int key) override { return session_ ? handler_.Pressed(key) : key; }
  bool InHotKeySet(int key) const override { return handler_.InHotKeySet(key); }
  void ToggleHotKeys() override { handler_.ToggleHotKeys(); }
  void Reset() override { handler_.Set().SetEnabled(true); }
  bool SendsKeyCodes() const override { return !handler_.Enabled(); }
  // Whether the scroll-back viewer runs; empty: never.
  std::function<bool()> scrollBackViewerActive;

 private:
  bool CarrierDetect() override { return line_.Carrier(); }
  bool InTerminalMode() override { return session_->Switches().inTerminalMode; }
  void SendByte(uint8_t byte) override { line_.port.SendByte(byte); }
  void SendString(std::string_view text) override { line_.port.SendString(text); }
  void SendBreak() override { line_.port.SendBreak(); }
  void HangUp() override { korvelt::HangUp(line_); }
  void SetHangUpKeyUsed() override { session_->Switches().hangUpKeyUsed = true; }
  bool LocalEcho() override { return session_->Switches().localEcho; }
  void SetLocalEcho(bool on) override { session_->Switches().localEcho = on; }
  bool AddLineFeeds() override { return session_->Switches().addLineFeeds; }
  void SetAddLineFeeds(bool on) override;
  bool DestructiveBackspace() override { return session_->Switches().destructiveBackspace; }
  void SetDestructiveBackspace(bool on) override { session_->Switches().destructiveBackspace = on; }
  void Echo(uint8_t byte) override { session_->EchoKey(byte); }
  void ToggleStatusBar() override { session_->Bar().Toggle(); }
  void ScreenCleared() override { session_->Bar().Cleared(); }
  Emulation CurrentEmulation() override { return session_->GetEmulator().Current(); }
  void SetEmulation(Emulation emulation) override { session_->ChooseEmulation(emulation); }
  std::string LastCommand() override { return session_->LastCommand(); }
  std::string CallPassword() override { return currentPassword_; }
  void IncomingPass() override;
  bool PrinterCaptureOn() override { return session_->Switches().printerCapture; }
  void SetPrinterCaptureOn(bool on) override { session_->Switches().printerCapture = on; }
  bool InScrollBackViewer() override { return scrollBackViewerActive && scrollBackViewerActive(); }

  LineControl line_;
  const std::string& currentPassword_;
  TerminalSession* session_ = nullptr;
  HotKeyHandler handler_;
};

}  // namespace korvelt
