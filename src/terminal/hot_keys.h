// The keys that act locally while a session loop runs: HotKeySet, HotKeyHandler,
// ToggleHotKeys, the F1 help pages and the upload of a prepared text file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/key_reader.h"
#include "automation/macro_file.h"
#include "core/error_reporter.h"
#include "core/settings.h"
#include "terminal/emulation.h"
#include "terminal/recorders.h"
#include "toolkit/ui.h"

namespace korvelt {

// What the hot keys need of the running session.
class HotKeySession {
 public:
  virtual ~HotKeySession() = default;
  virtual bool CarrierDetect() = 0;
  virtual bool InTerminalMode() = 0;
  virtual void SendByte(uint8_t byte) = 0;
  virtual void SendString(std::string_view text) = 0;
  virtual void SendBreak() = 0;
  virtual void HangUp() = 0;
  virtual void SetHangUpKeyUsed() = 0;
  virtual bool LocalEcho() = 0;
  virtual void SetLocalEcho(bool on) = 0;
  virtual bool AddLineFeeds() = 0;
  virtual void SetAddLineFeeds(bool on) = 0;
  virtual bool DestructiveBackspace() = 0;
  virtual void SetDestructiveBackspace(bool on) = 0;
  virtual bool PrinterCaptureOn() = 0;
  virtual void SetPrinterCaptureOn(bool on) = 0;
  // Shows a byte sent as local echo shows it (a CR as CR LF with add line feeds on).
  virtual void Echo(uint8_t byte) = 0;
  virtual void ToggleStatusBar() = 0;
  virtual Emulation CurrentEmulation() = 0;
  virtual void SetEmulation(Emulation emulation) = 0;
  // The last line typed off line, with its CR.
  virtual std::string LastCommand() = 0;
  // The password of the call on line ("" when none).
  virtual std::string CallPassword() = 0;
  // ProcessIncoming, then the status bar when nothing waits.
  virtual void IncomingPass() = 0;
  // The whole screen was cleared (F7): the status bar is to be drawn again.
  virtual void ScreenCleared() {}
  virtual bool TransferInProgress() { return false; }
  virtual bool InScrollBackViewer() { return false; }
};

// The keys handled locally and never sent to the line.
class HotKeySet {
 public:
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Contains(int key) const;

 private:
  bool enabled_ = true;
};

// The services the handler calls besides the session.
struct HotKeyServices {
  Ui& ui;
  KeyReader& keys;
  const Settings& settings;
  const MacroSet& macros;
  Recorders& recorders;
  ErrorReporter report;
  std::function<std::string(std::string_view)> expandKeyTokens = {};
  // Operations whose subsystems come later; an empty one leaves its key doing nothing.
  std::function<void(bool upload)> transfer = {};  // PgUp (true) and PgDn
  std::function<void()> learningStop = {}, abortScript = {}, colourSnapshot = {}, textSnapshot = {},
                        scrollBackView = {}, editFileList = {}, typeFileList = {}, killAutoDialler = {}, runScript = {};
  std::function<bool()> scriptRunning = {}, learning = {}, autoDiallerRunning = {};
};

std::vector<std::string> SpecialKeystrokesPage(std::string_view osName, std::string_view password);
std::vector<std::string> OnLineTerminalPage();
std::vector<std::string> OffLineTerminalPage(std::string_view osName);

class HotKeyHandler {
 public:
  HotKeyHandler(HotKeyServices services, HotKeySession& session);

  // The pressed hook: acts on a hot key and returns the key to hand on.
  int Pressed(int key);
  bool InHotKeySet(int key) const { return set_.Contains(key); }
  HotKeySet& Set() { return set_; }
  HotKeyServices& Services() { return services_; }
  bool Enabled() const { return set_.Enabled(); }
  // ALT-=.
  void ToggleHotKeys();
  // ALT-U.
  void UploadPreparedText();
  bool Uploading() const { return uploading_; }

 private:
  void Act(int key);
  void ActOnAltKey(int key, bool onLine);
  void ActOnFunctionKey(int key, bool onLine);
  void Backspace();
  void Toggle(bool on, const std::function<void(bool)>& set, std::string_view enabled, std::string_view disabled);
  void Message(std::string_view text, int seconds);
  void Help(bool onLine);
  void Shell(bool onLine);
  void HangUpKey();
  void ChangeDisplayType();
  void Note();
  void ListDirectory(std::string_view title, const std::string& path);
  void SendModemString(const std::string& text);
  void Transfer(bool upload, bool onLine);
  void RunIfThere(const std::function<void()>& action);
  std::optional<std::string> AskUploadFile();
  void SendPreparedText(const std::string& path);
  bool EscapePressed();

  HotKeyServices services_;
  HotKeySession& session_;
  HotKeySet set_;
  bool busy_ = false;
  bool listingOpen_ = false;
  bool uploading_ = false;
};

}  // namespace korvelt
