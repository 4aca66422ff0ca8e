// The built-in modem's AT command interpreter and call state machine.
#include "platform/modem/hayes_engine.h"

#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace korvelt {

namespace {

// Digits at line[pos] (none reads as 0); false when the value is over the limit.
bool ReadNumber(const std::string& line, size_t& pos, int limit, int& value) {
  value = 0;
  while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))) {
    value = value * 10 + (line[pos] - '0');
    if (value > limit) return false;
    ++pos;
  }
  return true;
}

bool HasDigit(const std::string& line, size_t pos) {
  return pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]));
}

constexpr long kPlainConnectSpeed = 300;

// Numeric CONNECT codes for the speeds that have one; others report plain CONNECT (1).
int ConnectCode(long speed) {
  switch (speed) {
    case 300: return 1;
    case 1200: return 5;
    case 2400: return 10;
    case 4800: return 11;
    case 9600: return 12;
    case 7200: return 13;
    case 12000: return 14;
    case 14400: return 15;
    case 19200: return 16;
    case 38400: return 17;
    case 57600: return 18;
    case 115200: return 19;
    default: return 1;
  }
}

const char* ResultText(ModemResult result) {
  switch (result) {
    case ModemResult::kOk: return "OK";
    case ModemResult::kConnect: return "CONNECT";
    case ModemResult::kRing: return "RING";
    case ModemResult::kNoCarrier: return "NO CARRIER";
    case ModemResult::kError: return "ERROR";
    case ModemResult::kNoDialTone: return "NO DIALTONE";
    case ModemResult::kBusy: return "BUSY";
    case ModemResult::kNoAnswer: return "NO ANSWER";
  }
  return "ERROR";
}

}  // namespace

HayesEngine::HayesEngine(ModemProfile profile, NumberLookup lookup, StatusReport status)
    : profile_(profile), lookup_(std::move(lookup)), status_(std::move(status)) {
  ResetToProfile();
}

void HayesEngine::ResetToProfile() {
  registers_.fill(0);
  registers_[sreg::kEscapeCharacter] = '+';
  registers_[sreg::kCarriageReturn] = '\r';
  registers_[sreg::kLineFeed] = '\n';
  registers_[sreg::kBackspace] = 8;
  registers_[6] = 2;
  registers_[sreg::kCarrierWait] = 50;
  registers_[8] = 2;
  registers_[9] = 6;
  registers_[10] = 14;
  registers_[11] = 95;
  registers_[sreg::kGuardTime] = 50;
  registers_[sreg::kTelnet] = 1;
  registers_[sreg::kPacing] = profile_.paceToSpeed ? 1 : 0;
  selectedRegister_ = 0;
  echo_ = true;
  quiet_ = false;
  verbose_ = true;
  resultSet_ = 4;
  carrierMode_ = 1;
  dtrMode_ = 2;
}

void HayesEngine::FromTerminal(const uint8_t* data, size_t size, int64_t nowMs) {
  Tick(nowMs);
  size_t i = 0;
  while (i < size) {
    switch (state_) {
      case State::kOnline:
        WatchForEscape(data + i, size - i, nowMs);
        toRemote_.insert(toRemote_.end(), data + i, data + size);
        return;
      case State::kDialling:
      case State::kAnswering:
        // A key pressed while the call is being set up abandons it.
        actions_.push_back({ModemAction::Kind::kCancelCall, {}});
        state_ = State::kCommand;
        callDeadlineMs_ = -1;
        SendResult(ModemResult::kNoCarrier);
        ++i;
        break;
      case State::kCommand:
      case State::kOnlineCommand: TakeCommandByte(data[i++], nowMs); break;
    }
  }
}

void HayesEngine::TakeCommandByte(uint8_t byte, int64_t nowMs) {
  if (echo_) toTerminal_.push_back(static_cast<char>(byte));
  char c = static_cast<char>(byte);
  switch (lineState_) {
    case LineState::kIdle:
      if (UpperAscii(c) == 'A') lineState_ = LineState::kGotA;
      break;
    case LineState::kGotA:
      if (UpperAscii(c) == 'T') {
        lineState_ = LineState::kCollecting;
        line_.clear();
        lineOverflow_ = false;
      } else if (c == '/') {
        lineState_ = LineState::kIdle;
        ExecuteLine(lastLine_, nowMs);
      } else if (UpperAscii(c) != 'A') {
        lineState_ = LineState::kIdle;
      }
      break;
    case LineState::kCollecting:
      if (byte == registers_[sreg::kCarriageReturn]) {
        lineState_ = LineState::kIdle;
        if (lineOverflow_) {
          SendResult(ModemResult::kError);
        } else {
          lastLine_ = line_;
          ExecuteLine(line_, nowMs);
        }
      } else if (byte == registers_[sreg::kBackspace] || byte == 0x7F) {
        if (line_.empty()) {
          lineState_ = LineState::kGotA;
        } else {
          line_.pop_back();
        }
      } else if (byte < 0x20) {
        // other control characters (the line feed after CR among them) are ignored
      } else if (line_.size() >= kMaxCommandLength) {
        lineOverflow_ = true;
      } else {
        line_.push_back(c);
      }
      break;
  }
}

void HayesEngine::ExecuteLine(const std::string& line, int64_t nowMs) {
  size_t pos = 0;
  bool resultDeferred = false;
  while (pos < line.size()) {
    if (line[pos] == ' ') {
      ++pos;
      continue;
    }
    if (!ExecuteCommand(line, pos, nowMs, resultDeferred)) {
      SendResult(ModemResult::kError);
      return;
    }
  }
  if (!resultDeferred) SendResult(ModemResult::kOk);
}

bool HayesEngine::ExecuteCommand(const std::string& line, size_t& pos, int64_t nowMs, bool& resultDeferred) {
  char command = UpperAscii(line[pos++]);
  int value = 0;
  auto flag = [&](bool& target) {
    if (!ReadNumber(line, pos, 1, value)) return false;
    target = value == 1;
    return true;
  };
  switch (command) {
    case 'A':  // answer
      Answer(nowMs);
      resultDeferred = true;
      pos = line.size();
      return true;
    case 'D':  // dial: the rest of the line is the dial string
      Dial(std::string_view(line).substr(pos), nowMs);
      resultDeferred = true;
      pos = line.size();
      return true;
    case 'E':  // command echo
      return flag(echo_);
    case 'H':  // hook: H0 hangs up, H1 is accepted
      if (!ReadNumber(line, pos, 1, value)) return false;
      if (value == 0 && CallUp()) EndCall(ModemAction::Kind::kHangUp);
      return true;
    case 'I':  // identification
      if (!ReadNumber(line, pos, 9, value)) return false;
      SendInformation("KORVELT built-in Hayes modem: telnet and TCP");
      if (status_)
        for (const std::string& statusLine : status_()) SendInformation(statusLine);
      return true;
    case 'O':  // back on line
      if (!ReadNumber(line, pos, 1, value)) return false;
      if (CallUp()) {
        GoOnline(nowMs);
      } else {
        SendResult(ModemResult::kNoCarrier);
      }
      resultDeferred = true;
      pos = line.size();
      return true;
    case 'Q':  // quiet
      return flag(quiet_);
    case 'S':  // S-registers
    case '?':  // the selected register
      --pos;
      return ExecuteRegister(line, pos);
    case 'V':  // verbose results
      return flag(verbose_);
    case 'X':  // result code set
      if (!ReadNumber(line, pos, 4, value)) return false;
      resultSet_ = value;
      return true;
    case 'Z':  // reset: hangs up and takes the stored profile
      if (!ReadNumber(line, pos, 1, value)) return false;
      if (CallUp()) EndCall(ModemAction::Kind::kHangUp);
      ResetToProfile();
      pos = line.size();
      return true;
    case '&': return ExecuteAmpersand(line, pos);
    case '\\':
    case '%':  // vendor options (error control, compression): accepted, no effect here
      if (pos >= line.size() || !std::isalpha(static_cast<unsigned char>(line[pos]))) return false;
      ++pos;
      return ReadNumber(line, pos, 255, value);
    case 'B':
    case 'C':
    case 'L':
    case 'M':
    case 'N':
    case 'P':
    case 'T':
    case 'W':
    case 'Y':
      // line standard, speaker, pulse/tone and the like: accepted, nothing to do
      return ReadNumber(line, pos, 255, value);
    default: return false;
  }
}

bool HayesEngine::ExecuteAmpersand(const std::string& line, size_t& pos) {
  if (pos >= line.size()) return false;
  char command = UpperAscii(line[pos++]);
  int value = 0;
  switch (command) {
    case 'C':  // DCD: 0 always on, 1 follows the carrier
      if (!ReadNumber(line, pos, 1, value)) return false;
      carrierMode_ = value;
      return true;
    case 'D':  // DTR: 0 ignored, 1 command mode, 2 hang up, 3 reset
      if (!ReadNumber(line, pos, 3, value)) return false;
      dtrMode_ = value;
      return true;
    case 'F':  // factory settings
      if (!ReadNumber(line, pos, 9, value)) return false;
      ResetToProfile();
      return true;
    case 'V':  // show the settings
      if (!ReadNumber(line, pos, 9, value)) return false;
      SendSettings();
      return true;
    case 'B':
    case 'G':
    case 'J':
    case 'K':
    case 'L':
    case 'M':
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
    case 'T':
    case 'W':
    case 'Y':
    case 'Z':
      // flow control, stored profiles and the like: accepted, nothing to do
      return ReadNumber(line, pos, 255, value);
    default: return false;
  }
}

bool HayesEngine::ExecuteRegister(const std::string& line, size_t& pos) {
  int number = selectedRegister_;
  if (line[pos] == 'S' || line[pos] == 's') {
    ++pos;
    if (!HasDigit(line, pos) || !ReadNumber(line, pos, 255, number)) return false;
    selectedRegister_ = number;
  }
  if (pos < line.size() && line[pos] == '=') {
    ++pos;
    int value = 0;
    if (!ReadNumber(line, pos, 255, value)) return false;
    registers_[static_cast<size_t>(number)] = static_cast<uint8_t>(value);
    return true;
  }
  if (pos < line.size() && line[pos] == '?') {
    ++pos;
    char text[8];
    std::snprintf(text, sizeof text, "%03d", registers_[static_cast<size_t>(number)]);
    SendInformation(text);
  }
  return true;
}

void HayesEngine::Dial(std::string_view dialString, int64_t nowMs) {
  if (CallUp()) {
    SendResult(ModemResult::kError);
    return;
  }
  auto parsed = ParseDialString(dialString, lookup_, TelnetByDefault());
  if (auto* problem = std::get_if<DialProblem>(&parsed)) {
    SendResult(*problem == DialProblem::kMalformed ? ModemResult::kError : ModemResult::kNoCarrier);
    return;
  }
  if (ringing_) {
    actions_.push_back({ModemAction::Kind::kRejectCaller, {}});
    CallerLeft();
  }
  actions_.push_back({ModemAction::Kind::kDial, std::get<DialTarget>(parsed)});
  state_ = State::kDialling;
  callDeadlineMs_ = nowMs + std::max<int64_t>(1, registers_[sreg::kCarrierWait]) * 1000;
}

void HayesEngine::Answer(int64_t nowMs) {
  if (!ringing_) {
    SendResult(ModemResult::kNoCarrier);
    return;
  }
  ringing_ = false;
  ringOn_ = false;
  nextRingEventMs_ = -1;
  actions_.push_back({ModemAction::Kind::kAnswer, {}});
  state_ = State::kAnswering;
  callDeadlineMs_ = nowMs + std::max<int64_t>(1, registers_[sreg::kCarrierWait]) * 1000;
}

void HayesEngine::GoOnline(int64_t nowMs) {
  state_ = State::kOnline;
  escapeCount_ = 0;
  escapeDeadlineMs_ = -1;
  lastDataMs_ = nowMs;
  SendResult(ModemResult::kConnect);
}

void HayesEngine::EndCall(ModemAction::Kind kind) {
  actions_.push_back({kind, {}});
  state_ = State::kCommand;
  callDeadlineMs_ = -1;
  escapeCount_ = 0;
  escapeDeadlineMs_ = -1;
}

void HayesEngine::CallConnected(int64_t nowMs) {
  if (state_ != State::kDialling && state_ != State::kAnswering) return;
  callDeadlineMs_ = -1;
  registers_[sreg::kRingCount] = 0;
  GoOnline(nowMs);
}

void HayesEngine::CallFailed(ModemResult result) {
  if (state_ != State::kDialling && state_ != State::kAnswering) return;
  state_ = State::kCommand;
  callDeadlineMs_ = -1;
  SendResult(result);
}

void HayesEngine::RemoteClosed() {
  if (!CallUp()) return;
  EndCall(ModemAction::Kind::kHangUp);
  SendResult(ModemResult::kNoCarrier);
}

bool HayesEngine::CallerArrived(int64_t nowMs) {
  if (state_ != State::kCommand || ringing_) return false;
  ringing_ = true;
  registers_[sreg::kRingCount] = 0;
  Ring(nowMs);
  return true;
}

void HayesEngine::CallerLeft() {
  ringing_ = false;
  ringOn_ = false;
  nextRingEventMs_ = -1;
  registers_[sreg::kRingCount] = 0;
}

void HayesEngine::Ring(int64_t nowMs) {
  uint8_t& count = registers_[sreg::kRingCount];
  if (count < 255) ++count;
  ringOn_ = true;
  nextRingEventMs_ = nowMs + kRingOnMs;
  SendResult(ModemResult::kRing);
}

// The ring that reaches S0 is heard in full (RI on, RING sent) before the modem answers,
// so that the terminal sees every call ring, S0=1 too.
void HayesEngine::RingEnded(int64_t nowMs) {
  uint8_t ringsToAnswer = registers_[sreg::kRingsToAnswer];
  bool dteReady = dtr_ || dtrMode_ == 0;
  if (ringsToAnswer > 0 && registers_[sreg::kRingCount] >= ringsToAnswer && dteReady) Answer(nowMs);
}

void HayesEngine::SetDtr(bool on, int64_t nowMs) {
  if (on == dtr_) return;
  dtr_ = on;
  if (on || dtrMode_ == 0) return;
  if (dtrMode_ == 1) {
    if (state_ == State::kOnline) {
      state_ = State::kOnlineCommand;
      SendResult(ModemResult::kOk);
    }
    return;
  }
  if (CallUp()) {
    EndCall(ModemAction::Kind::kHangUp);
    SendResult(ModemResult::kNoCarrier);
  } else if (state_ == State::kDialling || state_ == State::kAnswering) {
    EndCall(ModemAction::Kind::kCancelCall);
    SendResult(ModemResult::kNoCarrier);
  }
  if (dtrMode_ == 3) ResetToProfile();
}

void HayesEngine::WatchForEscape(const uint8_t* data, size_t size, int64_t nowMs) {
  uint8_t escape = registers_[sreg::kEscapeCharacter];
  int64_t guard = GuardMs();
  for (size_t i = 0; i < size; ++i) {
    int64_t gap = nowMs - lastDataMs_;
    lastDataMs_ = nowMs;
    if (escape > 127 || data[i] != escape) {
      escapeCount_ = 0;
    } else if (escapeCount_ == 0) {
      escapeCount_ = gap >= guard ? 1 : 0;
    } else if (escapeCount_ < 3 && (gap < guard || guard == 0)) {
      if (++escapeCount_ == 3) escapeDeadlineMs_ = nowMs + guard;
    } else {
      escapeCount_ = 0;
    }
  }
  if (escapeCount_ != 3) escapeDeadlineMs_ = -1;
}

void HayesEngine::Tick(int64_t nowMs) {
  if (state_ == State::kOnline && escapeCount_ == 3 && nowMs >= escapeDeadlineMs_) {
    state_ = State::kOnlineCommand;
    escapeCount_ = 0;
    escapeDeadlineMs_ = -1;
    lineState_ = LineState::kIdle;
    SendResult(ModemResult::kOk);
  }
  if ((state_ == State::kDialling || state_ == State::kAnswering) && callDeadlineMs_ >= 0 && nowMs >= callDeadlineMs_) {
    bool dialling = state_ == State::kDialling;
    EndCall(ModemAction::Kind::kCancelCall);
    SendResult(dialling ? ModemResult::kNoAnswer : ModemResult::kNoCarrier);
  }
  // Ring events keep their cadence even when the clock is looked at late.
  while (ringing_ && nextRingEventMs_ >= 0 && nowMs >= nextRingEventMs_) {
    int64_t due = nextRingEventMs_;
    if (ringOn_) {
      ringOn_ = false;
      nextRingEventMs_ = due + (kRingPeriodMs - kRingOnMs);
      RingEnded(due);
    } else {
      Ring(due);
    }
  }
}

int64_t HayesEngine::NextDeadline() const {
  int64_t next = -1;
  auto consider = [&](int64_t when) {
    if (when >= 0 && (next < 0 || when < next)) next = when;
  };
  if (state_ == State::kOnline && escapeCount_ == 3) consider(escapeDeadlineMs_);
  if (state_ == State::kDialling || state_ == State::kAnswering) consider(callDeadlineMs_);
  if (ringing_) consider(nextRingEventMs_);
  return next;
}

ModemLines HayesEngine::Lines() const {
  ModemLines lines;
  lines.carrierDetect = carrierMode_ == 0 || CallUp();
  lines.dataSetReady = true;
  lines.clearToSend = true;
  lines.ringIndicator = ringOn_;
  return lines;
}

void HayesEngine::SendResult(ModemResult result) {
  if (quiet_) return;
  if (result == ModemResult::kBusy && resultSet_ < 3) result = ModemResult::kNoCarrier;
  if (result == ModemResult::kNoAnswer && resultSet_ < 3) result = ModemResult::kNoCarrier;
  if (result == ModemResult::kNoDialTone && resultSet_ < 2) result = ModemResult::kNoCarrier;
  char cr = static_cast<char>(registers_[sreg::kCarriageReturn]);
  char lf = static_cast<char>(registers_[sreg::kLineFeed]);
  // At 300 bit/s a Hayes modem says plain CONNECT, and dialling programs expect just that.
  bool withSpeed = result == ModemResult::kConnect && resultSet_ >= 1 && ConnectSpeed() != kPlainConnectSpeed;
  if (verbose_) {
    toTerminal_.push_back(cr);
    toTerminal_.push_back(lf);
    toTerminal_.append(ResultText(result));
    if (withSpeed) toTerminal_.append(" ").append(std::to_string(ConnectSpeed()));
    toTerminal_.push_back(cr);
    toTerminal_.push_back(lf);
  } else {
    int code = withSpeed ? ConnectCode(ConnectSpeed()) : static_cast<int>(result);
    toTerminal_.append(std::to_string(code));
    toTerminal_.push_back(cr);
  }
}

void HayesEngine::SendInformation(std::string_view text) {
  char cr = static_cast<char>(registers_[sreg::kCarriageReturn]);
  char lf = static_cast<char>(registers_[sreg::kLineFeed]);
  toTerminal_.push_back(cr);
  toTerminal_.push_back(lf);
  toTerminal_.append(text);
  toTerminal_.push_back(cr);
  toTerminal_.push_back(lf);
}

void HayesEngine::SendSettings() {
  char text[160];
  std::snprintf(text, sizeof text, "E%d Q%d V%d X%d &C%d &D%d  speed %ld  %s%s", echo_ ? 1 : 0, quiet_ ? 1 : 0,
                verbose_ ? 1 : 0, resultSet_, carrierMode_, dtrMode_, ConnectSpeed(),
                TelnetByDefault() ? "telnet" : "raw TCP", PacingOn() ? ", paced" : "");
  SendInformation(text);
  std::string registers;
  for (int number : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 50, 51}) {
    char entry[16];
    std::snprintf(entry, sizeof entry, "S%02d:%03d ", number, registers_[static_cast<size_t>(number)]);
    registers += entry;
  }
  registers.pop_back();
  SendInformation(registers);
}

std::optional<ModemAction> HayesEngine::NextAction() {
  if (actions_.empty()) return std::nullopt;
  ModemAction action = std::move(actions_.front());
  actions_.pop_front();
  return action;
}

}  // namespace korvelt
