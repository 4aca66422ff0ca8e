// What the terminal session is given by the other subsystems (the recorders, the
// scroll-back, the script, IEMSI, transfers and the hot keys), and the session's switches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "directory/directory_context.h"
#include "terminal/emulation.h"

namespace korvelt {

// The session log, capture file, printer capture and raw log.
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

// Every part a session works with; each must outlive the session.
struct SessionParts {
  SessionRecorders& recorders;
  SessionScrollBack& scrollBack;
  SessionScript& script;
  SessionIemsi& iemsi;
  SessionTransfers& transfers;
  SessionHotKeys& hotKeys;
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

}  // namespace korvelt
