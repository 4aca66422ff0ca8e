// The terminal session: terminal mode off and on line, the dialled call's session, the
// received-data and keyboard passes, the status bar, and the hooks the other subsystems fill in.
#include "terminal/session.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/key_codes.h"
#include "platform/text.h"
#include "terminal/display_keys.h"
#include "terminal/raw_log.h"

namespace korvelt {

namespace {

constexpr uint8_t kLightGreyText = MakeAttribute(kLightGrey, kBlack);
constexpr int kSecondsPerDay = 86400;
// A pass takes at most this much of a stream, so that keys are still read while a board
// sends without pause.
constexpr size_t kPassLimit = 64 * 1024;
constexpr int kIemsiSeconds = 60;
// While a board keeps sending, the bar of a dialled call is still brought up to date this
// often, so that its clocks keep time.
constexpr int64_t kBarIntervalMs = 1000;
constexpr const char* kBarSeparator = "\xB3";
// The port's settling time after it was set to the connect line's speed.
constexpr int kSettleMs = 1000;

std::string Hms(int seconds) {
  auto two = [](int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); };
  return two(seconds / 3600 % 100) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
}

// The connect speed as the bar shows it: the digits after "CONNECT" and one character.
std::string SpeedField(std::string_view connectLine) {
  std::string digits;
  size_t at = connectLine.find("CONNECT");
  if (at != std::string_view::npos) {
    for (size_t i = at + 8; i < connectLine.size() && std::isdigit(static_cast<unsigned char>(connectLine[i])); ++i)
      digits += connectLine[i];
  }
  return PaddedOrCut(digits, 5);
}

std::string LineFormat(const DirectoryEntry& call) {
  char data = call.dataBits == 7 || call.dataBits == 8 ? static_cast<char>('0' + call.dataBits) : '-';
  char stop = call.stopBits == 1 || call.stopBits == 2 ? static_cast<char>('0' + call.stopBits) : '-';
  char parity = call.parity == 0 ? 'N' : UpperAscii(static_cast<char>(call.parity));
  return std::string{data, '-', parity, '-', stop};
}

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

}  // namespace

// ALT-H and ALT-R until the hot keys are there.
class TerminalSession::OwnHotKeys : public SessionHotKeys {
 public:
  explicit OwnHotKeys(TerminalSession& session) : session_(session) {}
  int Pressed(int key) override {
    if (key == keys::AltLetter('H')) session_.HangUpKey();
    if (key == keys::AltLetter('R')) session_.ToggleStatusBar();
    return key;
  }
  bool InHotKeySet(int key) const override { return key == keys::AltLetter('H') || key == keys::AltLetter('R'); }

 private:
  TerminalSession& session_;
};

namespace {

ScreenDisplayHooks DisplayHooksFor(LineServices& line, LineSink& sink) {
  ScreenDisplayHooks hooks = PlatformDisplayHooks(line.platform);
  hooks.line = &sink;
  Ui& ui = line.ui;
  hooks.soundAllowed = [&ui] { return ui.SoundAllowed(); };
  SerialPort& port = line.port;
  hooks.windowRowsChanged = [&port](int rows) { port.SetWindowSize(ScreenBuffer::kColumns, rows); };
  return hooks;
}

}  // namespace

TerminalSession::TerminalSession(LineServices& line, SessionParts parts)
    : line_(line),
      parts_(parts),
      sink_(std::make_unique<PortSink>(line.port)),
      ownHotKeys_(std::make_unique<OwnHotKeys>(*this)),
      display_(line.platform.Screen(), DisplayHooksFor(line, *sink_)),
      emulator_(display_) {
  line.port.SetWindowSize(ScreenBuffer::kColumns, display_.TerminalWindow().Height());
  if (!parts_.recorders) parts_.recorders = &absent_.recorders;
  if (!parts_.scrollBack) parts_.scrollBack = &absent_.scrollBack;
  if (!parts_.script) parts_.script = &absent_.script;
  if (!parts_.iemsi) parts_.iemsi = &absent_.iemsi;
  if (!parts_.transfers) parts_.transfers = &absent_.transfers;
  if (!parts_.hotKeys) parts_.hotKeys = ownHotKeys_.get();
  display_.Hooks().printerCapture = [this](bool on) {
    emulator_.FlushRecorded();  // what came before the switch is printed, or not, as before
    switches_.printerCapture = on;
  };
  EmulationHooks& hooks = emulator_.Hooks();
  hooks.rawLog = [this](std::string_view bytes, bool insideSequence) { RawLogReceived(bytes, insideSequence); };
  hooks.record = [this](std::string_view shown, bool toCurrentLine) { RecordShown(shown, toCurrentLine); };
  hooks.lineEnd = [this] {
    EndCurrentLine();
    parts_.recorders->CaptureLineEnd();
  };
}

TerminalSession::~TerminalSession() = default;

// ---------------------------------------------------------------------------------------
// The passes

void TerminalSession::ProcessIncoming() {
  carrier_ = line_.Carrier();
  TakeIncoming(kPassLimit, false);
}

void TerminalSession::ShowRestOfCall() {
  carrier_ = true;
  bool waited = false;
  for (size_t rest = line_.port.CallBytesWaiting(); rest > 0;) {
    TakeIncoming(rest, true);
    size_t left = line_.port.CallBytesWaiting();
    if (left >= rest) {
      if (waited) break;
      // Bytes still on their way from the line into the ring: one pass of the driver.
      line_.platform.Events().Delay(1);
      waited = true;
    } else {
      waited = false;
    }
    rest = left;
  }
  carrier_ = false;
  line_.platform.Events().Delay(1);  // what the modem says as the call ends
  afterCall_ = true;
  TakeIncoming(kPassLimit, true);
  afterCall_ = false;
}

void TerminalSession::TakeIncoming(size_t limit, bool untilEmpty) {
  SerialPort& port = line_.port;
  recording_ = parts_.recorders->Recording();
  emulator_.SetRawLogging(parts_.recorders->RawLogging() && carrier_ && !switches_.ringSeen);
  dataArrived_ = false;
  KeepIemsiWindow();
  uint8_t chunk[4096];
  size_t taken = 0;
  bool more = untilEmpty || port.ByteAvailable();
  while (more && taken < limit) {
    size_t n = port.ReceiveBytes(chunk, std::min(sizeof chunk, limit - taken));  // refills an empty ring
    if (n == 0) break;
    taken += n;
    FeedReceived(chunk, n);
    dataArrived_ = true;
  }
  if (port.RingIndicator()) switches_.ringSeen = true;
}

// A call that starts with iCE colours says so in its raw log, as a board would, so that
// the replay shows it the same.
void TerminalSession::RawLogIceColours() {
  constexpr std::string_view kIceColoursOn = "\x1b[?33h";
  bool escapes = emulator_.Current() == Emulation::kAnsi || emulator_.Current() == Emulation::kAvatar;
  if (line_.settings.rawLogging && escapes && line_.platform.Screen().IceColours())
    parts_.recorders->RawLogBytes(kIceColoursOn);
}

void TerminalSession::RawLogReceived(std::string_view bytes, bool insideSequence) {
  // The line feed that ends the modem's CONNECT line is the modem's, not the board's.
  if (modemLineEnd_ && !bytes.empty() && bytes.front() == '\n') bytes.remove_prefix(1);
  modemLineEnd_ = false;
  parts_.recorders->RawLogBytes(RawLoggedBytes(bytes, insideSequence, rawLogChanged_));
}

// IEMSI sees the first minute of a call, and a negotiation begun in it to its end.
void TerminalSession::KeepIemsiWindow() {
  if (IemsiOver()) return;
  SessionIemsi& iemsi = *parts_.iemsi;
  iemsi.Tick();
  bool firstMinute = (line_.NowMs() - connectMs_) / 1000 < kIemsiSeconds;
  if (iemsi.Over() || (!firstMinute && !iemsi.Negotiating())) EndIemsi();
}

void TerminalSession::EndIemsi() {
  call_->iemsiPacket = 0;
  line_.call.iemsiEnded = true;
}

// Bytes IEMSI takes are not shown; the others go to the emulation in runs.
void TerminalSession::FeedReceived(const uint8_t* bytes, size_t count) {
  parts_.transfers->FeedReceived(std::string_view(reinterpret_cast<const char*>(bytes), count), switches_.localEcho);
  auto show = [this](const uint8_t* from, size_t n) {
    if (n > 0) emulator_.Feed(std::string_view(reinterpret_cast<const char*>(from), n));
  };
  size_t runStart = 0;
  for (size_t i = 0; i < count && !IemsiOver(); ++i) {
    if (!parts_.iemsi->Feed(bytes[i])) continue;
    show(bytes + runStart, i - runStart);
    runStart = i + 1;
    if (parts_.iemsi->Over()) EndIemsi();
  }
  if (!IemsiOver() && parts_.iemsi->Over()) EndIemsi();
  show(bytes + runStart, count - runStart);
  modemLineEnd_ = false;
}

void TerminalSession::RecordShown(std::string_view shown, bool toCurrentLine) {
  parts_.script->FeedReceived(shown);
  if (afterCall_) {
    // What the modem says once the call is over is not the board's and stays out of the
    // scroll-back; its first CR still ends the board's last line.
    if (toCurrentLine && !currentLine_.empty() && shown.find('\r') != std::string_view::npos) EndCurrentLine();
    return;
  }
  if (toCurrentLine) AddToCurrentLine(shown);
  if (recording_) parts_.recorders->CaptureWrite(shown);
  if (switches_.printerCapture) parts_.recorders->PrinterWrite(shown);
}

// A CR ends the line for the scroll-back; LFs are left out, and the line keeps its first
// kMaxCurrentLine characters.
void TerminalSession::AddToCurrentLine(std::string_view shown) {
  for (size_t cr; (cr = shown.find('\r')) != std::string_view::npos; shown.remove_prefix(cr + 1)) {
    AppendToCurrentLine(shown.substr(0, cr));
    EndCurrentLine();
  }
  AppendToCurrentLine(shown);
}

void TerminalSession::AppendToCurrentLine(std::string_view text) {
  while (!text.empty() && currentLine_.size() < kMaxCurrentLine) {
    if (text.front() == '\n') {  // mostly the LF of a CR LF: no search for it
      text.remove_prefix(1);
      continue;
    }
    std::string_view room = text.substr(0, kMaxCurrentLine - currentLine_.size());
    size_t lineFeed = room.find('\n');
    currentLine_.append(room.substr(0, lineFeed));
    text.remove_prefix(lineFeed == std::string_view::npos ? room.size() : lineFeed + 1);
  }
}

void TerminalSession::EndCurrentLine() {
  parts_.scrollBack->Add(currentLine_);
  currentLine_.clear();
}

void TerminalSession::ProcessKeyboard() {
  if (parts_.script->Learning()) parts_.script->LearnKeyCheck();
  KeyReader& keys = line_.keys;
  if (!keys.KeyAvailable()) return;
  int key = keys.ReadKey();  // the hot keys have seen it
  if (key <= 0) return;
  lastKey_ = key;
  SessionHotKeys& hot = *parts_.hotKeys;
  if (switches_.inTerminalMode && !carrier_) {
    if (key == keys::kEscape) {
      leaveTerminalMode_ = true;
      return;
    }
    if (!hot.InHotKeySet(key)) TypeOffLine(key);
  }
  if (key == keys::kAltEquals) {
    hot.ToggleHotKeys();
    return;
  }
  if (parts_.script->Learning()) parts_.script->LearnKey(key);
  std::string_view translated = KeySequenceFor(emulator_.Current(), key);
  if (!translated.empty()) {
    line_.port.SendString(translated);
    return;
  }
  if (hot.InHotKeySet(key) || keys::IsMouseAction(key) || key > 0xFF) return;
  SendKey(key);  // an extended key outside the set goes as its key code
}

void TerminalSession::TypeOffLine(int key) {
  if (key == keys::kEnter) {
    if (!typedLine_.empty()) lastCommand_ = (typedLine_ + "\r").substr(0, 255);
    typedLine_.clear();
  } else if (key == keys::kBackspace) {
    if (!typedLine_.empty()) typedLine_.pop_back();
  } else if (key < 128 && key >= 0x20 && typedLine_.size() < kMaxTypedLine) {
    typedLine_ += static_cast<char>(key);
  }
}

void TerminalSession::SendKey(int key) {
  if (key == keys::kBackspace && switches_.destructiveBackspace && !parts_.hotKeys->SendsKeyCodes()) {
    line_.port.SendString("\b \b");
  } else {
    line_.port.SendByte(static_cast<uint8_t>(key));
  }
  if (switches_.localEcho) EchoKey(key);
}

void TerminalSession::EchoKey(int key) {
  display_.SetAttribute(kLightGreyText);
  display_.WriteToScreen(static_cast<uint8_t>(key));
  if (key == keys::kEnter && switches_.addLineFeeds) display_.WriteToScreen('\n');
}

void TerminalSession::WaitForWork(bool busy) {
  EventLoop& events = line_.platform.Events();
  // Keys are read only when one waits, so a request to end is looked for here.
  events.LeaveIfTerminationRequested();
  if (busy || line_.port.ByteAvailable() || line_.keys.KeyAvailable()) {
    events.WaitForEvent(0);  // lets the console catch up, at most about 60 times a second
    return;
  }
  // The bar's clocks move each second; a dropped carrier is seen within one.
  int64_t wait = std::clamp<int64_t>(1000 - line_.NowMs() % 1000, 1, 1000);
  int64_t scriptDue = parts_.script->MsUntilDue();
  if (scriptDue >= 0) wait = std::min<int64_t>(wait, std::max<int64_t>(scriptDue, 1));
  int toTone = chime_.MsUntilNext(line_.NowMs());
  if (toTone >= 0) wait = std::min<int64_t>(wait, toTone);
  events.WaitForEvent(static_cast<int>(wait));
}

// ---------------------------------------------------------------------------------------
// The status bar

int TerminalSession::SecondsOnLine() const {
  int seconds = line_.platform.GetClock().SecondsSinceMidnight() - connectTime_;
  return seconds < 0 ? seconds + kSecondsPerDay : seconds;
}

std::string TerminalSession::StatusBarText() {
  const std::string scriptText = parts_.script->StatusText();
  if (switches_.inTerminalMode && !carrier_ && !scriptText.empty())
    return PaddedOrCut(" " + scriptText, ScreenBuffer::kColumns);
  if (switches_.inTerminalMode && !carrier_) {
    std::string text(kProductTitle);
    text += " Terminal       F1 for HELP - ESC exits";
    size_t left = (ScreenBuffer::kColumns - text.size()) / 2;
    return PaddedOrCut(std::string(left, ' ') + text, ScreenBuffer::kColumns);
  }
  const DirectoryEntry& call = call_ ? *call_ : line_.call.currentCall;
  if (lineFields_.empty() || switches_.inTerminalMode) {
    std::string speed =
        line_.settings.portLocked ? "L" + std::to_string(call.baud) : std::to_string(line_.port.CurrentSpeed());
    lineFields_ = SpeedField(connectLine_) + kBarSeparator + PaddedOrCut(speed, 7) + " " + LineFormat(call);
  }
  const std::string& sep = kBarSeparator;
  char scriptFlag = parts_.script->Running() ? 'S' : ' ';
  if (parts_.script->Learning()) scriptFlag = 'L';
  if (line_.call.autoDialActive) scriptFlag = 'A';
  std::string flags{parts_.recorders->CaptureFlag(), scriptFlag, switches_.printerCapture ? 'P' : ' '};
  std::string name =
      scriptText.empty() ? NulsAsBlanks(FieldText(call.name)) : PaddedOrCut(scriptText, sizeof(DirectoryEntry::name));
  std::string bar = " " + name + sep + std::string(InfoOf(emulator_.Current()).statusText) + sep + lineFields_ + sep +
                    Hms(SecondsOnLine()) + sep + Hms(line_.platform.GetClock().SecondsSinceMidnight()) + sep + flags;
  return PaddedOrCut(bar, ScreenBuffer::kColumns);
}

void TerminalSession::ShowStatusBar() {
  parts_.recorders->Idle();
  DrawStatusBar();
}

void TerminalSession::DrawStatusBar() {
  barDrawnMs_ = line_.NowMs();
  if (!display_.StatusBarOn()) return;
  std::string bar = StatusBarText();
  if (bar == shownBar_) return;
  ScreenBuffer& screen = line_.platform.Screen();
  int column = screen.CursorColumn(), row = screen.CursorRow();
  screen.WriteText(1, ScreenBuffer::kRows, bar, line_.settings.colours.Bar());
  screen.SetCursor(column, row);
  shownBar_ = bar;
}

void TerminalSession::ToggleStatusBar() {
  display_.SetStatusBar(!display_.StatusBarOn());
  shownBar_.clear();
}

void TerminalSession::HangUpKey() {
  if (!line_.Carrier()) return;
  HangUp(line_);
  switches_.hangUpKeyUsed = true;
}

// ---------------------------------------------------------------------------------------
// Starting and ending calls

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
  shownBar_.clear();
  line_.platform.Screen().SetCursorShape(CursorShape::kNormal);
  display_.SetAttribute(kLightGreyText);
  line_.platform.Screen().SetIceColours(false);
  parts_.hotKeys->Reset();
}

void TerminalSession::TakeCallSwitches(const DirectoryEntry& entry) {
  switches_.localEcho = entry.localEcho != 0;
  switches_.addLineFeeds = entry.addLineFeeds != 0;
  switches_.destructiveBackspace = entry.destructiveBackspace != 0;
  emulator_.SetEmulation(EmulationFromValue(entry.terminal));
  line_.platform.Screen().SetIceColours(entry.iceColours != 0);
}

std::array<std::string, 11> TerminalSession::ExpandedConnectStrings() const {
  std::array<std::string, 11> expanded;
  for (size_t i = 0; i < expanded.size(); ++i) expanded[i] = line_.expand(line_.settings.connectStrings[i]);
  return expanded;
}

bool TerminalSession::SetSpeedFromConnectLine(const std::string& connectLine) {
  const Settings& settings = line_.settings;
  if (settings.portLocked) return false;
  long speed = DeduceConnectSpeed(connectLine, settings.connectStrings);
  const DirectoryEntry& call = call_ ? *call_ : line_.call.currentCall;
  line_.port.SetLineParameters(settings.portNumber, speed, call.parity, call.dataBits, call.stopBits);
  return true;
}

void TerminalSession::ServeLine() {
  chime_.Step(line_.platform.GetSpeaker(), line_.NowMs());
  // Once the carrier has gone the call's last bytes are left to ShowRestOfCall.
  if (line_.Carrier()) ProcessIncoming();
}

void TerminalSession::ServeLineFor(int ms) {
  EventLoop& events = line_.platform.Events();
  const int64_t endMs = line_.NowMs() + ms;
  for (;;) {
    events.LeaveIfTerminationRequested();
    ServeLine();
    // With the carrier gone there is no line to serve: its readiness would end every wait.
    if (!line_.Carrier()) return;
    // A board that starts a download at once is answered at once: the download is the
    // line's settling time.
    if (line_.settings.autoZmodem && parts_.transfers->ZmodemStartSeen()) return;
    int64_t now = line_.NowMs();
    if (now >= endMs) return;
    int64_t wait = endMs - now;
    int toTone = chime_.MsUntilNext(now);
    if (toTone >= 0) wait = std::min<int64_t>(wait, toTone);
    events.WaitForSource(static_cast<int>(wait));  // keys typed meanwhile are for the session
  }
}

void TerminalSession::StartChime() {
  if (line_.ui.SoundAllowed()) chime_.Start(line_.NowMs());
}

// While a question or a box is up at the call's start, the board's output is drawn into
// the screen under it and its device queries are answered: for each pass the terminal's
// own screen is put back, the bytes are taken, and the dialog's cells go over it again.
// The dialog's cells are those it changed, on each row from the first to the last.
class TerminalSession::ServedUnderDialog {
 public:
  explicit ServedUnderDialog(TerminalSession& session)
      : session_(session),
        screen_(session.line_.platform.Screen()),
        terminal_(screen_.Save()),
        previous_(session.line_.keys.SetIdleHook([this] { Pass(); })) {}
  ~ServedUnderDialog() {
    session_.line_.keys.SetIdleHook(std::move(previous_));
    if (drawn_) screen_.Restore(terminal_);  // the dialog put back what was under it then
  }
  ServedUnderDialog(const ServedUnderDialog&) = delete;
  ServedUnderDialog& operator=(const ServedUnderDialog&) = delete;

 private:
  void Pass() {
    TerminalSession& session = session_;
    session.chime_.Step(session.line_.platform.GetSpeaker(), session.line_.NowMs());
    if (!session.line_.port.ByteAvailable() || !session.line_.Carrier()) return;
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
  parts_.recorders->OpenNewSystemCapture(entry);
}

void TerminalSession::ConnectedSession(const std::string& modemLine, DirectoryEntry& entry, int slot, TagSet& tags,
                                       bool& redialFlag) {
  SessionScript& script = *parts_.script;
  SessionRecorders& recorders = *parts_.recorders;
  call_ = &entry;
  line_.call.iemsiEnded = false;
  switches_.inTerminalMode = false;
  script.ClearReceiveWindow();
  script.FeedReceived(modemLine);
  connectLine_ = CutConnectLine(modemLine);
  modemLineEnd_ = true;
  const bool settle = SetSpeedFromConnectLine(connectLine_);
  const int64_t startMs = line_.NowMs();
  const int startTime = line_.platform.GetClock().SecondsSinceMidnight();
  TakeCallSwitches(entry);
  emulator_.SetAddLineFeeds(switches_.addLineFeeds);
  switches_.printerCapture = false;
  line_.call.connectSpeed = DeduceConnectSpeed(connectLine_, ExpandedConnectStrings());
  recorders.OpenSessionLog();
  connectMs_ = startMs;
  lastDataMs_ = startMs;
  connectTime_ = startTime;
  const uint8_t iemsiPacket = entry.iemsiPacket;
  script.StartScript(entry);
  if (line_.settings.rawLogging) recorders.OpenRawLog(emulator_.Current());
  RawLogIceColours();
  recorders.LogDialledConnect(entry, connectLine_);
  emulator_.StartCall();
  line_.platform.Screen().SetCursorShape(CursorShape::kNormal);
  display_.SetStatusBar(true);
  display_.SetAttribute(kLightGreyText);
  switches_.hangUpKeyUsed = false;
  lineFields_.clear();
  shownBar_.clear();
  std::string connected = PaddedOrCut(" Connected to " + NulsAsBlanks(FieldText(entry.name)), ScreenBuffer::kColumns);
  line_.platform.Screen().WriteText(1, ScreenBuffer::kRows, connected, line_.settings.colours.Bar());
  // Boards ask for the terminal's cursor at once and wait only seconds for the answer:
  // from here on every wait serves the line, the chime's and the port's too.
  StartChime();
  if (settle) ServeLineFor(kSettleMs);
  if (entry.calls == 1 && !line_.call.autoDialActive) AskNewSystemCapture(entry);

  {
    PressedHookScope hook(line_.keys, [this](int key) { return parts_.hotKeys->Pressed(key); });
    RunOnLineLoop();
  }
  ShowRestOfCall();

  DateTime now = line_.platform.GetClock().Now();
  entry.lastOn = PackDosDateTime(now.year, now.month, now.day, now.hour, now.minute, now.second);
  entry.iemsiPacket = iemsiPacket;
  if (script.Running() && !script.CloseScript()) line_.report(ErrorNumber::kCannotClose, "SCRIPT FILE");
  if (line_.settings.rawLogging && !recorders.CloseRawLog()) line_.report(ErrorNumber::kCannotClose, "RAW LOG FILE");
  if (script.Learning()) script.StopLearning();
  recorders.CloseCapture();
  int seconds = SecondsOnLine();
  entry.totalTime += seconds;
  if (slot >= 1 && slot <= kMaxEntries) tags[static_cast<size_t>(slot - 1)] = false;
  redialFlag = line_.call.autoDialActive && line_.call.minimumSpeedFailed;
  recorders.LogDialledLoggedOff(entry, seconds);
  recorders.CloseSessionLog();
  if (switches_.printerCapture) {
    recorders.EndPrinterCapture();
    switches_.printerCapture = false;
  }
  line_.platform.Screen().SetCursorShape(CursorShape::kHidden);
  line_.platform.Screen().SetIceColours(false);
  call_ = nullptr;
}

void TerminalSession::RunOnLineLoop() {
  SessionScript& script = *parts_.script;
  while (line_.Carrier()) {
    chime_.Step(line_.platform.GetSpeaker(), line_.NowMs());
    script.TraceWindow(false);
    ShowStatusBarOnLine();
    ProcessIncoming();
    // The script waits while a negotiation has the line.
    if (script.Running() && !parts_.iemsi->Negotiating() && script.ScriptStep() && line_.call.autoDialActive)
      line_.call.dialResult = DialResult::kHalted;
    ProcessKeyboard();
    if (line_.settings.autoZmodem) parts_.transfers->AutoZmodemCheck();
    if (AutoDialLimitReached()) break;
    script.TraceWindow(true);
    WaitForWork(dataArrived_ || script.Busy());
  }
}

bool TerminalSession::AutoDialLimitReached() {
  CallState& call = line_.call;
  if (!call.autoDialActive || !call_) return false;
  constexpr int64_t kMinuteMs = 60 * 1000;
  const int64_t now = line_.NowMs();
  if (dataArrived_) lastDataMs_ = now;
  const int64_t longestMs = call.autoDialMaxSeconds * 1000LL;
  if (longestMs > 0 && now - connectMs_ >= longestMs) {
    call.dialResult = DialResult::kTimeExceeded;
    HangUp(line_);
    line_.report(ErrorNumber::kAutoDialTimeExceeded, {});
    return true;
  }
  const int64_t idleLimitMs = std::max<int64_t>(line_.settings.autoDialTimeout, 1) * kMinuteMs;
  if (now - lastDataMs_ >= idleLimitMs) {
    HangUp(line_);
    call.dialResult = DialResult::kHalted;
    line_.report(ErrorNumber::kAutoDialNoData, FieldValue(call_->name));
    return true;
  }
  return false;
}

// With no byte waiting the bar comes with the recorders' quiet moment. While bytes wait it
// is drawn on every pass in terminal mode, and once a second in a dialled call.
void TerminalSession::ShowStatusBarOnLine() {
  if (!line_.port.ByteAvailable()) return ShowStatusBar();
  if (switches_.inTerminalMode || line_.NowMs() - barDrawnMs_ >= kBarIntervalMs) DrawStatusBar();
}

// ---------------------------------------------------------------------------------------
// Terminal mode

namespace {

void FillCallFromSettings(DirectoryEntry& call, const Settings& settings) {
  uint32_t lastOn = call.lastOn;
  uint8_t iemsiPacket = call.iemsiPacket;
  call = DirectoryEntry{};
  call.baud = settings.defaultBaud;
  call.parity = settings.defaultParity;
  call.stopBits = settings.defaultStopBits;
  call.dataBits = settings.defaultDataBits;
  call.handshake = settings.defaultHandshake;
  call.prefix = settings.defaultPrefix;
  call.terminal = settings.defaultTerminal;
  call.protocol = settings.defaultProtocol;
  call.localEcho = settings.defaultLocalEcho;
  call.addLineFeeds = settings.defaultLineFeeds;
  call.destructiveBackspace = settings.defaultDestructiveBs;
  call.dialTime = settings.defaultDialTime;
  call.lastOn = lastOn;
  call.iemsiPacket = iemsiPacket;
}

}  // namespace

bool TerminalSession::OpenTerminalPort() {
  const Settings& settings = line_.settings;
  if (!line_.port.OpenPortWithFifo(settings.portNumber, settings.defaultBaud, settings.defaultParity,
                                   settings.defaultDataBits, settings.defaultStopBits)) {
    line_.report(ErrorNumber::kCannotInitialisePort, std::to_string(settings.portNumber));
    return false;
  }
  return true;
}

void TerminalSession::TerminalMode() {
  const Settings& settings = line_.settings;
  ScreenBuffer& screen = line_.platform.Screen();
  if (!carrierCheck_ && line_.Carrier()) {
    Answer answer = line_.ui.AskYesNo(" CARRIER SIGNAL DETECTED ON SERIAL PORT! CONTINUE WITH TERMINAL MODE? (Y/N) ");
    line_.ui.ClearStatusLine();
    if (answer != Answer::kYes && line_.Carrier()) return;
  }
  switches_.inTerminalMode = true;
  switches_.ringSeen = false;
  terminalModeEmulation_.reset();
  line_.currentPassword.clear();
  line_.port.SetHandshake(static_cast<Handshake>(std::min<uint8_t>(settings.defaultHandshake, 2)));
  if (settings.logFileOn) parts_.recorders->OpenSessionLog();
  lastCommand_.clear();
  typedLine_.clear();
  leaveTerminalMode_ = false;
  call_ = nullptr;
  carrier_ = false;
  display_.SetStatusBar(true);
  screen.Clear();
  screen.SetCursor(1, 3);
  shownBar_.clear();
  ShowStatusBar();
  if (!OpenTerminalPort()) {
    switches_.inTerminalMode = false;
    return;
  }
  const Colours& colours = settings.colours;
  line_.ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, " INITIALISING SERIAL PORT ", 1);
  if (!line_.port.ModemReady(settings.portNumber)) {
    line_.report(ErrorNumber::kNoModem, std::to_string(settings.portNumber));
    switches_.inTerminalMode = false;
    return;
  }
  ResetSwitches();
  line_.port.PurgeInput();
  if (terminalStart_) std::exchange(terminalStart_, {})();
  {
    PressedHookScope hook(line_.keys, [this](int key) { return parts_.hotKeys->Pressed(key); });
    while (!leaveTerminalMode_) {
      ProcessIncoming();
      ShowStatusBar();
      if (parts_.script->Running()) parts_.script->ScriptStep();
      ProcessKeyboard();
      if (leaveTerminalMode_) break;
      if (line_.Carrier()) ConnectedInTerminalMode();
      WaitForWork(dataArrived_ || parts_.script->Busy());
    }
  }
  if (parts_.script->Running()) parts_.script->CloseScript();
  HangUp(line_);
  screen.ResetWindow();
  screen.SetCursorShape(CursorShape::kHidden);
  screen.SetIceColours(false);
  screen.Clear();
  parts_.recorders->CloseCapture();
  parts_.recorders->CloseSessionLog();
  if (switches_.printerCapture) {
    parts_.recorders->EndPrinterCapture();
    switches_.printerCapture = false;
  }
  switches_.inTerminalMode = false;
}

std::string TerminalSession::FindConnectLineOnScreen() const {
  const ScreenBuffer& screen = line_.platform.Screen();
  for (int row = screen.CursorRow(); row >= 1; --row) {
    std::string text = Trimmed(screen.RowText(row), " \r\n");
    if (text.find("CONNECT") != std::string::npos) return text;
  }
  return {};
}

std::string TerminalSession::NameFromLastCommand() const {
  std::string command = Trimmed(lastCommand_, " \r\n");
  std::string upper = UpperCased(command);
  size_t dial = upper.find("ATD");
  std::string name;
  if (dial != std::string::npos) {
    // Hosts are dialled by name here: everything after the dial command.
    size_t start = dial + 3;
    if (start < upper.size() && (upper[start] == 'T' || upper[start] == 'P')) ++start;
    name = Trimmed(command.substr(start), " \r\n");
  } else {
    size_t start = command.size();
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(command[start - 1])) || command[start - 1] == ' ' ||
                         command[start - 1] == '-'))
      --start;
    name = Trimmed(command.substr(start), " \r\n");
  }
  return name.substr(0, 30);
}

void TerminalSession::ConnectedInTerminalMode() {
  const Settings& settings = line_.settings;
  SessionRecorders& recorders = *parts_.recorders;
  DirectoryEntry& call = line_.call.currentCall;
  std::string found = FindConnectLineOnScreen();
  if (found.size() < 13) {
    ProcessIncoming();
    found = FindConnectLineOnScreen();
  }
  FillCallFromSettings(call, settings);
  // A display type chosen in terminal mode stands for its calls, in place of the default.
  if (terminalModeEmulation_) call.terminal = static_cast<uint8_t>(*terminalModeEmulation_);
  call_ = &call;
  line_.call.iemsiEnded = false;
  if (call.iemsiPacket != 0) parts_.iemsi->FeedLine(found);
  TakeCallSwitches(call);
  if (switches_.ringSeen) {
    switches_.localEcho = settings.answerLocalEcho;
    switches_.addLineFeeds = settings.answerLineFeeds;
  }
  emulator_.SetAddLineFeeds(switches_.addLineFeeds);
  carrier_ = true;
  if (settings.rawLogging) recorders.OpenRawLog(emulator_.Current());
  display_.SetStatusBar(true);
  emulator_.StartCall();
  connectLine_ = CutConnectLine(found);
  const bool settle = SetSpeedFromConnectLine(connectLine_);
  line_.call.connectSpeed = DeduceConnectSpeed(connectLine_, ExpandedConnectStrings());
  connectMs_ = line_.NowMs();
  connectTime_ = line_.platform.GetClock().SecondsSinceMidnight();
  SetField(call.name, switches_.ringSeen ? std::string("AUTO ANSWER MODE") : NameFromLastCommand());
  recorders.LogTerminalConnect(FieldValue(call.name), connectLine_);
  shownBar_.clear();
  StartChime();
  if (settle) ServeLineFor(kSettleMs);
  RunOnLineLoop();
  ShowRestOfCall();

  int seconds = SecondsOnLine();
  recorders.LogTerminalLoggedOff(seconds);
  if (settings.rawLogging && !recorders.CloseRawLog()) line_.report(ErrorNumber::kCannotClose, "RAW LOG FILE");
  if (!OpenTerminalPort()) leaveTerminalMode_ = true;
  switches_.ringSeen = false;
  carrier_ = false;
  call_ = nullptr;
  ResetSwitches();
  display_.WriteToScreen('\r');
  display_.WriteToScreen('\n');
  display_.WriteToScreen('\n');
  if (line_.keys.QuitRequested()) line_.keys.SetPendingKeys("\x1B\x1BY");
}

}  // namespace korvelt
