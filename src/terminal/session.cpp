// The terminal session: the dialled call's session and terminal mode, built from their parts.
#include "terminal/session.h"

#include <algorithm>
#include <utility>

#include "platform/key_codes.h"
#include "platform/text.h"

namespace korvelt {

namespace {

constexpr uint8_t kLightGreyText = MakeAttribute(kLightGrey, kBlack);
// The port's settling time after it was set to the connect line's speed.
constexpr int kSettleMs = 1000;
// Answers to the remote's queries (the cursor report) wait in the transmit ring with at
// most this many bytes before them; a remote that asks faster than it reads gets no more.
constexpr size_t kAnswerQueueBound = 256;

class PortSink : public LineSink {
 public:
  explicit PortSink(SerialPort& port) : port_(port) {}
  void SendString(std::string_view bytes) override { port_.SendIfQueued(bytes, kAnswerQueueBound); }

 private:
  SerialPort& port_;
};

ScreenDisplayHooks DisplayHooksFor(const CallHost& host, LineSink& sink) {
  ScreenDisplayHooks hooks = PlatformDisplayHooks(host.line.platform);
  hooks.line = &sink;
  Ui& ui = host.ui;
  hooks.soundAllowed = [&ui] { return ui.SoundAllowed(); };
  SerialPort& port = host.line.port;
  hooks.windowRowsChanged = [&port](int rows) { port.SetWindowSize(ScreenBuffer::kColumns, rows); };
  return hooks;
}

}  // namespace

TerminalSession::TerminalSession(CallHost host, SessionParts parts)
    : host_(std::move(host)),
      parts_(parts),
      sink_(std::make_unique<PortSink>(host_.line.port)),
      display_(host_.line.platform.Screen(), DisplayHooksFor(host_, *sink_)),
      emulator_(display_),
      iemsi_(parts.iemsi, host_.line.call),
      receive_(host_.line.port, host_.line.platform.Events(), host_.line.platform.GetClock(), emulator_, iemsi_,
               switches_, ReceiveSinks{parts.transfers, parts.recorders, parts.script, parts.scrollBack}),
      limits_(
          host_.line.call, host_.line.settings, host_.line.platform.GetClock(), [this] { HangUp(host_.Control()); },
          host_.report),
      bookkeeping_(CallBookkeepingHost{host_.line.settings, host_.line.port, host_.line.platform.GetClock(),
                                       host_.line.call, host_.report, host_.expand},
                   parts.recorders, parts.script, iemsi_, limits_),
      bar_(host_.line.platform.Screen(), display_, host_.line.platform.GetClock(), host_.line.settings,
           [this] { return BarFacts(); }),
      keySender_(host_.line.port, display_, emulator_, switches_, parts.hotKeys),
      terminal_(*this, TerminalModeLine{host_.ui, host_.line.settings, host_.line.port, host_.line.platform.Screen(),
                                        host_.keys, parts.hotKeys, host_.report, host_.currentPassword}) {
  host_.line.port.SetWindowSize(ScreenBuffer::kColumns, display_.TerminalWindow().Height());
  display_.Hooks().printerCapture = [this](bool on) {
    emulator_.FlushRecorded();  // what came before the switch is printed, or not, as before
    switches_.printerCapture = on;
  };
}

TerminalSession::~TerminalSession() = default;

// ---------------------------------------------------------------------------------------
// The keyboard

void TerminalSession::ProcessKeyboard() {
  SessionScript& script = parts_.script;
  if (script.Learning()) script.LearnKeyCheck();
  KeyReader& keys = host_.keys;
  if (!keys.KeyAvailable()) return;
  int key = keys.ReadKey();  // the hot keys have seen it
  if (key <= 0) return;
  lastKey_ = key;
  SessionHotKeys& hot = parts_.hotKeys;
  if (switches_.inTerminalMode && !receive_.Carrier() && !terminal_.TypedOffLine(key)) return;
  if (key == keys::kAltEquals) {
    hot.ToggleHotKeys();
    return;
  }
  if (script.Learning()) script.LearnKey(key);
  keySender_.Send(key);
}

void TerminalSession::WaitForWork(bool busy) {
  EventLoop& events = host_.line.platform.Events();
  // Keys are read only when one waits, so a request to end is looked for here.
  events.LeaveIfTerminationRequested();
  if (busy || host_.line.port.ByteAvailable() || host_.keys.KeyAvailable()) {
    events.WaitForEvent(0);  // lets the console catch up, at most about 60 times a second
    return;
  }
  // The bar's clocks move each second; a dropped carrier is seen within one.
  int64_t wait = std::clamp<int64_t>(1000 - host_.line.NowMs() % 1000, 1, 1000);
  int64_t scriptDue = parts_.script.MsUntilDue();
  if (scriptDue >= 0) wait = std::min<int64_t>(wait, std::max<int64_t>(scriptDue, 1));
  int toTone = chime_.MsUntilNext(host_.line.NowMs());
  if (toTone >= 0) wait = std::min<int64_t>(wait, toTone);
  events.WaitForEvent(static_cast<int>(wait));
}

// ---------------------------------------------------------------------------------------
// The status bar

StatusBarFacts TerminalSession::BarFacts() const {
  const SessionScript& script = parts_.script;
  StatusBarFacts facts;
  facts.inTerminalMode = switches_.inTerminalMode;
  facts.carrier = receive_.Carrier();
  facts.scriptText = script.StatusText();
  const DirectoryEntry* call = bookkeeping_.Call();
  facts.call = call ? call : &host_.line.call.currentCall;
  facts.connectLine = bookkeeping_.ConnectLine();
  facts.portSpeed = host_.line.port.CurrentSpeed();
  facts.emulation = emulator_.Current();
  facts.captureFlag = parts_.recorders.CaptureFlag();
  facts.scriptFlag = script.Running() ? 'S' : ' ';
  if (script.Learning()) facts.scriptFlag = 'L';
  if (host_.line.call.autoDialActive) facts.scriptFlag = 'A';
  facts.printerCapture = switches_.printerCapture;
  facts.secondsOnLine = bookkeeping_.SecondsOnLine();
  return facts;
}

void TerminalSession::ShowStatusBar() {
  parts_.recorders.Idle();
  bar_.Draw();
}

// With no byte waiting the bar comes with the recorders' quiet moment. While bytes wait it
// is drawn on every pass in terminal mode, and once a second in a dialled call.
void TerminalSession::ShowStatusBarOnLine() {
  if (!host_.line.port.ByteAvailable()) return ShowStatusBar();
  if (switches_.inTerminalMode || bar_.DueWhileStreaming()) bar_.Draw();
}

void TerminalSession::HangUpKey() {
  if (!host_.line.Carrier()) return;
  HangUp(host_.Control());
  switches_.hangUpKeyUsed = true;
}

// ---------------------------------------------------------------------------------------
// The switches

void TerminalSession::ChooseEmulation(Emulation emulation) {
  emulator_.SetEmulation(emulation);
  if (switches_.inTerminalMode) terminalModeEmulation_ = emulation;
}

void TerminalSession::ResetSwitches() {
  switches_.localEcho = false;
  switches_.addLineFeeds = false;
  switches_.destructiveBackspace = true;
  emulator_.SetEmulation(terminalModeEmulation_.value_or(Emulation::kTeletype));
  emulator_.SetAddLineFeeds(false);
  display_.SetStatusBar(true);
  bar_.Cleared();
  host_.line.platform.Screen().SetCursorShape(CursorShape::kNormal);
  display_.SetAttribute(kLightGreyText);
  host_.line.platform.Screen().SetIceColours(false);
  parts_.hotKeys.Reset();
}

void TerminalSession::TakeCallSwitches(const DirectoryEntry& entry) {
  switches_.localEcho = entry.localEcho != 0;
  switches_.addLineFeeds = entry.addLineFeeds != 0;
  switches_.destructiveBackspace = entry.destructiveBackspace != 0;
  emulator_.SetEmulation(EmulationFromValue(entry.terminal));
  host_.line.platform.Screen().SetIceColours(entry.iceColours != 0);
}

void TerminalSession::EndPrinterCapture() {
  if (!switches_.printerCapture) return;
  parts_.recorders.EndPrinterCapture();
  switches_.printerCapture = false;
}

// ---------------------------------------------------------------------------------------
// The dialled call

void TerminalSession::ServeLine() {
  chime_.Step(host_.line.platform.GetSpeaker(), host_.line.NowMs());
  // Once the carrier has gone the call's last bytes are left to the rest of the call.
  if (host_.line.Carrier()) ProcessIncoming();
}

void TerminalSession::ServeLineFor(int ms) {
  EventLoop& events = host_.line.platform.Events();
  const int64_t endMs = host_.line.NowMs() + ms;
  for (;;) {
    events.LeaveIfTerminationRequested();
    ServeLine();
    // With the carrier gone there is no line to serve: its readiness would end every wait.
    if (!host_.line.Carrier()) return;
    // A board that starts a download at once is answered at once: the download is the
    // line's settling time.
    if (host_.line.settings.autoZmodem && parts_.transfers.ZmodemStartSeen()) return;
    int64_t now = host_.line.NowMs();
    if (now >= endMs) return;
    int64_t wait = endMs - now;
    int toTone = chime_.MsUntilNext(now);
    if (toTone >= 0) wait = std::min<int64_t>(wait, toTone);
    events.WaitForSource(static_cast<int>(wait));  // keys typed meanwhile are for the session
  }
}

void TerminalSession::StartChime() {
  if (host_.ui.SoundAllowed()) chime_.Start(host_.line.NowMs());
}

// While a question or a box is up at the call's start, the board's output is drawn into
// the screen under it and its device queries are answered: for each pass the terminal's
// own screen is put back, the bytes are taken, and the dialog's cells go over it again.
// The dialog's cells are those it changed, on each row from the first to the last.
class TerminalSession::ServedUnderDialog {
 public:
  explicit ServedUnderDialog(TerminalSession& session)
      : session_(session),
        screen_(session.host_.line.platform.Screen()),
        terminal_(screen_.Save()),
        previous_(session.host_.keys.SetIdleHook([this] { Pass(); })) {}
  ~ServedUnderDialog() {
    session_.host_.keys.SetIdleHook(std::move(previous_));
    if (drawn_) screen_.Restore(terminal_);  // the dialog put back what was under it then
  }
  ServedUnderDialog(const ServedUnderDialog&) = delete;
  ServedUnderDialog& operator=(const ServedUnderDialog&) = delete;

 private:
  void Pass() {
    TerminalSession& session = session_;
    session.chime_.Step(session.host_.line.platform.GetSpeaker(), session.host_.line.NowMs());
    if (!session.host_.line.port.ByteAvailable() || !session.host_.line.Carrier()) return;
    ScreenBuffer::Saved shown = screen_.Save();
    MarkDialogCells(shown);
    screen_.Restore(terminal_);
    session.ProcessIncoming();
    terminal_ = screen_.Save();
    ScreenBuffer::Saved merged = terminal_;
    for (size_t i = 0; i < merged.cells.size(); ++i)
      if (dialog_[i]) merged.cells[i] = shown.cells[i];
    merged.cursorColumn = shown.cursorColumn;
    merged.cursorRow = shown.cursorRow;
    merged.cursorShape = shown.cursorShape;
    merged.window = shown.window;
    screen_.Restore(merged);
    drawn_ = true;
  }

  void MarkDialogCells(const ScreenBuffer::Saved& shown) {
    constexpr int kColumns = ScreenBuffer::kColumns;
    for (int row = 0; row < ScreenBuffer::kRows; ++row) {
      int first = kColumns, last = -1;
      for (int column = 0; column < kColumns; ++column) {
        size_t i = static_cast<size_t>(row * kColumns + column);
        if (dialog_[i] || shown.cells[i] != terminal_.cells[i]) {
          first = std::min(first, column);
          last = column;
        }
      }
      for (int column = first; column <= last; ++column) dialog_[static_cast<size_t>(row * kColumns + column)] = true;
    }
  }

  TerminalSession& session_;
  ScreenBuffer& screen_;
  ScreenBuffer::Saved terminal_;
  KeyReader::IdleHook previous_;
  std::array<bool, ScreenBuffer::kColumns * ScreenBuffer::kRows> dialog_{};
  bool drawn_ = false;
};

void TerminalSession::AskNewSystemCapture(const DirectoryEntry& entry) {
  ServedUnderDialog served(*this);
  parts_.recorders.OpenNewSystemCapture(entry);
}

bool TerminalSession::ConnectedSession(const std::string& modemLine, DirectoryEntry& entry, int slot, TagSet& tags) {
  switches_.inTerminalMode = false;
  const bool settle = bookkeeping_.BeginDialled(modemLine, entry);
  receive_.SkipModemLineEnd();
  TakeCallSwitches(entry);
  emulator_.SetAddLineFeeds(switches_.addLineFeeds);
  switches_.printerCapture = false;
  parts_.script.StartScript(entry);
  ScreenBuffer& screen = host_.line.platform.Screen();
  bookkeeping_.OpenRawLog(emulator_.Current(), screen.IceColours());
  bookkeeping_.LogDialledConnect();
  emulator_.StartCall();
  screen.SetCursorShape(CursorShape::kNormal);
  display_.SetStatusBar(true);
  display_.SetAttribute(kLightGreyText);
  switches_.hangUpKeyUsed = false;
  bar_.NewCall();
  std::string connected = PaddedOrCut(" Connected to " + NulsAsBlanks(FieldText(entry.name)), ScreenBuffer::kColumns);
  screen.WriteText(1, ScreenBuffer::kRows, connected, host_.line.settings.colours.Bar());
  // Boards ask for the terminal's cursor at once and wait only seconds for the answer:
  // from here on every wait serves the line, the chime's and the port's too.
  StartChime();
  if (settle) ServeLineFor(kSettleMs);
  if (entry.calls == 1 && !host_.line.call.autoDialActive) AskNewSystemCapture(entry);

  {
    PressedHookScope hook(host_.keys, [this](int key) { return parts_.hotKeys.Pressed(key); });
    RunOnLineLoop();
  }
  receive_.TakeRestOfCall();

  const bool dialAgain = bookkeeping_.EndDialled(slot, tags);
  EndPrinterCapture();
  screen.SetCursorShape(CursorShape::kHidden);
  screen.SetIceColours(false);
  bookkeeping_.Close();
  return dialAgain;
}

void TerminalSession::RunOnLineLoop() {
  SessionScript& script = parts_.script;
  while (host_.line.Carrier()) {
    chime_.Step(host_.line.platform.GetSpeaker(), host_.line.NowMs());
    script.TraceWindow(false);
    ShowStatusBarOnLine();
    ProcessIncoming();
    // The script waits while a negotiation has the line.
    if (script.Running() && !parts_.iemsi.Negotiating() && script.ScriptStep() && host_.line.call.autoDialActive)
      host_.line.call.dialResult = DialResult::kHalted;
    ProcessKeyboard();
    if (host_.line.settings.autoZmodem) parts_.transfers.AutoZmodemCheck();
    const DirectoryEntry* call = bookkeeping_.Call();
    if (call && limits_.Reached(*call, receive_.DataArrived())) break;
    script.TraceWindow(true);
    WaitForWork(receive_.DataArrived() || script.Busy());
  }
}

// ---------------------------------------------------------------------------------------
// Terminal mode

void TerminalSession::EnterTerminalMode() {
  switches_.inTerminalMode = true;
  switches_.ringSeen = false;
  terminalModeEmulation_.reset();
  if (host_.line.settings.logFileOn) parts_.recorders.OpenSessionLog();
  bookkeeping_.Close();
  receive_.SetCarrier(false);
  display_.SetStatusBar(true);
  bar_.Cleared();
}

void TerminalSession::ScriptPass() {
  if (parts_.script.Running()) parts_.script.ScriptStep();
}

void TerminalSession::HangUpAtEnd() {
  if (parts_.script.Running()) parts_.script.CloseScript();
  HangUp(host_.Control());
}

void TerminalSession::LeaveTerminalMode() {
  parts_.recorders.CloseCapture();
  parts_.recorders.CloseSessionLog();
  EndPrinterCapture();
  switches_.inTerminalMode = false;
}

void TerminalSession::CallInTerminalMode() {
  const Settings& settings = host_.line.settings;
  const ScreenBuffer& screen = host_.line.platform.Screen();
  constexpr size_t kShortestConnectLine = 13;
  DirectoryEntry& call = host_.line.call.currentCall;
  std::string found = FindConnectLineOnScreen(screen);
  if (found.size() < kShortestConnectLine) {
    ProcessIncoming();
    found = FindConnectLineOnScreen(screen);
  }
  FillCallFromSettings(call, settings);
  // A display type chosen in terminal mode stands for its calls, in place of the default.
  if (terminalModeEmulation_) call.terminal = static_cast<uint8_t>(*terminalModeEmulation_);
  bookkeeping_.BeginInTerminalMode(call, found);
  TakeCallSwitches(call);
  if (switches_.ringSeen) {
    switches_.localEcho = settings.answerLocalEcho;
    switches_.addLineFeeds = settings.answerLineFeeds;
  }
  emulator_.SetAddLineFeeds(switches_.addLineFeeds);
  receive_.SetCarrier(true);
  bookkeeping_.OpenRawLog(emulator_.Current(), false);
  display_.SetStatusBar(true);
  emulator_.StartCall();
  const bool settle = bookkeeping_.TakeConnectLine(found);
  SetField(call.name, switches_.ringSeen ? std::string("AUTO ANSWER MODE") : terminal_.NameFromLastCommand());
  bookkeeping_.LogTerminalConnect();
  bar_.Cleared();
  StartChime();
  if (settle) ServeLineFor(kSettleMs);
  RunOnLineLoop();
  receive_.TakeRestOfCall();

  bookkeeping_.EndInTerminalMode();
  if (!terminal_.OpenPort()) terminal_.Leave();
  switches_.ringSeen = false;
  receive_.SetCarrier(false);
  bookkeeping_.Close();
  ResetSwitches();
  display_.WriteToScreen('\r');
  display_.WriteToScreen('\n');
  display_.WriteToScreen('\n');
  if (host_.keys.QuitRequested()) host_.keys.SetPendingKeys("\x1B\x1BY");
}

}  // namespace korvelt
