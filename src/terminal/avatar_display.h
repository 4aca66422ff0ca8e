// The Avatar (AVT/0) command parser: the ^V commands, the ^Y repeat and insert mode.
#pragma once

#include <array>
#include <cstdint>

#include "terminal/display.h"

namespace korvelt {

constexpr uint8_t kAvatarCommand = 0x16, kAvatarRepeat = 0x19;

// What a finished ^Y repeat hands back: the character and how often it is shown.
struct AvatarRepeatText {
  uint8_t character = 0;
  int count = 0;
};

// The ^V commands and the ^Y repeat as a state machine: BeginCommand after ^V or
// BeginRepeat after ^Y, then Take each further byte until Active is false again.
class AvatarCommand {
 public:
  static constexpr size_t kPatternLimit = 80;

  explicit AvatarCommand(Display& display) : display_(display) {}

  void BeginCommand() { state_ = State::kCommand; }
  void BeginRepeat() { state_ = State::kRepeatCharacter; }
  bool Active() const { return state_ != State::kIdle; }
  // Returns the repeated text when this byte ended a ^Y repeat (count 0 otherwise).
  AvatarRepeatText Take(uint8_t byte);
  void Cancel() { state_ = State::kIdle; }

  bool InsertMode() const { return insertMode_; }
  void SetInsertMode(bool on) { insertMode_ = on; }

 private:
  enum class State : uint8_t {
    kIdle,
    kRepeatCharacter,
    kRepeatCount,
    kCommand,
    kParameters,
    kPatternLength,
    kPattern,
    kPatternCount
  };
  // The number of raw parameter bytes of a command; -1 for bytes that are no command.
  static int ParameterCount(uint8_t command);
  void StartCommand(uint8_t command);
  void TakePatternByte(uint8_t byte);
  void Perform();
  DisplayArea Area() const;

  Display& display_;
  State state_ = State::kIdle;
  bool insertMode_ = false;
  uint8_t command_ = 0;
  std::array<uint8_t, 5> parameters_{};
  int parameterCount_ = 0, parametersTaken_ = 0;
  std::array<uint8_t, kPatternLimit> pattern_{};
  int patternLength_ = 0, patternTaken_ = 0;
};

}  // namespace korvelt
