// The modem dialler: the call in progress, the busy list, modem replies, the connect
// speed rule, the connect chime, hang-up, and DialEntry with its screen.
#include "serial/dialler.h"

#include <algorithm>
#include <cctype>

#include "platform/key_codes.h"
#include "platform/text.h"

namespace korvelt {

namespace {

constexpr size_t kBusySlotLength = 15;
constexpr size_t kModemLineLimit = 255;
constexpr uint8_t kHeadingAttribute = MakeAttribute(kWhite, kBlack);
constexpr uint8_t kTextAttribute = MakeAttribute(kLightGrey, kBlack);
constexpr int kDialWindowBottom = ScreenBuffer::kRows - 1;
constexpr int kReplyWaitMs = 5000;
// A response is given this long to arrive whole before it is read.
constexpr int kReplyPauseMs = 2000;
constexpr int kHangUpAttempts = 10;
constexpr uint16_t kConnectSpeeds[11] = {300, 1200, 2400, 4800, 7200, 9600, 12000, 14400, 19200, 38400, 57600};

bool Contains(std::string_view text, std::string_view part) {
  return !part.empty() && text.find(part) != std::string_view::npos;
}

}  // namespace

BusyList BuildBusyList(std::string_view busyStrings) {
  BusyList list;
  size_t filled = 0;
  std::string_view rest = busyStrings;
  auto store = [&](std::string_view text) { list[filled++] = Trimmed(text, " ").substr(0, kBusySlotLength); };
  while (rest.find(',') != std::string_view::npos && rest.size() > 1 && filled < list.size()) {
    size_t comma = rest.find(',');
    store(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
  // Responses beyond the eighth are dropped.
  if (filled < list.size()) store(rest);
  return list;
}

bool IsBusyResponse(const BusyList& busy, std::string_view line) {
  return std::any_of(busy.begin(), busy.end(), [&](const std::string& slot) { return Contains(line, slot); });
}

uint16_t ConnectStringSpeed(int index) { return kConnectSpeeds[index]; }

uint16_t DeduceConnectSpeed(std::string_view connectLine, const std::array<std::string, 11>& connectStrings) {
  uint16_t speed = 300;
  for (int i = 1; i < 11; ++i)
    if (Contains(connectLine, connectStrings[static_cast<size_t>(i)])) speed = kConnectSpeeds[i];
  return speed;
}

std::string CutConnectLine(std::string_view line) {
  size_t start = line.find("CONNECT");
  if (start == std::string_view::npos) return {};
  std::string_view cut = line.substr(start);
  return std::string(cut.substr(0, cut.find('\r')));
}

std::string MercuryDisplayText(std::string_view text, std::string_view mercuryPrefix) {
  std::string shown(text);
  size_t at = mercuryPrefix.empty() ? std::string::npos : shown.find(mercuryPrefix);
  if (at == std::string::npos) return shown;
  shown.erase(at, mercuryPrefix.size());
  return shown + " (USING MERCURY)";
}

std::string NumberToDial(std::string_view storedNumber, std::string_view mercuryPrefix) {
  std::string number;
  for (char c : storedNumber)
    if (c != '\0') number += c;
  if (!number.empty() && UpperAscii(number[0]) == 'M') number = std::string(mercuryPrefix) + number.substr(1);
  return number;
}

void ConnectChime::Start(int64_t nowMs) {
  next_ = 0;
  dueMs_ = nowMs;
}

void ConnectChime::Step(Speaker& speaker, int64_t nowMs) {
  for (; next_ < kTonesHz.size() && nowMs >= dueMs_; ++next_) {
    speaker.StartTone(kTonesHz[next_], kToneMs);
    dueMs_ += kToneMs;
  }
}

int ConnectChime::MsUntilNext(int64_t nowMs) const {
  if (next_ >= kTonesHz.size()) return -1;
  return static_cast<int>(std::max<int64_t>(0, dueMs_ - nowMs));
}

bool ReadModemLine(LineServices& line, std::string& modemLine, int64_t deadlineMs,
                   const std::function<bool()>& interrupted, int64_t lineEndByMs) {
  EventLoop& events = line.platform.Events();
  auto waitForByte = [&] {
    while (!line.port.ByteAvailable()) {
      if (interrupted && interrupted()) return false;
      int64_t left = deadlineMs < 0 ? 1000 : deadlineMs - line.NowMs();
      if (left <= 0) return false;
      events.WaitForEvent(static_cast<int>(std::min<int64_t>(left, 1000)));
    }
    return true;
  };
  modemLine.clear();
  uint8_t byte = 0;
  for (;;) {
    if (!waitForByte()) return false;
    line.port.ReceiveByte(byte);
    if (byte != 0 && byte != '\r' && byte != '\n') break;
  }
  modemLine += static_cast<char>(byte);
  // A modem that never sends a CR is read in pieces of at most 255 characters.
  while (modemLine.size() < kModemLineLimit) {
    if (!line.port.ReceiveByte(byte)) {
      int64_t left = lineEndByMs - line.NowMs();
      if (left <= 0 || (interrupted && interrupted())) break;
      events.WaitForEvent(static_cast<int>(std::min<int64_t>(left, 1000)));
      continue;
    }
    if (byte == '\r') break;
    modemLine += static_cast<char>(byte);
  }
  return true;
}

void HangUp(LineServices& line) {
  Settings& settings = line.settings;
  EventLoop& events = line.platform.Events();
  auto sendWithoutPauses = [&](const std::string& text) {
    std::string bytes = text;
    std::erase(bytes, '~');
    line.port.SendString(bytes);
  };
  if (!line.Carrier()) {
    // Sent expanded so that the modem sees a complete command; the stored ^M would
    // leave its command line open and spoil the next dial.
    sendWithoutPauses(line.expand(settings.modemHangUp));
    events.Delay(200);
    return;
  }
  const Colours& colours = settings.colours;
  std::string hangUp = line.expand(settings.modemHangUp);
  int attempts = 1;
  ScreenBuffer::Saved under{};
  bool boxShown = false;
  while (true) {
    if (LineDevice* device = line.port.Line(settings.portNumber)) device->SetDtr(false);
    events.Delay(250);
    if (line.Carrier()) {
      for (char c : hangUp) {
        if (c == '~') {
          events.Delay(500);
        } else {
          line.port.SendByte(static_cast<uint8_t>(c));
        }
      }
      if (line.Carrier()) {
        ++attempts;
        if (boxShown) line.ui.RemoveMessage(under);
        under = line.ui.DrawMessage(colours.advisoryForeground, colours.advisoryBackground, " HANGING UP ");
        boxShown = true;
        events.Delay(1000);
      }
    }
    if (attempts >= kHangUpAttempts || !line.Carrier()) break;
    events.Delay(250);
  }
  if (boxShown) line.ui.RemoveMessage(under);
  if (attempts >= kHangUpAttempts && line.Carrier()) {
    line.ui.WarningBeep();
    line.ui.WarningBeep();
    line.ui.ShowTimedMessage(colours.barForeground, colours.barBackground, " WARNING - HANG UP FAILED! ", 2);
  }
  sendWithoutPauses(line.expand(settings.modemReset));
}

// ---------------------------------------------------------------------------------------
// DialEntry

void ModemDialler::DialEntry(DirectoryEntry& entry, int slot, TagSet& tags, bool& redialFlag) {
  call_.emplace(Call{entry, slot, tags, redialFlag});
  if (&line_.call.currentCall != &entry) line_.call.currentCall = entry;
  try {
    if (PrepareModem()) DialUntilDone();
  } catch (const Abandoned&) {
    // SPACE or ESC: the line is already hung up and the flags set.
  }
  call_.reset();
}

void ModemDialler::FailPreparation(bool setResult, DialResult dialResult) {
  call_->EndQueue();
  if (setResult && line_.call.autoDialActive) line_.call.dialResult = dialResult;
}

bool ModemDialler::PrepareModem() {
  const DirectoryEntry& entry = call_->entry;
  Settings& settings = line_.settings;
  SerialPort& port = line_.port;
  port.SetHandshake(static_cast<Handshake>(std::min<uint8_t>(entry.handshake, 2)));
  StartScreen();
  Status("Initialising serial port...");
  busy_ = BuildBusyList(settings.busyStrings);
  const std::string portText = std::to_string(settings.portNumber);
  if (!port.OpenPortWithFifo(settings.portNumber, entry.baud, entry.parity, entry.dataBits, entry.stopBits)) {
    line_.report(ErrorNumber::kCannotInitialisePort, portText);
    FailPreparation(true, DialResult::kNone);
    return false;
  }
  port.PurgeInput();
  if (!port.ModemReady(settings.portNumber)) {
    line_.report(ErrorNumber::kNoModem, portText);
    FailPreparation(false, DialResult::kNone);
    return false;
  }
  number_ = NumberToDial(FieldText(entry.number), settings.mercuryPrefix);
  iemsi_.PrepareForCall(entry);
  line_.currentPassword = FieldValue(entry.password);

  WriteLine("Resetting modem...", kHeadingAttribute);
  line_.platform.Events().Delay(1000);
  port.PurgeInput();
  if (!SendModemCommand("", line_.expand(settings.modemReset), "RESET")) return false;
  return SendModemCommand("Initialising modem...", line_.expand(settings.modemInit), "INITIALISATION");
}

bool ModemDialler::SendModemCommand(const std::string& heading, const std::string& command, const char* errorName) {
  if (!heading.empty()) WriteLine(heading, kHeadingAttribute);
  int64_t startMs = line_.NowMs();
  line_.port.SendString(command);
  PauseWithKeys(1000);
  if (!WaitForByte(startMs + kReplyWaitMs, false)) {
    line_.report(ErrorNumber::kNoModemReply, {});
    FailPreparation(true, DialResult::kFailed);
    return false;
  }
  line_.call.modemLine.clear();
  PauseWithKeys(1000);
  uint8_t byte = 0;
  while (line_.call.modemLine.size() < kModemLineLimit && line_.port.ReceiveByte(byte))
    line_.call.modemLine += static_cast<char>(byte);
  WriteReply(TrimmedView(line_.call.modemLine, kLineEnds));
  if (Contains(line_.call.modemLine, line_.settings.modemError)) {
    line_.port.PurgeInput();
    line_.report(ErrorNumber::kModemErrorString, errorName);
    FailPreparation(true, DialResult::kFailed);
    return false;
  }
  return true;
}

bool ModemDialler::SingleTaggedEntry() const {
  const TagSet& tags = call_->tags;
  int tagged = static_cast<int>(std::count(tags.begin(), tags.end(), true));
  // A number dialled by hand has no tag of its own: it counts as the single entry.
  return tagged <= 1;
}

void ModemDialler::DialUntilDone() {
  DirectoryEntry& entry = call_->entry;
  WriteLine("Dialling...", kHeadingAttribute);
  for (;;) {
    switch (DialOnce()) {
      case Attempt::kTimedOut:
        WriteLine("DIALLING TIMED OUT", kHeadingAttribute);
        HangUp(line_);
        PauseWithKeys(1000);
        line_.port.PurgeInput();
        continue;
      case Attempt::kBusy:
        if (SingleTaggedEntry() && !line_.call.autoDialActive) continue;
        return;
      case Attempt::kCarrierLost: continue;
      case Attempt::kNoConnect: line_.report(ErrorNumber::kNoConnectString, {}); continue;
      case Attempt::kConnected: break;
    }
    break;
  }
  const std::string& modemLine = line_.call.modemLine;
  line_.platform.Screen().Fill(1, 1, ScreenBuffer::kColumns, kDialWindowBottom, ' ', kTextAttribute);
  row_ = 1;
  WriteLine(modemLine, kHeadingAttribute);
  if (line_.addScrollBackLine) line_.addScrollBackLine(modemLine);
  // The session plays the connect chime while it serves the line: the board speaks first.
  ++entry.calls;
  Status("CONNECTED TO " + NulsAsBlanks(FieldText(entry.name)) + " " + NulsAsBlanks(FieldText(entry.number)));
  session_.ConnectedSession(modemLine, entry, call_->slot, call_->tags, call_->redialFlag);
  HangUp(line_);
}

ModemDialler::Attempt ModemDialler::DialOnce() {
  const DirectoryEntry& entry = call_->entry;
  Settings& settings = line_.settings;
  if (entry.prefix >= 1 && entry.prefix <= 5) {
    line_.port.SendString(line_.expand(settings.dialPrefix[entry.prefix - 1]) + number_ + "\r");
    WriteLine(MercuryDisplayText(settings.dialPrefix[entry.prefix - 1] + number_, settings.mercuryPrefix),
              ReplyAttribute());
  }
  Status(ConnectingText());
  // The first reply is awaited for at most the dial time, so a silent modem times out.
  call_->attemptStartMs = line_.NowMs();
  call_->dialTime = entry.dialTime;
  if (!WaitForByte(call_->AttemptDeadlineMs(), false)) return Attempt::kTimedOut;
  int64_t replyByMs = PauseForReply(kReplyPauseMs, false);
  if (!ReadReply(call_->AttemptDeadlineMs(), false, replyByMs)) return Attempt::kTimedOut;
  call_->attemptStartMs = line_.NowMs();
  shownRemaining_ = -1;
  // A modem that does not echo answers BUSY first: that line counts too.
  if (IsBusyResponse(busy_, line_.call.modemLine)) return ShowBusy();
  while (!line_.Carrier()) {
    if (!WaitForByte(call_->AttemptDeadlineMs(), true)) return Attempt::kTimedOut;
    replyByMs = PauseForReply(kReplyPauseMs, true);
    if (!ReadReply(-1, true, replyByMs)) continue;
    if (entry.iemsiPacket != 0) iemsi_.FeedModemLine(line_.call.modemLine);
    if (IsBusyResponse(busy_, line_.call.modemLine)) return ShowBusy();
    WriteLine(line_.call.modemLine, ReplyAttribute());
  }
  return AfterCarrier();
}

ModemDialler::Attempt ModemDialler::ShowBusy() {
  WriteLine(line_.call.modemLine, kHeadingAttribute);
  return Attempt::kBusy;
}

ModemDialler::Attempt ModemDialler::AfterCarrier() {
  std::array<std::string, 11> connects;
  for (size_t i = 0; i < connects.size(); ++i) connects[i] = line_.expand(line_.settings.connectStrings[i]);
  int64_t deadline = call_->AttemptDeadlineMs();
  for (;;) {
    if (!line_.Carrier()) return Attempt::kCarrierLost;
    PollKeys(false);
    const std::string& modemLine = line_.call.modemLine;
    // Compared as the modem ended the line, so that the 300 bit/s string "CONNECT^M" finds
    // a plain CONNECT.
    const std::string endedLine = modemLine + '\r';
    if (std::any_of(connects.begin(), connects.end(), [&](const std::string& c) { return Contains(endedLine, c); }))
      return Attempt::kConnected;
    if (line_.NowMs() >= deadline || !WaitForByte(deadline, false)) return Attempt::kNoConnect;
    int64_t replyByMs = PauseForReply(kReplyPauseMs, false);
    if (ReadReply(deadline, false, replyByMs)) WriteLine(modemLine, ReplyAttribute());
  }
}

// The modem's line is awaited for as long as the attempt lasts, with the keys watched;
// during the countdown Up and Down still move its end. With the carrier up, a reply
// whose CR has not come yet is waited for until lineEndByMs.
bool ModemDialler::ReadReply(int64_t deadlineMs, bool countdown, int64_t lineEndByMs) {
  if (!line_.Carrier()) lineEndByMs = -1;
  return ReadModemLine(
      line_, line_.call.modemLine, countdown ? -1 : deadlineMs,
      [this, countdown] {
        PollKeys(countdown);
        if (!countdown) return false;
        ShowCountdown();
        return line_.NowMs() >= call_->AttemptDeadlineMs();
      },
      lineEndByMs);
}

// ---------------------------------------------------------------------------------------
// Waiting with the keys watched

void ModemDialler::PauseWithKeys(int ms, bool countdown) {
  for (int step = 0; step < 4; ++step) {
    line_.platform.Events().Delay(ms / 4);
    PollKeys(countdown);
    if (countdown) ShowCountdown();
  }
}

int64_t ModemDialler::PauseForReply(int ms, bool countdown) {
  EventLoop& events = line_.platform.Events();
  const int64_t startMs = line_.NowMs();
  const int64_t endMs = startMs + ms;
  // The keys are looked at whenever the wait wakes (a key ends a wait), and at least
  // after each quarter of it.
  for (int step = 1; step <= 4 && !line_.Carrier(); ++step) {
    const int64_t stepEndMs = startMs + step * (ms / 4);
    for (int64_t now = line_.NowMs(); now < stepEndMs && !line_.Carrier(); now = line_.NowMs()) {
      events.WaitForEvent(static_cast<int>(stepEndMs - now));
      PollKeys(countdown);
      if (countdown) ShowCountdown();
    }
  }
  return endMs;
}

bool ModemDialler::WaitForByte(int64_t deadlineMs, bool countdown) {
  EventLoop& events = line_.platform.Events();
  for (;;) {
    PollKeys(countdown);
    if (countdown) ShowCountdown();
    if (line_.port.ByteAvailable()) return true;
    int64_t now = line_.NowMs();
    if (countdown) deadlineMs = call_->AttemptDeadlineMs();
    if (now >= deadlineMs) return false;
    // Wake at least each second for the countdown.
    int64_t toSecond = 1000 - (now - call_->attemptStartMs) % 1000;
    events.WaitForEvent(static_cast<int>(std::min(deadlineMs - now, countdown ? toSecond : 1000)));
  }
}

void ModemDialler::PollKeys(bool countdown) {
  line_.platform.Events().LeaveIfTerminationRequested();
  KeyReader& keys = line_.keys;
  if (!keys.KeyAvailable()) return;
  int key = keys.ReadKey();
  key = UpperAsciiKey(key);
  keys.FlushKeyboard();
  if (countdown && key == keys::kUp) {
    call_->dialTime = std::min(call_->dialTime + 5, 255);
  } else if (countdown && key == keys::kDown) {
    call_->dialTime = std::max(call_->dialTime - 5, 0);
  } else if (key == keys::kSpace || key == keys::kEscape) {
    HangUp(line_);
    if (key == keys::kEscape) {
      call_->EndQueue();
      if (line_.call.autoDialActive) line_.call.dialResult = DialResult::kFailed;
    }
    throw Abandoned{};
  }
}

void ModemDialler::ShowCountdown() {
  int64_t elapsed = (line_.NowMs() - call_->attemptStartMs) / 1000;
  int remaining = static_cast<int>(std::max<int64_t>(0, call_->dialTime - elapsed));
  if (remaining == shownRemaining_) return;
  shownRemaining_ = remaining;
  Status(ConnectingText() + " " + std::to_string(remaining) + " secs \x18\x19");
}

// ---------------------------------------------------------------------------------------
// The dialler's window

void ModemDialler::StartScreen() {
  ScreenBuffer& screen = line_.platform.Screen();
  screen.ResetWindow();
  screen.Fill(1, 1, ScreenBuffer::kColumns, kDialWindowBottom, ' ', MakeAttribute(kWhite, kBlack));
  screen.WriteCentred(1, kProductTitle, line_.settings.colours.Header());
  row_ = 4;
}

void ModemDialler::WriteLine(std::string_view text, uint8_t attribute) {
  ScreenBuffer& screen = line_.platform.Screen();
  if (row_ > kDialWindowBottom) {
    screen.ScrollUp(Window{1, 1, ScreenBuffer::kColumns, kDialWindowBottom}, 1, kTextAttribute);
    row_ = kDialWindowBottom;
  }
  screen.WriteText(1, row_, text.substr(0, ScreenBuffer::kColumns), attribute);
  ++row_;
  screen.SetCursor(1, std::min(row_, kDialWindowBottom));
}

// A reply of several lines (the echoed command, then the result) is shown line by line.
void ModemDialler::WriteReply(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) WriteLine(text.substr(start, end - start), ReplyAttribute());
    start = end + 1;
  }
}

void ModemDialler::Status(std::string_view text) {
  std::string bar = " " + std::string(text);
  bar.resize(ScreenBuffer::kColumns, ' ');
  line_.platform.Screen().WriteText(1, ScreenBuffer::kRows, bar, line_.settings.colours.Bar());
}

uint8_t ModemDialler::ReplyAttribute() const {
  return call_ && call_->entry.terminal == 2 ? MakeAttribute(kCyan, kBlack) : kTextAttribute;
}

std::string ModemDialler::ConnectingText() const {
  const DirectoryEntry& entry = call_->entry;
  return "Connecting To " + NulsAsBlanks(FieldText(entry.name)) + " " + NulsAsBlanks(FieldText(entry.number));
}

void ReopenCallPort(LineServices& line) {
  const DirectoryEntry& call = line.call.currentCall;
  const int port = line.settings.portNumber;
  if (!line.port.OpenPortWithFifo(port, line.port.CurrentSpeed(), call.parity ? call.parity : 'N',
                                  call.dataBits ? call.dataBits : 8, call.stopBits ? call.stopBits : 1))
    line.report(ErrorNumber::kCannotInitialisePort, std::to_string(port));
}

}  // namespace korvelt
