// The modem dialler's driver: DialEntry runs the dial engine against the port, the
// dialler's window, the keys and the clock, and hands a connected line to the session.
#include "serial/dialler.h"

#include <algorithm>

#include "platform/screen_buffer.h"
#include "platform/text.h"
#include "serial/line_control.h"
#include "serial/modem_replies.h"

namespace korvelt {

namespace {

constexpr uint8_t kTextAttribute = MakeAttribute(kLightGrey, kBlack);
constexpr int kDialWindowBottom = ScreenBuffer::kRows - 1;
constexpr int kDialWindowTop = 4;
constexpr int kDialPrefixes = 5;
// The entry's terminal whose modem replies are shown in cyan.
constexpr uint8_t kCyanRepliesTerminal = 2;

int TaggedCount(const TagSet& tags) { return static_cast<int>(std::count(tags.begin(), tags.end(), true)); }

}  // namespace

DialPlan MakeDialPlan(const DirectoryEntry& entry, const Settings& settings,
                      const std::function<std::string(std::string_view)>& expand, bool autoDial, bool singleEntry) {
  DialPlan plan;
  plan.name = NulsAsBlanks(FieldText(entry.name));
  plan.shownNumber = NulsAsBlanks(FieldText(entry.number));
  plan.number = NumberToDial(FieldText(entry.number), settings.mercuryPrefix);
  plan.sendsDialCommand = entry.prefix >= 1 && entry.prefix <= kDialPrefixes;
  if (plan.sendsDialCommand) {
    const std::string& prefix = settings.dialPrefix[entry.prefix - 1];
    plan.dialCommand = expand(prefix) + plan.number + "\r";
    plan.shownCommand = MercuryDisplayText(prefix + plan.number, settings.mercuryPrefix);
  }
  plan.dialTime = entry.dialTime;
  plan.cyanReplies = entry.terminal == kCyanRepliesTerminal;
  plan.feedsIemsi = entry.iemsiPacket != 0;
  plan.resetCommand = expand(settings.modemReset);
  plan.initCommand = expand(settings.modemInit);
  plan.modemError = settings.modemError;
  plan.busy = BuildBusyList(settings.busyStrings);
  for (size_t i = 0; i < plan.connects.size(); ++i) plan.connects[i] = expand(settings.connectStrings[i]);
  plan.portText = std::to_string(settings.portNumber);
  plan.autoDial = autoDial;
  plan.singleEntry = singleEntry;
  return plan;
}

DialOutcome ModemDialler::DialEntry(DirectoryEntry& entry, int slot, TagSet& tags) {
  if (&host_.line.call.currentCall != &entry) host_.line.call.currentCall = entry;
  // A number dialled by hand has no tag of its own: it counts as the single entry.
  DialEngine engine(
      MakeDialPlan(entry, host_.line.settings, host_.expand, host_.line.call.autoDialActive, TaggedCount(tags) <= 1));
  const Call call{entry, slot, tags};
  for (;;) {
    engine.Observe(NowMs(), host_.line.Carrier());
    if (std::optional<DialEnd> end = Carry(engine, engine.NextAction(), call)) {
      host_.line.call.modemLine = engine.ModemLine();
      Finish(*end, tags);
      return end->outcome;
    }
  }
}

std::optional<DialEnd> ModemDialler::Carry(DialEngine& engine, const DialAction& action, const Call& call) {
  using Kind = DialAction::Kind;
  switch (action.kind) {
    case Kind::kStartScreen: StartScreen(); break;
    case Kind::kShowLine: WriteLine(action.text, action.attribute); break;
    case Kind::kShowStatus: Status(action.text); break;
    case Kind::kClearWindow: ClearWindow(); break;
    case Kind::kOpenPort: engine.PortChecked(OpenPort(call.entry)); break;
    case Kind::kSend: host_.line.port.SendString(action.text); break;
    case Kind::kPurgeInput: host_.line.port.PurgeInput(); break;
    case Kind::kReport: host_.report(action.error, action.text); break;
    case Kind::kHangUp: HangUp(host_.Control()); break;
    case Kind::kFeedIemsi: iemsi_.FeedModemLine(action.text); break;
    case Kind::kReadByte: ReadByte(engine); break;
    case Kind::kReadKey: ReadKey(engine); break;
    case Kind::kWait: Wait(action); break;
    case Kind::kConnected: engine.SessionEnded(RunSession(action.text, call)); break;
    case Kind::kDone: return action.end;
  }
  return std::nullopt;
}

DialEngine::PortCheck ModemDialler::OpenPort(const DirectoryEntry& entry) {
  SerialPort& port = host_.line.port;
  const int number = host_.line.settings.portNumber;
  port.SetHandshake(static_cast<Handshake>(std::min<uint8_t>(entry.handshake, 2)));
  if (!port.OpenPortWithFifo(number, entry.baud, entry.parity, entry.dataBits, entry.stopBits))
    return DialEngine::PortCheck::kCannotOpen;
  port.PurgeInput();
  if (!port.ModemReady(number)) return DialEngine::PortCheck::kNoModem;
  iemsi_.PrepareForCall(entry);
  host_.currentPassword = FieldValue(entry.password);
  return DialEngine::PortCheck::kOpen;
}

void ModemDialler::ReadByte(DialEngine& engine) {
  uint8_t byte = 0;
  if (host_.line.port.ReceiveByte(byte)) {
    engine.FeedByte(byte);
  } else {
    engine.NoByteWaiting();
  }
}

// One key at a time: whatever else was typed is dropped.
void ModemDialler::ReadKey(DialEngine& engine) {
  host_.line.platform.Events().LeaveIfTerminationRequested();
  KeyReader& keys = host_.keys;
  if (!keys.KeyAvailable()) return engine.NoKeyWaiting();
  int key = keys.ReadKey();
  keys.FlushKeyboard();
  engine.FeedKey(key);
}

void ModemDialler::Wait(const DialAction& wait) {
  const int64_t left = wait.untilMs - NowMs();
  if (left <= 0) return;
  EventLoop& events = host_.line.platform.Events();
  if (wait.endsEarly) {
    events.WaitForEvent(static_cast<int>(left));
  } else {
    events.Delay(static_cast<int>(left));
  }
}

bool ModemDialler::RunSession(const std::string& connectLine, const Call& call) {
  host_.line.call.modemLine = connectLine;
  if (host_.addScrollBackLine) host_.addScrollBackLine(connectLine);
  // The session plays the connect chime while it serves the line: the board speaks first.
  ++call.entry.calls;
  return session_.ConnectedSession(connectLine, call.entry, call.slot, call.tags);
}

void ModemDialler::Finish(const DialEnd& end, TagSet& tags) {
  if (end.endQueue) tags.fill(false);
  if (end.dialResult) host_.line.call.dialResult = *end.dialResult;
}

// ---------------------------------------------------------------------------------------
// The dialler's window

void ModemDialler::StartScreen() {
  ScreenBuffer& screen = host_.line.platform.Screen();
  screen.ResetWindow();
  screen.Fill(1, 1, ScreenBuffer::kColumns, kDialWindowBottom, ' ', MakeAttribute(kWhite, kBlack));
  screen.WriteCentred(1, kProductTitle, host_.line.settings.colours.Header());
  row_ = kDialWindowTop;
}

void ModemDialler::ClearWindow() {
  host_.line.platform.Screen().Fill(1, 1, ScreenBuffer::kColumns, kDialWindowBottom, ' ', kTextAttribute);
  row_ = 1;
}

void ModemDialler::WriteLine(std::string_view text, uint8_t attribute) {
  ScreenBuffer& screen = host_.line.platform.Screen();
  if (row_ > kDialWindowBottom) {
    screen.ScrollUp(Window{1, 1, ScreenBuffer::kColumns, kDialWindowBottom}, 1, kTextAttribute);
    row_ = kDialWindowBottom;
  }
  screen.WriteText(1, row_, text.substr(0, ScreenBuffer::kColumns), attribute);
  ++row_;
  screen.SetCursor(1, std::min(row_, kDialWindowBottom));
}

void ModemDialler::Status(std::string_view text) {
  std::string bar = " ";
  bar.append(text);
  bar.resize(ScreenBuffer::kColumns, ' ');
  host_.line.platform.Screen().WriteText(1, ScreenBuffer::kRows, bar, host_.line.settings.colours.Bar());
}

}  // namespace korvelt
