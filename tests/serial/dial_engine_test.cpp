// The dial engine on a virtual line: tables of what the modem says and what is typed, in
// virtual time, each run again with the modem's bytes split at every point, which must
// not change what the dialler does.
#include "serial/dial_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/key_codes.h"
#include "serial/modem_replies.h"

namespace korvelt {
namespace {

// A burst from the modem afterMs after the command: its text, and whether the carrier
// comes up as it starts.
struct ModemSays {
  std::string text;
  int afterMs = 0;
  bool carrier = false;
};

// Keys typed the first time the window or the status bar shows the text.
struct Cue {
  std::string text;
  int key;
};

// A cut burst due at 100 ms brings its tail at 130 ms. The gap is shorter than the distance
// between bursts in the tables, so a tail does not land behind the burst that follows it.
constexpr int kSplitGapMs = 30;
// Virtual time costs no waiting, so a stuck engine would loop for ever; this bound turns that into
// a test failure.
constexpr int kStepLimit = 2000000;
constexpr int kModemAnswerMs = 100;

// The engine's world: a modem answering its commands, a keyboard, the window and the
// clock, all carried out at once; a wait moves the clock to its end or to the next thing
// that happens.
class VirtualLine {
 public:
  explicit VirtualLine(DialPlan plan) : engine_(std::move(plan)) {}

  // Entry n answers dial command n, counted from 0. A dial past the end gets silence, so an empty
  // table is a modem that does not answer any dial.
  std::vector<std::vector<ModemSays>> dialAnswers;
  // Answers each command that does not start with ATD. BytesSaid calls it again after the run, so
  // it must give the same bursts for the same command.
  std::function<std::vector<ModemSays>(const std::string& command)> commandAnswer = [](const std::string&) {
    return std::vector<ModemSays>{{"\r\nOK\r\n", kModemAnswerMs}};
  };
  std::vector<Cue> cues;
  DialEngine::PortCheck portCheck = DialEngine::PortCheck::kOpen;
  bool sessionDialAgain = false;
  // The modem byte, counted over all it says, before which its burst is cut in two
  // (-1: none).
  int splitAt = -1;

  // What was done that can be seen, one line each.
  std::vector<std::string> trace;
  std::vector<std::string> sent;
  std::vector<int> errors;
  std::string connectLine;
  int dialCommands = 0;
  int hangUps = 0;
  // Virtual times of the first status with a seconds count and of the first time-out line, -1
  // until seen. Later attempts in the same run do not move them.
  int64_t countdownStartMs = -1, timedOutAtMs = -1;

  // The order within a step matters: Deliver may raise the carrier and fill the input, Observe
  // then tells the engine the time and the carrier, and the action is asked for after that, so it
  // rests on the same moment.
  DialEnd Run() {
    for (int step = 0; step < kStepLimit; ++step) {
      Deliver();
      engine_.Observe(now_, carrier_);
      DialAction action = engine_.NextAction();
      if (action.kind == DialAction::Kind::kDone) {
        trace.push_back("done");
        return action.end;
      }
      Carry(action);
    }
    std::string last;
    for (size_t i = trace.size() > 8 ? trace.size() - 8 : 0; i < trace.size(); ++i) last += trace[i] + " | ";
    ADD_FAILURE() << "the engine never ended; last: " << last;
    return {};
  }

 private:
  struct Arrival {
    int64_t atMs;
    std::string bytes;
    bool carrier;
  };

  // Each action is carried out before the engine is asked for another, and results go straight
  // back through its own calls. Only kWait moves the clock.
  void Carry(const DialAction& action) {
    using Kind = DialAction::Kind;
    switch (action.kind) {
      case Kind::kStartScreen: trace.push_back("screen"); break;
      case Kind::kClearWindow: trace.push_back("clear"); break;
      case Kind::kShowLine: Show("line " + action.text); break;
      case Kind::kShowStatus: Show("status " + action.text); break;
      case Kind::kOpenPort: engine_.PortChecked(portCheck); break;
      case Kind::kSend: Answer(action.text); break;
      case Kind::kPurgeInput: waiting_.clear(); break;
      case Kind::kReport:
        errors.push_back(NumberOf(action.error));
        trace.push_back("error " + std::to_string(NumberOf(action.error)) + " " + action.text);
        break;
      // The pending arrivals belong to the call being ended, so they are dropped; otherwise a late
      // reply could be read as the answer to the next dial.
      case Kind::kHangUp:
        ++hangUps;
        carrier_ = false;
        arrivals_.clear();
        trace.push_back("hang up");
        break;
      case Kind::kFeedIemsi: trace.push_back("iemsi " + action.text); break;
      case Kind::kReadByte: ReadByte(); break;
      case Kind::kReadKey: ReadKey(); break;
      case Kind::kWait: Wait(action); break;
      case Kind::kConnected:
        connectLine = action.text;
        trace.push_back("session " + action.text);
        engine_.SessionEnded(sessionDialAgain);
        break;
      case Kind::kDone: break;
    }
  }

  // A cue's key is queued at the current virtual time, so the engine can read it without the clock
  // moving.
  void Show(std::string shown) {
    if (countdownStartMs < 0 && shown.find(" secs") != std::string::npos) countdownStartMs = now_;
    if (timedOutAtMs < 0 && shown == "line DIALLING TIMED OUT") timedOutAtMs = now_;
    for (Cue& cue : cues) {
      if (cue.text.empty() || shown.find(cue.text) == std::string::npos) continue;
      typed_.push_back(cue.key);
      // The emptied text retires the cue: a redial that shows the same line again does not type
      // the key twice.
      cue.text.clear();
    }
    trace.push_back(std::move(shown));
  }

  void Answer(const std::string& command) {
    sent.push_back(command);
    trace.push_back("send " + command);
    std::vector<ModemSays> says;
    if (command.starts_with("ATD")) {
      if (dialCommands < static_cast<int>(dialAnswers.size())) says = dialAnswers[static_cast<size_t>(dialCommands)];
      ++dialCommands;
    } else {
      says = commandAnswer(command);
    }
    // Each burst's delay counts from the sending of the command, not from the burst before it.
    for (const ModemSays& burst : says) Schedule(now_ + burst.afterMs, burst.text, burst.carrier);
  }

  // Splitting counts bytes over the whole run. With two 6-byte OK replies, splitAt 4 cuts the
  // first into "\r\nOK" and "\r\n", splitAt 8 cuts the second after its first two bytes, and
  // splitAt 6 falls between the two and cuts nothing.
  void Schedule(int64_t atMs, const std::string& text, bool carrier) {
    const int start = bytesSaid_;
    bytesSaid_ += static_cast<int>(text.size());
    if (splitAt > start && splitAt < bytesSaid_) {
      const size_t cut = static_cast<size_t>(splitAt - start);
      arrivals_.push_back({atMs, text.substr(0, cut), carrier});
      arrivals_.push_back({atMs + kSplitGapMs, text.substr(cut), false});
    } else {
      arrivals_.push_back({atMs, text, carrier});
    }
    // Deliver and Wait look at the front alone, so the list must stay in time order; the stable
    // sort keeps bursts due at the same moment in the order they were scheduled.
    std::stable_sort(arrivals_.begin(), arrivals_.end(),
                     [](const Arrival& a, const Arrival& b) { return a.atMs < b.atMs; });
  }

  void Deliver() {
    while (!arrivals_.empty() && arrivals_.front().atMs <= now_) {
      waiting_ += arrivals_.front().bytes;
      if (arrivals_.front().carrier) carrier_ = true;
      arrivals_.erase(arrivals_.begin());
    }
  }

  void ReadByte() {
    if (waiting_.empty()) return engine_.NoByteWaiting();
    uint8_t byte = static_cast<uint8_t>(waiting_.front());
    waiting_.erase(0, 1);
    engine_.FeedByte(byte);
  }

  void ReadKey() {
    if (typed_.empty()) return engine_.NoKeyWaiting();
    int key = typed_.front();
    // Keys beyond the first are dropped, so two cues fired by the same line type one key.
    typed_.clear();
    engine_.FeedKey(key);
  }

  void Wait(const DialAction& wait) {
    int64_t until = wait.untilMs;
    if (wait.endsEarly) {
      // A key waiting ends it at once; bytes end it as they come, not while they wait.
      if (!typed_.empty()) return;
      // The wait stops at the next arrival so that Deliver hands it over at its own time. At 0 ms,
      // a wait until 1000 with a burst due at 900 ends at 900.
      if (!arrivals_.empty()) until = std::min(until, arrivals_.front().atMs);
    }
    // An end that has already passed leaves the clock where it is; time does not run backwards.
    now_ = std::max(now_, until);
  }

  DialEngine engine_;
  int64_t now_ = 0;
  bool carrier_ = false;
  std::vector<Arrival> arrivals_;
  std::string waiting_;
  std::vector<int> typed_;
  int bytesSaid_ = 0;
};

DialPlan SunsetPlan() {
  Settings settings;
  ApplyDefaults(settings, "/tmp");
  DialPlan plan;
  plan.name = "Sunset BBS";
  plan.shownNumber = "5551234";
  plan.number = "5551234";
  plan.sendsDialCommand = true;
  plan.dialCommand = "ATDT5551234\r";
  plan.shownCommand = "ATDT5551234";
  plan.dialTime = 30;
  plan.resetCommand = "ATZ\r";
  plan.initCommand = "AT S0=0\r";
  plan.busy = BuildBusyList(settings.busyStrings);
  plan.connects = settings.connectStrings;
  // The carriage return keeps this string from being found inside "CONNECT 2400", so that line is
  // left to the other connect strings.
  plan.connects[0] = "CONNECT\r";
  plan.portText = "1";
  return plan;
}

const std::vector<ModemSays> kConnects2400 = {{"", 900, true}, {"\r\nCONNECT 2400\r\n", 1000}};
// The modem echoes the command as typed.
const std::vector<ModemSays> kEchoOnly = {{"ATDT5551234\r", kModemAnswerMs}};

using Ending = DialOutcome::Ending;

struct DialCase {
  const char* name;
  std::vector<std::vector<ModemSays>> dials;
  std::vector<Cue> cues;
  std::function<void(DialPlan&, VirtualLine&)> arrange;
  DialEnd end;
  int dialCommands;
  std::vector<int> errors;
  std::string connectLine;
  // When the attempt timed out, from the first countdown status (-1: not looked at).
  int64_t timedOutAfterMs = -1;
};

void NoArrangement(DialPlan&, VirtualLine&) {}

// The first case must stay the plain connection, because the sequence test takes front(). An
// expected end without a DialResult means that the auto dialler's result is left alone.
std::vector<DialCase> Cases() {
  const DialEnd connected{{Ending::kSessionRan, false}, false, std::nullopt};
  const DialEnd abandoned{{Ending::kAbandoned, false}, true, std::nullopt};
  return {
      {"OK to both commands, then CONNECT 2400", {kConnects2400}, {}, NoArrangement, connected, 1, {}, "CONNECT 2400"},
      {"BUSY with other entries queued hands back",
       {{{"\r\nBUSY\r\n", 500}}},
       {},
       [](DialPlan& plan, VirtualLine&) { plan.singleEntry = false; },
       {{Ending::kBusy, true}, false, std::nullopt},
       1,
       {},
       ""},
      {"BUSY for the only entry dials it again",
       {{{"\r\nBUSY\r\n", 500}}, kConnects2400},
       {},
       NoArrangement,
       connected,
       2,
       {},
       "CONNECT 2400"},
      {"BUSY while the auto dialler runs hands back",
       {{{"\r\nBUSY\r\n", 500}}},
       {},
       [](DialPlan& plan, VirtualLine&) { plan.autoDial = true; },
       {{Ending::kBusy, true}, false, std::nullopt},
       1,
       {},
       ""},
      {"NO CARRIER during the countdown is busy",
       {{{"ATDT5551234\r", kModemAnswerMs}, {"\r\nNO CARRIER\r\n", 5000}}, kConnects2400},
       {},
       NoArrangement,
       connected,
       2,
       {},
       "CONNECT 2400"},
      {"a silent modem times out and hangs up; ESC then ends",
       {},
       {{"DIALLING TIMED OUT", keys::kEscape}},
       [](DialPlan& plan, VirtualLine&) { plan.autoDial = true; },
       {{Ending::kAbandoned, false}, true, DialResult::kFailed},
       1,
       {},
       ""},
      {"the echo starts the countdown; it runs out",
       {kEchoOnly},
       {{"DIALLING TIMED OUT", keys::kEscape}},
       NoArrangement,
       abandoned,
       1,
       {},
       "",
       30000},
      {"ESC in the countdown", {kEchoOnly}, {{" 25 secs", keys::kEscape}}, NoArrangement, abandoned, 1, {}, ""},
      {"SPACE in the countdown keeps the entry",
       {kEchoOnly},
       {{" 25 secs", keys::kSpace}},
       NoArrangement,
       {{Ending::kSkipped, true}, false, std::nullopt},
       1,
       {},
       ""},
      {"Up adds five seconds",
       {kEchoOnly},
       {{" 28 secs", keys::kUp}, {"DIALLING TIMED OUT", keys::kEscape}},
       NoArrangement,
       abandoned,
       1,
       {},
       "",
       35000},
      {"Down takes five away",
       {kEchoOnly},
       {{" 28 secs", keys::kDown}, {"DIALLING TIMED OUT", keys::kEscape}},
       NoArrangement,
       abandoned,
       1,
       {},
       "",
       25000},
      {"Up stops at 255 seconds",
       {kEchoOnly},
       {{" 253 secs", keys::kUp}, {"DIALLING TIMED OUT", keys::kEscape}},
       [](DialPlan& plan, VirtualLine&) { plan.dialTime = 254; },
       abandoned,
       1,
       {},
       "",
       255000},
      {"the modem does not answer the reset",
       {},
       {},
       [](DialPlan& plan, VirtualLine& line) {
         // With the auto dialler on, the failed reset must also leave a result, kFailed; without
         // it the next case expects none.
         plan.autoDial = true;
         line.commandAnswer = [](const std::string&) { return std::vector<ModemSays>{}; };
       },
       {{Ending::kFailed, false}, true, DialResult::kFailed},
       0,
       {32},
       ""},
      {"the modem answers the reset but not the initialisation",
       {},
       {},
       [](DialPlan&, VirtualLine& line) {
         line.commandAnswer = [](const std::string& command) {
           if (!command.starts_with("ATZ")) return std::vector<ModemSays>{};
           return std::vector<ModemSays>{{"\r\nOK\r\n", kModemAnswerMs}};
         };
       },
       {{Ending::kFailed, false}, true, std::nullopt},
       0,
       {32},
       ""},
      {"the initialisation gets the error string",
       {},
       {},
       [](DialPlan& plan, VirtualLine& line) {
         // With an error string set, an ERROR reply is told from silence: 33 instead of 32.
         plan.modemError = "ERROR";
         line.commandAnswer = [](const std::string& command) {
           return std::vector<ModemSays>{{command.starts_with("ATZ") ? "\r\nOK\r\n" : "\r\nERROR\r\n", 200}};
         };
       },
       {{Ending::kFailed, false}, true, std::nullopt},
       0,
       {33},
       ""},
      {"the port will not open",
       {},
       {},
       [](DialPlan& plan, VirtualLine& line) {
         plan.autoDial = true;
         line.portCheck = DialEngine::PortCheck::kCannotOpen;
       },
       {{Ending::kFailed, false}, true, DialResult::kNone},
       0,
       {17},
       ""},
      {"no modem on the port leaves the auto dialler's result alone",
       {},
       {},
       [](DialPlan& plan, VirtualLine& line) {
         // The auto dialler is on here so that the empty result says something: the cases without
         // it expect none in any event.
         plan.autoDial = true;
         line.portCheck = DialEngine::PortCheck::kNoModem;
       },
       {{Ending::kFailed, false}, true, std::nullopt},
       0,
       {10},
       ""},
      {"a carrier without a connect line dials again",
       {{{"", 500, true}, {"\r\nCARRIER 2400\r\n", 600}}, kConnects2400},
       {},
       [](DialPlan& plan, VirtualLine&) { plan.dialTime = 10; },
       connected,
       2,
       {4},
       "CONNECT 2400"},
      {"the session asks for the entry again",
       {kConnects2400},
       {},
       [](DialPlan&, VirtualLine& line) { line.sessionDialAgain = true; },
       {{Ending::kSessionRan, true}, false, std::nullopt},
       1,
       {},
       "CONNECT 2400"},
  };
}

struct CaseRun {
  DialEnd end;
  VirtualLine line;
};

CaseRun RunCase(const DialCase& c, int splitAt) {
  DialPlan plan = SunsetPlan();
  // A line takes its plan when it is built, but arrange needs a line to work on. So a scratch line
  // receives the arrangement, and the line that runs is built from the finished plan.
  VirtualLine arranged(plan);
  c.arrange(plan, arranged);
  CaseRun run{{}, VirtualLine(plan)};
  // A case that sets another member of the line needs a further copy here, or its setting is lost.
  run.line.commandAnswer = arranged.commandAnswer;
  run.line.portCheck = arranged.portCheck;
  run.line.sessionDialAgain = arranged.sessionDialAgain;
  run.line.dialAnswers = c.dials;
  run.line.cues = c.cues;
  run.line.splitAt = splitAt;
  run.end = run.line.Run();
  return run;
}

// Recomputes the total from what was sent. For the first case that is 6 + 6 bytes of OK replies
// and 16 of the connect burst, 28 in all, so the splits run from 1 to 27.
int BytesSaid(const VirtualLine& line) {
  // Every byte the modem says in a run: its OK replies and its answers to the dials.
  int total = 0;
  for (const std::string& command : line.sent) {
    if (command.starts_with("ATD")) continue;
    for (const ModemSays& burst : line.commandAnswer(command)) total += static_cast<int>(burst.text.size());
  }
  for (int i = 0; i < line.dialCommands && i < static_cast<int>(line.dialAnswers.size()); ++i)
    for (const ModemSays& burst : line.dialAnswers[static_cast<size_t>(i)])
      total += static_cast<int>(burst.text.size());
  return total;
}

TEST(DialEngineCases, EndAsTheModemAndTheKeysSayHoweverTheBytesAreSplit) {
  for (const DialCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The uncut run is checked against the table first; the cut runs are then compared with it, so
    // a mismatch there points to the splitting alone.
    CaseRun whole = RunCase(c, -1);
    EXPECT_EQ(whole.end, c.end);
    EXPECT_EQ(whole.line.dialCommands, c.dialCommands);
    EXPECT_EQ(whole.line.errors, c.errors);
    EXPECT_EQ(whole.line.connectLine, c.connectLine);
    if (!c.connectLine.empty()) {
      EXPECT_EQ(DeduceConnectSpeed(c.connectLine, SunsetPlan().connects), 2400);
    }
    if (c.timedOutAfterMs >= 0) {
      ASSERT_GE(whole.line.countdownStartMs, 0);
      const int64_t took = whole.line.timedOutAtMs - whole.line.countdownStartMs;
      EXPECT_GE(took, c.timedOutAfterMs);
      // The time-out may come up to a second late: 30000 accepts 30000 to 30999 ms.
      EXPECT_LT(took, c.timedOutAfterMs + 1000);
    }
    const int bytes = BytesSaid(whole.line);
    for (int split = 1; split < bytes; ++split) {
      CaseRun cut = RunCase(c, split);
      EXPECT_EQ(cut.end, whole.end) << "split at " << split;
      // The trace holds no clock times, so the 30 ms delay of a tail shows up here when it changes
      // what is sent, shown or reported.
      EXPECT_EQ(cut.line.trace, whole.line.trace) << "split at " << split;
    }
  }
}

// The sequence on the window and the line, from the port's opening to the session.
TEST(DialEngineCases, ResetsInitialisesDialsAndHandsOverInThatOrder) {
  CaseRun run = RunCase(Cases().front(), -1);
  const std::vector<std::string> expected = {
      "screen",
      "status Initialising serial port...",
      "line Resetting modem...",
      "send ATZ\r",
      "line OK",
      "line Initialising modem...",
      "send AT S0=0\r",
      "line OK",
      "line Dialling...",
      "send ATDT5551234\r",
      "line ATDT5551234",
      "status Connecting To Sunset BBS 5551234",
      "clear",
      "line CONNECT 2400",
      "status CONNECTED TO Sunset BBS 5551234",
      "session CONNECT 2400",
      "hang up",
      "done",
  };
  EXPECT_EQ(run.line.trace, expected);
}

TEST(DialEngineCases, RepliesDuringTheCountdownGoToTheIemsiNegotiation) {
  // The end is left empty because this test does not look at it; ESC on the shown EMSI line is
  // there to stop the run.
  DialCase c{"replies fed",
             {{{"ATDT5551234\r", kModemAnswerMs}, {"\r\nRINGING 1\r\n", 3000}, {"\r\nEMSI_REQA77E\r\n", 6000}}},
             {{"EMSI_REQ", keys::kEscape}},
             [](DialPlan& plan, VirtualLine&) {
               plan.feedsIemsi = true;
               // The list is cut to BUSY so that RINGING 1 is not taken for a busy reply, which
               // would end the attempt before the EMSI line at 6000 ms.
               plan.busy = BuildBusyList("BUSY");
             },
             {},
             1,
             {},
             ""};
  CaseRun run = RunCase(c, -1);
  // The reply must reach both the negotiation and the window, stripped of its line ends.
  EXPECT_NE(std::find(run.line.trace.begin(), run.line.trace.end(), "iemsi RINGING 1"), run.line.trace.end());
  EXPECT_NE(std::find(run.line.trace.begin(), run.line.trace.end(), "line RINGING 1"), run.line.trace.end());
  EXPECT_NE(std::find(run.line.trace.begin(), run.line.trace.end(), "iemsi EMSI_REQA77E"), run.line.trace.end());
}

}  // namespace
}  // namespace korvelt
