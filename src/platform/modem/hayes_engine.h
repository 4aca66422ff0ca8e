// The built-in modem's command interpreter and call states: AT commands, S-registers,
// result codes, the +++ escape, rings and the modem-control lines. It owns no I/O:
// bytes and times go in; bytes for the terminal and the remote, and actions, come out.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/line_device.h"
#include "platform/modem/dial_target.h"

namespace korvelt {

enum class ModemResult : uint8_t {
  kOk = 0,
  kConnect = 1,
  kRing = 2,
  kNoCarrier = 3,
  kError = 4,
  kNoDialTone = 6,
  kBusy = 7,
  kNoAnswer = 8,
};

// What the modem stands in for at power-up and after ATZ or AT&F.
struct ModemProfile {
  long connectSpeed = 0;  // reported after CONNECT; 0: the port speed
  bool paceToSpeed = false;
};

// S-registers with a meaning here.
namespace sreg {
constexpr int kRingsToAnswer = 0;
constexpr int kRingCount = 1;
constexpr int kEscapeCharacter = 2;
constexpr int kCarriageReturn = 3;
constexpr int kLineFeed = 4;
constexpr int kBackspace = 5;
constexpr int kCarrierWait = 7;
constexpr int kGuardTime = 12;  // in 1/50 s
constexpr int kTelnet = 50;     // 1: telnet, 0: raw TCP
constexpr int kPacing = 51;     // 1: received data paced to the connect speed
}  // namespace sreg

struct ModemAction {
  enum class Kind : uint8_t { kDial, kCancelCall, kHangUp, kAnswer, kRejectCaller };
  Kind kind = Kind::kHangUp;
  DialTarget target;  // kDial only
};

class HayesEngine {
 public:
  static constexpr size_t kMaxCommandLength = 255;
  static constexpr int kRingOnMs = 2000;
  static constexpr int kRingPeriodMs = 6000;

  enum class State : uint8_t { kCommand, kDialling, kAnswering, kOnline, kOnlineCommand };

  // Lines that ATI shows after the modem's name (where it answers calls, and the like).
  using StatusReport = std::function<std::vector<std::string>()>;

  explicit HayesEngine(ModemProfile profile = {}, NumberLookup lookup = {}, StatusReport status = {});

  void SetPortSpeed(long bitsPerSecond) { portSpeed_ = bitsPerSecond; }
  // Bytes from the terminal. Command mode interprets them; online they are for the
  // remote (RemoteOutput), watched for the escape sequence.
  void FromTerminal(const uint8_t* data, size_t size, int64_t nowMs);
  void SetDtr(bool on, int64_t nowMs);

  // What became of the actions.
  void CallConnected(int64_t nowMs);
  void CallFailed(ModemResult result);
  void RemoteClosed();
  // An incoming call; false when the modem cannot take it now (the caller is rejected).
  bool CallerArrived(int64_t nowMs);
  void CallerLeft();

  void Tick(int64_t nowMs);
  // The next time Tick has work, or -1.
  int64_t NextDeadline() const;

  // What the modem has said to the terminal, and the bytes for the remote, since the
  // last take.
  std::string TakeTerminalOutput() { return std::exchange(toTerminal_, {}); }
  std::vector<uint8_t> TakeRemoteOutput() { return std::exchange(toRemote_, {}); }
  // The oldest action not yet taken.
  std::optional<ModemAction> NextAction();

  State CurrentState() const { return state_; }
  bool InDataMode() const { return state_ == State::kOnline; }
  bool CallUp() const { return state_ == State::kOnline || state_ == State::kOnlineCommand; }
  bool CallerRinging() const { return ringing_; }
  ModemLines Lines() const;
  long ConnectSpeed() const { return profile_.connectSpeed > 0 ? profile_.connectSpeed : portSpeed_; }
  bool PacingOn() const { return registers_[sreg::kPacing] != 0; }
  bool TelnetByDefault() const { return registers_[sreg::kTelnet] != 0; }
  uint8_t Register(int number) const { return registers_[static_cast<size_t>(number)]; }

 private:
  void ResetToProfile();
  void TakeCommandByte(uint8_t byte, int64_t nowMs);
  void ExecuteLine(const std::string& line, int64_t nowMs);
  // Runs one command at line[pos]; advances pos. Returns false on an error.
  bool ExecuteCommand(const std::string& line, size_t& pos, int64_t nowMs, bool& resultDeferred);
  bool ExecuteAmpersand(const std::string& line, size_t& pos);
  bool ExecuteRegister(const std::string& line, size_t& pos);
  void Dial(std::string_view dialString, int64_t nowMs);
  void Answer(int64_t nowMs);
  void GoOnline(int64_t nowMs);
  void EndCall(ModemAction::Kind kind);
  void WatchForEscape(const uint8_t* data, size_t size, int64_t nowMs);
  void Ring(int64_t nowMs);
  void RingEnded(int64_t nowMs);
  void SendResult(ModemResult result);
  void SendInformation(std::string_view text);
  void SendSettings();
  int64_t GuardMs() const { return static_cast<int64_t>(registers_[sreg::kGuardTime]) * 20; }

  ModemProfile profile_;
  NumberLookup lookup_;
  StatusReport status_;
  long portSpeed_ = 2400;
  std::array<uint8_t, 256> registers_{};
  int selectedRegister_ = 0;
  bool echo_ = true, quiet_ = false, verbose_ = true;
  int resultSet_ = 4;    // ATX
  int carrierMode_ = 1;  // AT&C
  int dtrMode_ = 2;      // AT&D
  bool dtr_ = true;

  State state_ = State::kCommand;
  int64_t callDeadlineMs_ = -1;  // S7 while dialling or answering

  // The command line being typed: 'A' seen, "AT" seen and collecting.
  enum class LineState : uint8_t { kIdle, kGotA, kCollecting } lineState_ = LineState::kIdle;
  std::string line_;
  bool lineOverflow_ = false;
  std::string lastLine_;
  std::string lastDial_;

  // The escape sequence: count of escape characters seen, the time of the last byte.
  int escapeCount_ = 0;
  int64_t lastDataMs_ = 0;
  int64_t escapeDeadlineMs_ = -1;

  bool ringing_ = false;
  bool ringOn_ = false;
  int64_t nextRingEventMs_ = -1;

  std::string toTerminal_;
  std::vector<uint8_t> toRemote_;
  std::deque<ModemAction> actions_;
};

}  // namespace korvelt
