// Terminal mode from the main menu: a bare terminal that talks to the modem until ESC,
// and goes on line whenever the modem reports a carrier.
#pragma once

#include <functional>
#include <string>

#include "automation/key_reader.h"
#include "core/error_reporter.h"
#include "core/settings.h"
#include "directory/directory_context.h"
#include "serial/serial_port.h"
#include "terminal/screen_writer.h"
#include "terminal/session_parts.h"
#include "toolkit/ui.h"

namespace korvelt {

// What terminal mode asks of the session it runs in.
class TerminalModeHost {
 public:
  virtual ~TerminalModeHost() = default;
  // Off line in terminal mode: the switches, the bar and the recorders for it.
  virtual void EnterTerminalMode() = 0;
  // The port or the modem failed before the loop began.
  virtual void AbandonTerminalMode() = 0;
  // The switches as every terminal-mode call leaves them.
  virtual void ResetSwitches() = 0;
  virtual void IncomingPass() = 0;
  virtual void StatusBarPass() = 0;
  // A running script's step.
  virtual void ScriptPass() = 0;
  virtual void KeyboardPass() = 0;
  // The carrier came: the call on line until it goes.
  virtual void CallInTerminalMode() = 0;
  // Until the next thing to do.
  virtual void WaitAfterPass() = 0;
  // ESC: a running script stops and the line hangs up.
  virtual void HangUpAtEnd() = 0;
  // The recorders close and terminal mode is left.
  virtual void LeaveTerminalMode() = 0;
};

// What terminal mode reaches of the line.
struct TerminalModeLine {
  Ui& ui;
  const Settings& settings;
  SerialPort& port;
  ScreenBuffer& screen;
  KeyReader& keys;
  SessionHotKeys& hotKeys;
  ErrorReporter report;
  // The password of the entry being called.
  std::string& currentPassword;
};

class TerminalModeLoop {
 public:
  static constexpr size_t kMaxTypedLine = 80;

  TerminalModeLoop(TerminalModeHost& host, TerminalModeLine line) : host_(host), line_(std::move(line)) {}

  // Returns on ESC off line.
  void Run();
  // A key read off line. False for ESC, which ends terminal mode; keys outside the hot
  // key set build the line being typed.
  bool TypedOffLine(int key);
  // The port with terminal mode's defaults; error 17 when it cannot be opened.
  bool OpenPort();
  // Terminal mode ends at the next pass.
  void Leave() { leave_ = true; }
  // Off with the NOCARRIERCHECK switch: terminal mode then asks before it takes over a
  // line that already has a carrier.
  void SetCarrierCheck(bool on) { carrierCheck_ = on; }
  // Runs once when the next Run has its port open.
  void SetStartHook(std::function<void()> hook) { start_ = std::move(hook); }
  // The last line typed off line, with its CR.
  const std::string& LastCommand() const { return lastCommand_; }
  // The call's name from the last line typed: what follows the dial command, else the
  // number at its end.
  std::string NameFromLastCommand() const;

 private:
  bool Carrier() { return line_.port.CarrierDetect(line_.settings.portNumber); }
  bool TakeOverCarrier();
  bool Start();
  void Loop();
  void End();

  TerminalModeHost& host_;
  TerminalModeLine line_;
  std::string lastCommand_, typedLine_;
  std::function<void()> start_;
  bool leave_ = false;
  bool carrierCheck_ = true;
};

// The modem's connect line on the screen: the first row from the cursor's up that holds
// "CONNECT", trimmed; "" when none.
std::string FindConnectLineOnScreen(const ScreenBuffer& screen);
// A call in terminal mode has the defaults of the settings; lastOn and the IEMSI packet stay.
void FillCallFromSettings(DirectoryEntry& call, const Settings& settings);

}  // namespace korvelt
