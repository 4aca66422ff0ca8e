// The VT52 escape command parser, with its printer and screen extras.
#pragma once

#include <cstdint>

#include "terminal/display.h"

namespace korvelt {

// The VT52 escape command as a state machine: Begin after ESC, then Take each further
// byte until Active is false again. Bytes that are no command letter are taken and
// dropped; the first command letter selects the command.
class Vt52Sequence {
 public:
  explicit Vt52Sequence(Display& display) : display_(display) {}

  void Begin() { state_ = State::kCommand; }
  bool Active() const { return state_ != State::kIdle; }
  void Take(uint8_t byte);
  void Cancel() { state_ = State::kIdle; }

  static bool IsCommandLetter(uint8_t byte);

 private:
  enum class State : uint8_t { kIdle, kCommand, kRow, kColumn };
  void Perform(uint8_t command);

  Display& display_;
  State state_ = State::kIdle;
  int row_ = 0;
};

}  // namespace korvelt
