// The dialling sequence with no I/O of its own: the modem's reset and initialisation, the
// dial command, the wait for a reply, the countdown, the wait for the connect line after
// the carrier, and the busy, timed-out and connected ends. The driver hands in the time,
// the carrier, the modem's bytes and the keys when asked, and carries out what
// NextAction() hands out.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error_reporter.h"
#include "directory/directory_context.h"
#include "serial/call_state.h"
#include "serial/modem_replies.h"

namespace korvelt {

// What the engine is told of the call before it starts: the modem strings expanded, the
// entry's texts as shown.
struct DialPlan {
  std::string name;         // the entry's name, NULs as blanks
  std::string shownNumber;  // the entry's number field, NULs as blanks
  std::string number;       // as dialled
  bool sendsDialCommand = false;
  std::string dialCommand;   // the prefix expanded, the number and CR
  std::string shownCommand;  // the prefix as stored and the number, Mercury codes hidden
  int dialTime = 0;          // seconds an attempt may last
  bool cyanReplies = false;  // the entry's terminal shows modem replies in cyan
  bool feedsIemsi = false;   // the entry has an IEMSI packet: replies go to the negotiation
  std::string resetCommand, initCommand;
  std::string modemError;  // empty: never matches
  BusyList busy;
  ConnectStrings connects;  // expanded
  std::string portText;     // the port number, for the errors that name it
  bool autoDial = false;    // the auto dialler runs: results are kept, a busy line hands back
  bool singleEntry = true;  // no other entry is queued: a busy line is dialled again
};

// How the engine ended the call: the caller's outcome and what the driver does besides.
struct DialEnd {
  DialOutcome outcome;
  bool endQueue = false;  // every tag cleared
  std::optional<DialResult> dialResult;

  bool operator==(const DialEnd&) const = default;
};

struct DialAction {
  enum class Kind : uint8_t {
    kStartScreen,  // the dialler's window, cleared, with the title
    kShowLine,     // text in attribute on the window's next row
    kShowStatus,   // text on the status bar
    kClearWindow,  // the window cleared, its rows written from the top again
    kOpenPort,     // open and check the port; answer with PortChecked
    kSend,         // text to the modem
    kPurgeInput,   // the port's waiting input dropped
    kReport,       // a numbered error with text
    kHangUp,       // end any call on the line
    kFeedIemsi,    // text is a modem reply for the IEMSI negotiation
    kReadByte,     // answer FeedByte with the next waiting byte, or NoByteWaiting
    kReadKey,      // answer FeedKey with one typed key (type-ahead dropped), or NoKeyWaiting
    kWait,         // wait until untilMs; a byte, a key or the carrier ends it early if endsEarly
    kConnected,    // text is the connect line; run the session and answer SessionEnded
    kDone,         // end holds the outcome
  };
  Kind kind = Kind::kDone;
  std::string text;
  uint8_t attribute = 0;
  ErrorNumber error = ErrorNumber::kFatal;
  int64_t untilMs = 0;
  bool endsEarly = false;
  DialEnd end;
};

class DialEngine {
 public:
  static constexpr size_t kModemLineLimit = 255;
  static constexpr int kMaxDialTime = 255;
  static constexpr int kDialTimeStep = 5;

  enum class State : uint8_t {
    kOpenPort,
    kReset,
    kInitialise,
    kDial,
    kWaitForReply,
    kCountdown,
    kAfterCarrier,
    kBusy,
    kTimedOut,
    kConnected,
    kDone,
  };
  enum class PortCheck : uint8_t { kOpen, kCannotOpen, kNoModem };

  explicit DialEngine(DialPlan plan) : plan_(std::move(plan)) {}

  // The time and the carrier, handed in before each NextAction.
  void Observe(int64_t nowMs, bool carrier) {
    nowMs_ = nowMs;
    carrier_ = carrier;
  }
  // The answers to what was asked.
  void PortChecked(PortCheck check);
  void FeedByte(uint8_t byte);
  void NoByteWaiting();
  void FeedKey(int key);
  void NoKeyWaiting();
  void SessionEnded(bool dialAgain);

  // The next thing to do; a question asked stays the answer until it is given.
  DialAction NextAction();

  State CurrentState() const { return state_; }
  // The last response read from the modem.
  const std::string& ModemLine() const { return modemLine_; }

 private:
  // The waits the sequence is made of; each runs over several calls.
  enum class Op : uint8_t { kNone, kPause, kPauseWithKeys, kWaitForByte, kReplyPause, kReadLine };
  struct OpState {
    Op op = Op::kNone;
    int step = 0;
    int ms = 0;
    int64_t startMs = 0, endMs = 0, deadlineMs = 0, lineEndByMs = -1;
    bool countdown = false;
    bool result = false;
  };
  // What the engine waits to be told.
  enum class Question : uint8_t { kNone, kPort, kByte, kKey, kSession };
  enum class Answer : uint8_t { kAsked, kYes, kNo };

  void Run();
  void StepState();
  void Enter(State state);

  void OpenPortStep();
  void ModemCommandStep();
  void DialStep();
  void WaitForReplyStep();
  void CountdownStep();
  void AfterCarrierStep();
  void BusyStep();
  void TimedOutStep();
  void ConnectedStep();

  // The ops: Start... sets one going; RunOp advances it and says whether it has finished.
  void StartPause(int ms, bool withKeys);
  void StartWaitForByte(int64_t deadlineMs, bool countdown);
  void StartReplyPause(int ms, bool countdown);
  void StartReadLine(int64_t deadlineMs, bool countdown, int64_t lineEndByMs);
  bool RunOp();
  bool PauseStep();
  bool PauseWithKeysStep();
  bool WaitForByteStep();
  bool ReplyPauseStep();
  bool ReadLineStep();
  bool OpDone(bool result);

  // One byte or key asked for: kAsked while the answer is awaited.
  Answer ByteWaiting();
  uint8_t TakeByte();
  // True once a key (or none) has been looked at; false while the answer is awaited or
  // when the key ended the call.
  bool KeysPolled(bool countdown);
  bool TakeKey(int key, bool countdown);
  // The countdown's status line, rewritten when the seconds left change.
  void ShowCountdown();

  void Ask(Question question, DialAction::Kind kind);
  void Queue(DialAction action) { actions_.push_back(std::move(action)); }
  void QueueWait(int64_t untilMs, bool endsEarly);
  void Send(std::string text);
  void ShowLine(std::string text, uint8_t attribute);
  void ShowReply(std::string_view text);
  void Status(std::string text);
  void Report(ErrorNumber error, std::string text);
  void Purge();
  void Fail(std::optional<DialResult> dialResult);
  void Finish(DialOutcome::Ending ending, bool dialAgain, bool endQueue, std::optional<DialResult> dialResult);

  uint8_t ReplyAttribute() const;
  std::string ConnectingText() const;
  int64_t AttemptDeadlineMs() const { return attemptStartMs_ + dialTime_ * 1000LL; }
  bool ConnectStringSeen() const;

  DialPlan plan_;
  State state_ = State::kOpenPort;
  int step_ = 0;
  OpState op_;
  int64_t nowMs_ = 0;
  bool carrier_ = false;

  Question question_ = Question::kNone;
  DialAction::Kind questionKind_ = DialAction::Kind::kDone;
  std::optional<PortCheck> port_;
  std::optional<uint8_t> byte_;
  bool noByte_ = false;
  std::optional<int> key_;
  bool keyAnswered_ = false;
  bool sessionDialAgain_ = false;

  std::string modemLine_;
  int64_t commandStartMs_ = 0;
  int64_t attemptStartMs_ = 0;
  int64_t afterCarrierDeadlineMs_ = 0;
  // Seconds the attempt may last; Up and Down move it during the countdown.
  int dialTime_ = 0;
  int shownRemaining_ = -1;
  std::deque<DialAction> actions_;
};

}  // namespace korvelt
