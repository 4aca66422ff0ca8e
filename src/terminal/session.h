// The terminal session: terminal mode off and on line, the dialled call's session, the
// received-data and keyboard passes, the status bar, and the hooks the other subsystems fill in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "directory/directory_context.h"
#include "serial/dialler.h"
#include "serial/line_control.h"
#include "serial/line_services.h"
#include "serial/modem_replies.h"
#include "terminal/emulation.h"
#include "terminal/screen_writer.h"
#include "toolkit/connect_chime.h"

namespace korvelt {

// The session log, capture file, printer capture and raw log. Every call does nothing
// until the recorders are there.
class SessionRecorders {
 public:
  virtual ~SessionRecorders() = default;
  virtual void OpenSessionLog() {}
  virtual void LogDialledConnect(const DirectoryEntry&, std::string_view /*connectLine*/) {}
  virtual void LogDialledLoggedOff(const DirectoryEntry&, int /*secondsOnLine*/) {}
  virtual void LogTerminalConnect(std::string_view /*name*/, std::string_view /*connectLine*/) {}
  virtual void LogTerminalLoggedOff(int /*secondsOnLine*/) {}
  virtual void CloseSessionLog() {}
  // The raw log reports its own failure to open.
  virtual void OpenRawLog(Emulation) {}
  // Whether the raw log or the capture file takes received bytes now; asked once a pass.
  virtual bool Recording() const { return false; }
  // Whether the raw log takes received bytes now (a part of Recording); asked once a pass.
  virtual bool RawLogging() const { return Recording(); }
  // Received bytes as the raw log stores them.
  virtual void RawLogBytes(std::string_view /*stored*/) {}
  virtual bool CloseRawLog() { return true; }
  virtual void CaptureWrite(std::string_view /*shown*/) {}
  virtual void CaptureLineEnd() {}
  // The status bar's capture flag: 'C' active, 'U' suspended, ' ' closed.
  virtual char CaptureFlag() const { return ' '; }
  virtual void CloseCapture() {}
  virtual void OpenNewSystemCapture(const DirectoryEntry&) {}
  virtual void PrinterWrite(std::string_view /*shown*/) {}
  // Printer capture ends: a form feed goes to the printer.
  virtual void EndPrinterCapture() {}
  // A pass found no byte waiting: buffered text may go to the disk.
  virtual void Idle() {}
};

// The scroll-back buffer's side of a session.
class SessionScrollBack {
 public:
  virtual ~SessionScrollBack() = default;
  virtual void Add(std::string_view /*line*/) {}
};

// The script interpreter and learning mode.
class SessionScript {
 public:
  virtual ~SessionScript() = default;
  virtual void ClearReceiveWindow() {}
  virtual void FeedReceived(std::string_view /*received*/) {}
  // Starts the entry's script, or learning mode when it has none.
  virtual void StartScript(const DirectoryEntry&) {}
  virtual bool Running() const { return false; }
  // The script has a line to run at the next pass (it is not waiting for data or time).
  virtual bool Busy() const { return false; }
  virtual bool Learning() const { return false; }
  // A running script's text for the status bar, in place of the call's name ("" none).
  virtual std::string StatusText() const { return {}; }
  // Milliseconds until a waiting script is due by the clock (-1: only data wakes it).
  virtual int64_t MsUntilDue() const { return -1; }
  // One step; true when the script reported the auto dialler's time-out.
  virtual bool ScriptStep() { return false; }
  virtual void LearnKeyCheck() {}
  virtual void LearnKey(int /*key*/) {}
  // False when the script file could not be closed (error 21).
  virtual bool CloseScript() { return true; }
  virtual void StopLearning() {}
  // The trace window: hidden while the session shows received data or acts on a key,
  // shown again at the end of each pass.
  virtual void TraceWindow(bool /*show*/) {}
};

// The IEMSI detector during the first minute of a call, and a negotiation it starts.
class SessionIemsi {
 public:
  virtual ~SessionIemsi() = default;
  // One received byte; true when IEMSI took it and it is not shown.
  virtual bool Feed(uint8_t) { return false; }
  // Terminal mode's connect line.
  virtual void FeedLine(std::string_view) {}
  // Once a pass: the negotiation's time limits.
  virtual void Tick() {}
  // A negotiation runs; it goes on past the first minute until it ends.
  virtual bool Negotiating() const { return false; }
  // Processing for the call is over: a negotiation ended, or the board sent EMSI_IIR.
  virtual bool Over() const { return false; }
};

// Transfers: the automatic ZMODEM start.
class SessionTransfers {
 public:
  virtual ~SessionTransfers() = default;
  // The bytes as they arrive from the line, before the emulation sees them; with local
  // echo on they hold what the user typed.
  virtual void FeedReceived(std::string_view /*bytes*/, bool /*localEcho*/) {}
  // A ZMODEM sender has started since the last transfer.
  virtual bool ZmodemStartSeen() const { return false; }
  virtual void AutoZmodemCheck() {}
};

// The hot keys: the KeyReader's pressed hook while a session loop runs. Keys in the set
// act here and are never sent to the line.
class SessionHotKeys {
 public:
  virtual ~SessionHotKeys() = default;
  virtual int Pressed(int key) { return key; }
  virtual bool InHotKeySet(int /*key*/) const { return false; }
  virtual void ToggleHotKeys() {}
  // Terminal mode starts or a terminal-mode call ends: the set is enabled again.
  virtual void Reset() {}
  // With the hot keys disabled, keys go to the line as their key codes: extended keys
  // as single bytes, Backspace as one BS.
  virtual bool SendsKeyCodes() const { return false; }
};

struct SessionParts {
  SessionRecorders* recorders = nullptr;
  SessionScrollBack* scrollBack = nullptr;
  SessionScript* script = nullptr;
  SessionIemsi* iemsi = nullptr;
  SessionTransfers* transfers = nullptr;
  // Null: the session's own keys (ALT-H hangs up, ALT-R switches the bar).
  SessionHotKeys* hotKeys = nullptr;
};

// The switches of a session, kept from pass to pass.
struct SessionSwitches {
  bool localEcho = false;
  bool addLineFeeds = false;
  bool destructiveBackspace = true;
  bool printerCapture = false;
  bool inTerminalMode = false;
  bool hangUpKeyUsed = false;
  bool ringSeen = false;
};

class TerminalSession : public OnLineSession {
 public:
  static constexpr size_t kMaxCurrentLine = 80;
  static constexpr size_t kMaxTypedLine = 80;

  TerminalSession(LineServices& line, SessionParts parts);
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The bare terminal from the main menu; returns on ESC off line.
  void TerminalMode();
  void ConnectedSession(const std::string& modemLine, DirectoryEntry& entry, int slot, TagSet& tags,
                        bool& redialFlag) override;
  // The auto dialler's no-data timer starts again (after a transfer).
  void RestartIdleTimer() { lastDataMs_ = line_.NowMs(); }

  // Takes what the receive ring holds through the emulation and the recorders.
  void ProcessIncoming();
  // After the carrier has gone: the call's last bytes, shown and recorded as in the call,
  // then what the modem says, shown only.
  void ShowRestOfCall();
  // Reads at most one key and acts on it or sends it.
  void ProcessKeyboard();
  // A pass with no byte waiting: the recorders may write what they hold, and row 25,
  // when the bar is on, is written if its text changed.
  void ShowStatusBar();
  // Row 25 alone, written only when its text changed.
  void DrawStatusBar();
  std::string StatusBarText();

  // Off with the NOCARRIERCHECK switch: terminal mode then asks before it takes over a
  // line that already has a carrier.
  void SetCarrierCheck(bool on) { carrierCheck_ = on; }
  SessionSwitches& Switches() { return switches_; }
  Emulator& GetEmulator() { return emulator_; }
  // ALT-M: the emulation from now on; in terminal mode also for the calls made from it.
  void ChooseEmulation(Emulation emulation);
  ScreenDisplay& Display() { return display_; }
  // Runs once when the next TerminalMode has its port open (SCRIPT= at start).
  void SetTerminalStartHook(std::function<void()> hook) { terminalStart_ = std::move(hook); }
  const std::string& LastCommand() const { return lastCommand_; }
  const std::string& CurrentLine() const { return currentLine_; }
  // For the diagnostic report: the last connect line, the time of day (seconds since
  // midnight) the last connection was made, and the last key read in a session.
  const std::string& ConnectLine() const { return connectLine_; }
  int ConnectTime() const { return connectTime_; }
  int LastKey() const { return lastKey_; }
  // IEMSI processing for the call on line is over (its packet number is 0): a negotiation
  // finished or was given up, the first minute passed, or the call has no packet. The
  // script command IEM waits for this.
  bool IemsiOver() const { return !call_ || call_->iemsiPacket == 0; }
  // ALT-H: the call ends.
  void HangUpKey();
  // ALT-R.
  void ToggleStatusBar();
  // The screen was cleared under the bar: the next pass draws it again.
  void StatusBarCleared() { shownBar_.clear(); }
  // Shows a key sent with local echo on (a CR as CR LF with add line feeds on).
  void EchoKey(int key);

 private:
  class OwnHotKeys;
  class ServedUnderDialog;
  void ResetSwitches();
  void TakeCallSwitches(const DirectoryEntry& entry);
  void RawLogIceColours();
  void RawLogReceived(std::string_view bytes, bool insideSequence);
  void RecordShown(std::string_view shown, bool toCurrentLine);
  void AddToCurrentLine(std::string_view shown);
  void AppendToCurrentLine(std::string_view text);
  // untilEmpty: past an empty ring, what the line holds is taken too.
  void TakeIncoming(size_t limit, bool untilEmpty);
  void KeepIemsiWindow();
  void EndIemsi();
  void FeedReceived(const uint8_t* bytes, size_t count);
  void EndCurrentLine();
  void SendKey(int key);
  void TypeOffLine(int key);
  void RunOnLineLoop();
  void ShowStatusBarOnLine();
  void ConnectedInTerminalMode();
  bool OpenTerminalPort();
  std::string FindConnectLineOnScreen() const;
  std::string NameFromLastCommand() const;
  // Waits for the next thing to do: at once after a busy pass, else until a key, a byte
  // or the next second of the clock.
  void WaitForWork(bool busy);
  int SecondsOnLine() const;
  // The auto dialler's limits (the longest call, minutes without data): true when one
  // of them hung up.
  bool AutoDialLimitReached();
  // True when the port was set to the connect line's speed (it then needs its settling wait).
  bool SetSpeedFromConnectLine(const std::string& connectLine);
  // What a wait of the call's start does instead of sleeping: the chime's next tone, and
  // the bytes received shown, recorded and answered while the carrier is up.
  void ServeLine();
  void ServeLineFor(int ms);
  // The chime's first tone, when sounds are allowed.
  void StartChime();
  // The question and the name box of a new system's capture, with the line served.
  void AskNewSystemCapture(const DirectoryEntry& entry);
  std::array<std::string, 11> ExpandedConnectStrings() const;

  // Do-nothing stand-ins for the pieces the session was not given.
  struct AbsentParts {
    SessionRecorders recorders;
    SessionScrollBack scrollBack;
    SessionScript script;
    SessionIemsi iemsi;
    SessionTransfers transfers;
  };

  LineServices& line_;
  AbsentParts absent_;
  SessionParts parts_;
  std::unique_ptr<LineSink> sink_;
  std::unique_ptr<SessionHotKeys> ownHotKeys_;
  ScreenDisplay display_;
  Emulator emulator_;
  SessionSwitches switches_;
  std::string lastCommand_, typedLine_, currentLine_;
  std::string connectLine_;
  DirectoryEntry* call_ = nullptr;  // the entry of the call on line
  std::function<void()> terminalStart_;
  int64_t connectMs_ = 0;
  int64_t lastDataMs_ = 0;  // the auto dialler's idle timer
  int connectTime_ = 0;     // seconds since midnight
  bool carrier_ = false;    // as seen at the start of this pass
  bool dataArrived_ = false;
  bool recording_ = false;  // the recorders' answer at the start of this pass
  std::string rawLogChanged_;
  bool afterCall_ = false;     // the modem's own words after a call: not recorded
  bool modemLineEnd_ = false;  // the LF after the modem's CONNECT line may come first
  std::string lineFields_;     // speed and line fields, built once a dialled call
  std::string shownBar_;
  int64_t barDrawnMs_ = 0;
  bool leaveTerminalMode_ = false;
  bool carrierCheck_ = true;
  int lastKey_ = 0;
  ConnectChime chime_;
  std::optional<Emulation> terminalModeEmulation_;  // chosen with ALT-M in terminal mode
};

}  // namespace korvelt
