// The terminal session: the dialled call's session and terminal mode, built from their parts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "directory/directory_context.h"
#include "serial/call_host.h"
#include "serial/dialler.h"
#include "serial/line_control.h"
#include "serial/modem_replies.h"
#include "terminal/auto_dial_limits.h"
#include "terminal/call_bookkeeping.h"
#include "terminal/emulation.h"
#include "terminal/key_sender.h"
#include "terminal/receive_pass.h"
#include "terminal/screen_writer.h"
#include "terminal/session_parts.h"
#include "terminal/status_bar.h"
#include "terminal/terminal_mode.h"
#include "toolkit/connect_chime.h"

namespace korvelt {

// The session the dialler and the main menu run: it composes the received-data pass, the
// call's bookkeeping, terminal mode, the status bar, the auto dialler's limits and the key
// sender, and runs the on-line loop and the keyboard pass.
class TerminalSession : public OnLineSession, private TerminalModeHost {
 public:
  TerminalSession(CallHost host, SessionParts parts);
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The bare terminal from the main menu; returns on ESC off line.
  void TerminalMode() { terminal_.Run(); }
  [[nodiscard]] bool ConnectedSession(const std::string& modemLine, DirectoryEntry& entry, int slot,
                                      TagSet& tags) override;
  // The auto dialler's no-data timer starts again (after a transfer).
  void RestartIdleTimer() { limits_.RestartIdleTimer(); }

  // Takes what the receive ring holds through the emulation and the recorders.
  void ProcessIncoming() { receive_.Take(host_.line.Carrier()); }
  // Reads at most one key and acts on it or sends it.
  void ProcessKeyboard();
  // A pass with no byte waiting: the recorders may write what they hold, and row 25,
  // when the bar is on, is written if its text changed.
  void ShowStatusBar();
  StatusBar& Bar() { return bar_; }
  const ReceivePass& Receiving() const { return receive_; }
  const CallBookkeeping& Bookkeeping() const { return bookkeeping_; }

  // Off with the NOCARRIERCHECK switch: terminal mode then asks before it takes over a
  // line that already has a carrier.
  void SetCarrierCheck(bool on) { terminal_.SetCarrierCheck(on); }
  SessionSwitches& Switches() { return switches_; }
  Emulator& GetEmulator() { return emulator_; }
  // ALT-M: the emulation from now on; in terminal mode also for the calls made from it.
  void ChooseEmulation(Emulation emulation);
  ScreenDisplay& Display() { return display_; }
  // Runs once when the next TerminalMode has its port open (SCRIPT= at start).
  void SetTerminalStartHook(std::function<void()> hook) { terminal_.SetStartHook(std::move(hook)); }
  const std::string& LastCommand() const { return terminal_.LastCommand(); }
  // For the diagnostic report: the last key read in a session.
  int LastKey() const { return lastKey_; }
  // IEMSI processing for the call on line is over (its packet number is 0): a negotiation
  // finished or was given up, the first minute passed, or the call has no packet. The
  // script command IEM waits for this.
  bool IemsiOver() const { return iemsi_.Over(); }
  // ALT-H: the call ends.
  void HangUpKey();
  // Shows a key sent with local echo on (a CR as CR LF with add line feeds on).
  void EchoKey(int key) { keySender_.Echo(key); }

 private:
  class ServedUnderDialog;

  // Terminal mode's side of the session.
  void EnterTerminalMode() override;
  void AbandonTerminalMode() override { switches_.inTerminalMode = false; }
  void ResetSwitches() override;
  void IncomingPass() override { ProcessIncoming(); }
  void StatusBarPass() override { ShowStatusBar(); }
  void ScriptPass() override;
  void KeyboardPass() override { ProcessKeyboard(); }
  void CallInTerminalMode() override;
  void WaitAfterPass() override { WaitForWork(receive_.DataArrived() || parts_.script.Busy()); }
  void HangUpAtEnd() override;
  void LeaveTerminalMode() override;

  StatusBarFacts BarFacts() const;
  void TakeCallSwitches(const DirectoryEntry& entry);
  void RunOnLineLoop();
  void ShowStatusBarOnLine();
  // Printer capture ends with the call or terminal mode: a form feed goes to the printer.
  void EndPrinterCapture();
  // Waits for the next thing to do: at once after a busy pass, else until a key, a byte
  // or the next second of the clock.
  void WaitForWork(bool busy);
  // What a wait of the call's start does instead of sleeping: the chime's next tone, and
  // the bytes received shown, recorded and answered while the carrier is up.
  void ServeLine();
  void ServeLineFor(int ms);
  // The chime's first tone, when sounds are allowed.
  void StartChime();
  // The question and the name box of a new system's capture, with the line served.
  void AskNewSystemCapture(const DirectoryEntry& entry);

  CallHost host_;
  SessionParts parts_;
  std::unique_ptr<LineSink> sink_;
  ScreenDisplay display_;
  Emulator emulator_;
  SessionSwitches switches_;
  IemsiWindow iemsi_;
  ReceivePass receive_;
  AutoDialLimits limits_;
  CallBookkeeping bookkeeping_;
  StatusBar bar_;
  KeySender keySender_;
  TerminalModeLoop terminal_;
  int lastKey_ = 0;
  ConnectChime chime_;
  std::optional<Emulation> terminalModeEmulation_;  // chosen with ALT-M in terminal mode
};

}  // namespace korvelt
