// The ANSI control characters and the ANSI sequence parser (shared by Avatar for ESC).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/display.h"

namespace korvelt {

constexpr uint8_t kBel = 0x07, kTab = 0x09, kFormFeed = 0x0C, kEscape = 0x1B;

// Teletype's control set: BEL sounds the bell, TAB writes eight spaces.
bool IsTeletypeControl(uint8_t byte);
void TeletypeControl(Display& display, uint8_t byte);
// The control set of ANSI, Avatar and VT52: as Teletype's, and FF clears the window.
bool IsAnsiControl(uint8_t byte);
void AnsiControl(Display& display, uint8_t byte);

// The decimal value of a parameter's first two characters; 0 when empty or no number.
int AnsiParameterValue(std::string_view piece);

// The ANSI sequence as a state machine: Begin when an ESC arrives, then Take each further
// byte until Active is false again. A sequence ends at any final byte 40h..7Eh; only the
// listed finals do anything. An ESC inside a sequence abandons it and starts a new one.
class AnsiSequence {
 public:
  // ESC and "[" count towards the 255 characters of the sequence text.
  static constexpr size_t kTextLimit = 255;
  static constexpr size_t kParameterLimit = kTextLimit - 3;

  explicit AnsiSequence(Display& display) : display_(display) {}

  void Begin() { state_ = State::kAfterEscape; }
  bool Active() const { return state_ != State::kIdle; }
  void Take(uint8_t byte);
  // The same as Take for each byte while the sequence lasts; returns how many it took.
  size_t TakeRun(std::string_view bytes);
  // Forgets a sequence in progress.
  void Cancel() { state_ = State::kIdle; }

  // The parameter text of the sequence in progress (or of the last one).
  std::string_view Parameters() const { return {reinterpret_cast<const char*>(parameters_.data()), length_}; }

 private:
  enum class State : uint8_t { kIdle, kAfterEscape, kParameters };
  static bool IsFinal(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
  static bool EndsParameters(uint8_t byte) { return IsFinal(byte) || byte == kEscape; }
  size_t TakeParameterRun(std::string_view bytes);
  void Perform(uint8_t final);
  int Count() const;
  void PositionCursor();
  void SelectGraphics();
  // ESC [ ? n h / l: of the private modes only 33, iCE colours, is known.
  void SetPrivateModes(bool on);

  Display& display_;
  State state_ = State::kIdle;
  std::array<uint8_t, kParameterLimit> parameters_{};
  size_t length_ = 0;
};

}  // namespace korvelt
