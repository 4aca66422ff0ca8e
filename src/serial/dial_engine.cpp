// The dialling sequence with no I/O of its own: the modem's reset and initialisation, the
// dial command, the wait for a reply, the countdown, the wait for the connect line after
// the carrier, and the busy, timed-out and connected ends.
#include "serial/dial_engine.h"

#include <algorithm>
#include <utility>

#include "platform/key_codes.h"
#include "platform/screen_buffer.h"
#include "platform/text.h"

namespace korvelt {

namespace {

constexpr uint8_t kHeadingAttribute = MakeAttribute(kWhite, kBlack);
constexpr uint8_t kTextAttribute = MakeAttribute(kLightGrey, kBlack);
constexpr uint8_t kCyanAttribute = MakeAttribute(kCyan, kBlack);
constexpr int kReplyWaitMs = 5000;
// The modem is given this long after a command before its reply is looked for, and again
// before the reply is read.
constexpr int kCommandPauseMs = 1000;
// The modem is given this long after being opened before it is reset.
constexpr int kSettleMs = 1000;
// A response is given this long to arrive whole before it is read.
constexpr int kReplyPauseMs = 2000;
constexpr int kPauseSteps = 4;
// A wait wakes at least this often, so that keys and the countdown are looked at.
constexpr int kWakeMs = 1000;

DialAction ActionOf(DialAction::Kind kind, std::string text = {}) {
  DialAction action;
  action.kind = kind;
  action.text = std::move(text);
  return action;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Answers

void DialEngine::PortChecked(PortCheck check) {
  if (question_ != Question::kPort) return;
  port_ = check;
  question_ = Question::kNone;
}

void DialEngine::FeedByte(uint8_t byte) {
  if (question_ != Question::kByte) return;
  byte_ = byte;
  question_ = Question::kNone;
}

void DialEngine::NoByteWaiting() {
  if (question_ != Question::kByte) return;
  noByte_ = true;
  question_ = Question::kNone;
}

void DialEngine::FeedKey(int key) {
  if (question_ != Question::kKey) return;
  key_ = key;
  keyAnswered_ = true;
  question_ = Question::kNone;
}

void DialEngine::NoKeyWaiting() {
  if (question_ != Question::kKey) return;
  keyAnswered_ = true;
  question_ = Question::kNone;
}

void DialEngine::SessionEnded(bool dialAgain) {
  if (question_ != Question::kSession) return;
  sessionDialAgain_ = dialAgain;
  question_ = Question::kNone;
}

DialAction DialEngine::NextAction() {
  if (actions_.empty() && question_ == Question::kNone) Run();
  if (!actions_.empty()) {
    DialAction action = std::move(actions_.front());
    actions_.pop_front();
    return action;
  }
  if (question_ == Question::kSession) return ActionOf(questionKind_, modemLine_);
  if (question_ != Question::kNone) return ActionOf(questionKind_);
  // Nothing is left to do once the end has been handed out.
  return ActionOf(DialAction::Kind::kDone);
}

void DialEngine::Ask(Question question, DialAction::Kind kind) {
  question_ = question;
  questionKind_ = kind;
}

// ---------------------------------------------------------------------------------------
// The sequence

void DialEngine::Run() {
  while (actions_.empty() && question_ == Question::kNone && state_ != State::kDone) {
    if (op_.op != Op::kNone && !RunOp()) continue;
    if (state_ != State::kDone) StepState();
  }
}

void DialEngine::Enter(State state) {
  state_ = state;
  step_ = 0;
}

void DialEngine::StepState() {
  switch (state_) {
    case State::kOpenPort: OpenPortStep(); break;
    case State::kReset:
    case State::kInitialise: ModemCommandStep(); break;
    case State::kDial: DialStep(); break;
    case State::kWaitForReply: WaitForReplyStep(); break;
    case State::kCountdown: CountdownStep(); break;
    case State::kAfterCarrier: AfterCarrierStep(); break;
    case State::kBusy: BusyStep(); break;
    case State::kTimedOut: TimedOutStep(); break;
    case State::kConnected: ConnectedStep(); break;
    case State::kDone: break;
  }
}

void DialEngine::OpenPortStep() {
  switch (step_) {
    case 0:
      Queue(ActionOf(DialAction::Kind::kStartScreen));
      Status("Initialising serial port...");
      Ask(Question::kPort, DialAction::Kind::kOpenPort);
      step_ = 1;
      return;
    case 1:
      if (port_ == PortCheck::kCannotOpen) {
        Report(ErrorNumber::kCannotInitialisePort, plan_.portText);
        return Fail(DialResult::kNone);
      }
      if (port_ == PortCheck::kNoModem) {
        Report(ErrorNumber::kNoModem, plan_.portText);
        return Fail(std::nullopt);
      }
      ShowLine("Resetting modem...", kHeadingAttribute);
      StartPause(kSettleMs, false);
      step_ = 2;
      return;
    default: Purge(); Enter(State::kReset);
  }
}

// The reset or the initialisation: the command, a pause, the first byte of the reply
// awaited, another pause, and then all the modem has said is read and shown.
void DialEngine::ModemCommandStep() {
  const bool reset = state_ == State::kReset;
  switch (step_) {
    case 0:
      if (!reset) ShowLine("Initialising modem...", kHeadingAttribute);
      commandStartMs_ = nowMs_;
      Send(reset ? plan_.resetCommand : plan_.initCommand);
      StartPause(kCommandPauseMs, true);
      step_ = 1;
      return;
    case 1:
      StartWaitForByte(commandStartMs_ + kReplyWaitMs, false);
      step_ = 2;
      return;
    case 2:
      if (!op_.result) {
        Report(ErrorNumber::kNoModemReply, {});
        return Fail(DialResult::kFailed);
      }
      modemLine_.clear();
      StartPause(kCommandPauseMs, true);
      step_ = 3;
      return;
    default: break;
  }
  while (modemLine_.size() < kModemLineLimit) {
    Answer waiting = ByteWaiting();
    if (waiting == Answer::kAsked) return;
    if (waiting == Answer::kNo) break;
    modemLine_ += static_cast<char>(TakeByte());
  }
  ShowReply(TrimmedView(modemLine_, kLineEnds));
  if (ContainsModemString(modemLine_, plan_.modemError)) {
    Purge();
    Report(ErrorNumber::kModemErrorString, reset ? "RESET" : "INITIALISATION");
    return Fail(DialResult::kFailed);
  }
  if (reset) return Enter(State::kInitialise);
  ShowLine("Dialling...", kHeadingAttribute);
  Enter(State::kDial);
}

void DialEngine::DialStep() {
  if (plan_.sendsDialCommand) {
    Send(plan_.dialCommand);
    ShowLine(plan_.shownCommand, ReplyAttribute());
  }
  Status(ConnectingText());
  // The first reply is awaited for at most the dial time, so a silent modem times out.
  attemptStartMs_ = nowMs_;
  dialTime_ = plan_.dialTime;
  Enter(State::kWaitForReply);
}

void DialEngine::WaitForReplyStep() {
  switch (step_) {
    case 0:
      StartWaitForByte(AttemptDeadlineMs(), false);
      step_ = 1;
      return;
    case 1:
      if (!op_.result) return Enter(State::kTimedOut);
      StartReplyPause(kReplyPauseMs, false);
      step_ = 2;
      return;
    case 2:
      StartReadLine(AttemptDeadlineMs(), false, op_.endMs);
      step_ = 3;
      return;
    default:
      if (!op_.result) return Enter(State::kTimedOut);
      attemptStartMs_ = nowMs_;
      shownRemaining_ = -1;
      // A modem that does not echo answers BUSY first: that line counts too.
      Enter(IsBusyResponse(plan_.busy, modemLine_) ? State::kBusy : State::kCountdown);
  }
}

void DialEngine::CountdownStep() {
  switch (step_) {
    case 0:
      if (carrier_) return Enter(State::kAfterCarrier);
      StartWaitForByte(AttemptDeadlineMs(), true);
      step_ = 1;
      return;
    case 1:
      if (!op_.result) return Enter(State::kTimedOut);
      StartReplyPause(kReplyPauseMs, true);
      step_ = 2;
      return;
    case 2:
      StartReadLine(-1, true, op_.endMs);
      step_ = 3;
      return;
    default:
      step_ = 0;
      if (!op_.result) return;
      if (plan_.feedsIemsi) Queue(ActionOf(DialAction::Kind::kFeedIemsi, modemLine_));
      if (IsBusyResponse(plan_.busy, modemLine_)) return Enter(State::kBusy);
      ShowLine(modemLine_, ReplyAttribute());
  }
}

// With the carrier up, replies are read until one holds a connect string, for what is left
// of the attempt; a carrier that drops dials again.
void DialEngine::AfterCarrierStep() {
  switch (step_) {
    case 0:
      afterCarrierDeadlineMs_ = AttemptDeadlineMs();
      step_ = 1;
      return;
    case 1:
      if (!carrier_) return Enter(State::kDial);
      step_ = 2;
      return;
    case 2:
      if (!KeysPolled(false)) return;
      if (ConnectStringSeen()) return Enter(State::kConnected);
      if (nowMs_ >= afterCarrierDeadlineMs_) break;
      StartWaitForByte(afterCarrierDeadlineMs_, false);
      step_ = 3;
      return;
    case 3:
      if (!op_.result) break;
      StartReplyPause(kReplyPauseMs, false);
      step_ = 4;
      return;
    case 4:
      StartReadLine(afterCarrierDeadlineMs_, false, op_.endMs);
      step_ = 5;
      return;
    default:
      if (op_.result) ShowLine(modemLine_, ReplyAttribute());
      step_ = 1;
      return;
  }
  Report(ErrorNumber::kNoConnectString, {});
  Enter(State::kDial);
}

bool DialEngine::ConnectStringSeen() const {
  // Compared as the modem ended the line, so that the 300 bit/s string "CONNECT^M" finds
  // a plain CONNECT.
  const std::string endedLine = modemLine_ + '\r';
  return std::any_of(plan_.connects.begin(), plan_.connects.end(),
                     [&](const std::string& c) { return ContainsModemString(endedLine, c); });
}

void DialEngine::BusyStep() {
  ShowLine(modemLine_, kHeadingAttribute);
  if (plan_.singleEntry && !plan_.autoDial) return Enter(State::kDial);
  Finish(DialOutcome::Ending::kBusy, true, false, std::nullopt);
}

void DialEngine::TimedOutStep() {
  if (step_ == 0) {
    ShowLine("DIALLING TIMED OUT", kHeadingAttribute);
    Queue(ActionOf(DialAction::Kind::kHangUp));
    StartPause(kCommandPauseMs, true);
    step_ = 1;
    return;
  }
  Purge();
  Enter(State::kDial);
}

void DialEngine::ConnectedStep() {
  if (step_ == 0) {
    Queue(ActionOf(DialAction::Kind::kClearWindow));
    ShowLine(modemLine_, kHeadingAttribute);
    Status("CONNECTED TO " + plan_.name + " " + plan_.shownNumber);
    Ask(Question::kSession, DialAction::Kind::kConnected);
    step_ = 1;
    return;
  }
  Queue(ActionOf(DialAction::Kind::kHangUp));
  Finish(DialOutcome::Ending::kSessionRan, sessionDialAgain_, false, std::nullopt);
}

// ---------------------------------------------------------------------------------------
// The waits

void DialEngine::StartPause(int ms, bool withKeys) {
  op_ = OpState{};
  op_.op = withKeys ? Op::kPauseWithKeys : Op::kPause;
  op_.ms = ms;
}

void DialEngine::StartWaitForByte(int64_t deadlineMs, bool countdown) {
  op_ = OpState{};
  op_.op = Op::kWaitForByte;
  op_.deadlineMs = deadlineMs;
  op_.countdown = countdown;
}

void DialEngine::StartReplyPause(int ms, bool countdown) {
  op_ = OpState{};
  op_.op = Op::kReplyPause;
  op_.ms = ms;
  op_.startMs = nowMs_;
  op_.endMs = nowMs_ + ms;
  op_.countdown = countdown;
}

void DialEngine::StartReadLine(int64_t deadlineMs, bool countdown, int64_t lineEndByMs) {
  op_ = OpState{};
  op_.op = Op::kReadLine;
  op_.deadlineMs = deadlineMs;
  op_.lineEndByMs = carrier_ ? lineEndByMs : -1;
  op_.countdown = countdown;
  modemLine_.clear();
}

bool DialEngine::RunOp() {
  switch (op_.op) {
    case Op::kPause: return PauseStep();
    case Op::kPauseWithKeys: return PauseWithKeysStep();
    case Op::kWaitForByte: return WaitForByteStep();
    case Op::kReplyPause: return ReplyPauseStep();
    case Op::kReadLine: return ReadLineStep();
    case Op::kNone: break;
  }
  return true;
}

bool DialEngine::OpDone(bool result) {
  op_.op = Op::kNone;
  op_.result = result;
  return true;
}

bool DialEngine::PauseStep() {
  if (op_.step == 0) {
    QueueWait(nowMs_ + op_.ms, false);
    op_.step = 1;
    return false;
  }
  return OpDone(true);
}

// The pause in four steps, the keys looked at after each.
bool DialEngine::PauseWithKeysStep() {
  if (op_.step == 2 * kPauseSteps) return OpDone(true);
  if (op_.step % 2 == 0) {
    QueueWait(nowMs_ + op_.ms / kPauseSteps, false);
    ++op_.step;
    return false;
  }
  if (!KeysPolled(false)) return false;
  ++op_.step;
  return false;
}

bool DialEngine::WaitForByteStep() {
  if (op_.step == 0) {
    if (!KeysPolled(op_.countdown)) return false;
    if (op_.countdown) ShowCountdown();
    op_.step = 1;
  }
  Answer waiting = ByteWaiting();
  if (waiting == Answer::kAsked) return false;
  if (waiting == Answer::kYes) return OpDone(true);
  // During the countdown Up and Down move the deadline.
  if (op_.countdown) op_.deadlineMs = AttemptDeadlineMs();
  if (nowMs_ >= op_.deadlineMs) return OpDone(false);
  // Wake at least each second for the countdown.
  const int64_t toSecond = kWakeMs - (nowMs_ - attemptStartMs_) % kWakeMs;
  QueueWait(nowMs_ + std::min<int64_t>(op_.deadlineMs - nowMs_, op_.countdown ? toSecond : kWakeMs), true);
  op_.step = 0;
  return false;
}

// Over at its end or as soon as the carrier is up; the keys are looked at whenever the
// wait wakes, and at least after each quarter of it.
bool DialEngine::ReplyPauseStep() {
  if (op_.step == 1) {
    if (!KeysPolled(op_.countdown)) return false;
    if (op_.countdown) ShowCountdown();
    op_.step = 0;
  }
  if (carrier_ || nowMs_ >= op_.endMs) return OpDone(true);
  const int64_t quarter = op_.ms / kPauseSteps;
  const int64_t nextQuarterMs = op_.startMs + quarter * ((nowMs_ - op_.startMs) / quarter + 1);
  QueueWait(std::min(nextQuarterMs, op_.endMs), true);
  op_.step = 1;
  return false;
}

// A modem response: NUL, CR and LF skipped before it, then bytes up to a CR (not kept) or
// until none is waiting, or, with the carrier up, until lineEndByMs. The response is
// awaited until deadlineMs (-1: none), or during the countdown until the attempt is over;
// false when none began.
bool DialEngine::ReadLineStep() {
  enum : uint8_t { kAwaitStart, kStartInterrupted, kInLine, kInLineInterrupted };
  for (;;) {
    switch (op_.step) {
      case kAwaitStart: {
        Answer waiting = ByteWaiting();
        if (waiting == Answer::kAsked) return false;
        if (waiting == Answer::kNo) {
          op_.step = kStartInterrupted;
          continue;
        }
        uint8_t byte = TakeByte();
        if (byte == 0 || byte == '\r' || byte == '\n') continue;
        modemLine_ += static_cast<char>(byte);
        op_.step = kInLine;
        continue;
      }
      case kStartInterrupted: {
        if (!KeysPolled(op_.countdown)) return false;
        if (op_.countdown) {
          ShowCountdown();
          if (nowMs_ >= AttemptDeadlineMs()) return OpDone(false);
        }
        const int64_t left = op_.deadlineMs < 0 ? kWakeMs : op_.deadlineMs - nowMs_;
        if (left <= 0) return OpDone(false);
        QueueWait(nowMs_ + std::min<int64_t>(left, kWakeMs), true);
        op_.step = kAwaitStart;
        return false;
      }
      case kInLine: {
        // A modem that never sends a CR is read in pieces of at most 255 characters.
        if (modemLine_.size() >= kModemLineLimit) return OpDone(true);
        Answer waiting = ByteWaiting();
        if (waiting == Answer::kAsked) return false;
        if (waiting == Answer::kYes) {
          uint8_t byte = TakeByte();
          if (byte == '\r') return OpDone(true);
          modemLine_ += static_cast<char>(byte);
          continue;
        }
        if (op_.lineEndByMs - nowMs_ <= 0) return OpDone(true);
        op_.step = kInLineInterrupted;
        continue;
      }
      default: {
        if (!KeysPolled(op_.countdown)) return false;
        if (op_.countdown) {
          ShowCountdown();
          if (nowMs_ >= AttemptDeadlineMs()) return OpDone(true);
        }
        QueueWait(nowMs_ + std::min<int64_t>(op_.lineEndByMs - nowMs_, kWakeMs), true);
        op_.step = kInLine;
        return false;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Bytes and keys

DialEngine::Answer DialEngine::ByteWaiting() {
  if (byte_) return Answer::kYes;
  if (noByte_) {
    noByte_ = false;
    return Answer::kNo;
  }
  Ask(Question::kByte, DialAction::Kind::kReadByte);
  return Answer::kAsked;
}

uint8_t DialEngine::TakeByte() {
  uint8_t byte = *byte_;
  byte_.reset();
  return byte;
}

bool DialEngine::KeysPolled(bool countdown) {
  if (!keyAnswered_) {
    Ask(Question::kKey, DialAction::Kind::kReadKey);
    return false;
  }
  keyAnswered_ = false;
  std::optional<int> key = std::exchange(key_, std::nullopt);
  return !key || TakeKey(*key, countdown);
}

bool DialEngine::TakeKey(int key, bool countdown) {
  key = UpperAsciiKey(key);
  if (countdown && key == keys::kUp) {
    dialTime_ = std::min(dialTime_ + kDialTimeStep, kMaxDialTime);
  } else if (countdown && key == keys::kDown) {
    dialTime_ = std::max(dialTime_ - kDialTimeStep, 0);
  } else if (key == keys::kSpace || key == keys::kEscape) {
    Queue(ActionOf(DialAction::Kind::kHangUp));
    if (key == keys::kEscape) {
      Finish(DialOutcome::Ending::kAbandoned, false, true,
             plan_.autoDial ? std::optional(DialResult::kFailed) : std::nullopt);
    } else {
      Finish(DialOutcome::Ending::kSkipped, true, false, std::nullopt);
    }
    return false;
  }
  return true;
}

void DialEngine::ShowCountdown() {
  int64_t elapsed = (nowMs_ - attemptStartMs_) / 1000;
  int remaining = static_cast<int>(std::max<int64_t>(0, dialTime_ - elapsed));
  if (remaining == shownRemaining_) return;
  shownRemaining_ = remaining;
  Status(ConnectingText() + " " + std::to_string(remaining) + " secs \x18\x19");
}

// ---------------------------------------------------------------------------------------
// What is handed out

void DialEngine::QueueWait(int64_t untilMs, bool endsEarly) {
  DialAction wait = ActionOf(DialAction::Kind::kWait);
  wait.untilMs = untilMs;
  wait.endsEarly = endsEarly;
  Queue(std::move(wait));
}

void DialEngine::Send(std::string text) { Queue(ActionOf(DialAction::Kind::kSend, std::move(text))); }

void DialEngine::ShowLine(std::string text, uint8_t attribute) {
  DialAction line = ActionOf(DialAction::Kind::kShowLine, std::move(text));
  line.attribute = attribute;
  Queue(std::move(line));
}

// A reply of several lines (the echoed command, then the result) is shown line by line.
void DialEngine::ShowReply(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(kLineEnds, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) ShowLine(std::string(text.substr(start, end - start)), ReplyAttribute());
    start = end + 1;
  }
}

void DialEngine::Status(std::string text) { Queue(ActionOf(DialAction::Kind::kShowStatus, std::move(text))); }

void DialEngine::Report(ErrorNumber error, std::string text) {
  DialAction report = ActionOf(DialAction::Kind::kReport, std::move(text));
  report.error = error;
  Queue(std::move(report));
}

void DialEngine::Purge() {
  byte_.reset();
  Queue(ActionOf(DialAction::Kind::kPurgeInput));
}

void DialEngine::Fail(std::optional<DialResult> dialResult) {
  Finish(DialOutcome::Ending::kFailed, false, true, plan_.autoDial ? dialResult : std::nullopt);
}

void DialEngine::Finish(DialOutcome::Ending ending, bool dialAgain, bool endQueue,
                        std::optional<DialResult> dialResult) {
  op_ = OpState{};
  DialAction done = ActionOf(DialAction::Kind::kDone);
  done.end = DialEnd{{ending, dialAgain}, endQueue, dialResult};
  Queue(std::move(done));
  Enter(State::kDone);
}

uint8_t DialEngine::ReplyAttribute() const { return plan_.cyanReplies ? kCyanAttribute : kTextAttribute; }

std::string DialEngine::ConnectingText() const { return "Connecting To " + plan_.name + " " + plan_.shownNumber; }

}  // namespace korvelt
