// The Avatar (AVT/0) command parser: the ^V commands, the ^Y repeat and insert mode.
#include "terminal/avatar_display.h"

#include <algorithm>

namespace korvelt {

int AvatarCommand::ParameterCount(uint8_t command) {
  switch (command) {
    case 0x01: return 1;  // attribute
    case 0x08: return 2;  // row, column
    case 0x0A:            // lines, top, left, bottom, right
    case 0x0B: return 5;
    case 0x0C: return 3;  // attribute, rows, columns
    case 0x0D: return 4;  // attribute, character, rows, columns
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x09:
    case 0x0E: return 0;
    default: return -1;
  }
}

AvatarRepeatText AvatarCommand::Take(uint8_t byte) {
  switch (state_) {
    case State::kIdle: display_.WriteToScreen(byte); break;
    case State::kRepeatCharacter:
      command_ = byte;
      state_ = State::kRepeatCount;
      break;
    case State::kRepeatCount: state_ = State::kIdle; return AvatarRepeatText{command_, byte};
    case State::kCommand: StartCommand(byte); break;
    case State::kParameters:
      parameters_[parametersTaken_++] = byte;
      if (parametersTaken_ == parameterCount_) Perform();
      break;
    case State::kPatternLength:
      patternLength_ = byte;
      patternTaken_ = 0;
      state_ = patternLength_ == 0 ? State::kPatternCount : State::kPattern;
      break;
    case State::kPattern: TakePatternByte(byte); break;
    case State::kPatternCount: {
      state_ = State::kIdle;
      int kept = std::min<int>(patternLength_, kPatternLimit);
      for (int round = 0; round < byte; ++round)
        for (int i = 0; i < kept; ++i) display_.WriteToScreen(pattern_[i]);
      break;
    }
  }
  return {};
}

void AvatarCommand::StartCommand(uint8_t command) {
  if (command == kAvatarRepeat) {  // ^V ^Y: pattern repeat, insert mode unchanged
    state_ = State::kPatternLength;
    return;
  }
  int count = ParameterCount(command);
  if (count < 0) {  // no command: both bytes are shown
    state_ = State::kIdle;
    display_.WriteToScreen(kAvatarCommand);
    display_.WriteToScreen(command);
    return;
  }
  command_ = command;
  parameterCount_ = count;
  parametersTaken_ = 0;
  if (count == 0) {
    Perform();
  } else {
    state_ = State::kParameters;
  }
}

void AvatarCommand::TakePatternByte(uint8_t byte) {
  if (patternTaken_ < static_cast<int>(kPatternLimit)) pattern_[patternTaken_] = byte;
  if (++patternTaken_ == patternLength_) state_ = State::kPatternCount;
}

DisplayArea AvatarCommand::Area() const {
  return DisplayArea{parameters_[2], parameters_[1], parameters_[4], parameters_[3]};
}

void AvatarCommand::Perform() {
  state_ = State::kIdle;
  insertMode_ = false;
  const auto& p = parameters_;
  switch (command_) {
    case 0x01:  // ^A: set the attribute
      display_.SetAttribute(p[0]);
      break;
    case 0x02:  // ^B: blink on
      display_.SetBlinkBit();
      break;
    case 0x03:  // ^C: cursor up
      display_.CursorUp(1);
      break;
    case 0x04:  // ^D: cursor down
      display_.CursorDown(1);
      break;
    case 0x05:  // ^E: cursor left
      display_.CursorLeft(1);
      break;
    case 0x06:  // ^F: cursor right
      display_.CursorRight(1);
      break;
    case 0x07:  // ^G: clear to the end of the row
      display_.EraseToEndOfRow();
      break;
    case 0x08:  // ^H: cursor to row, column
      display_.CursorTo(p[1], p[0]);
      break;
    case 0x09:  // ^I: insert mode on
      insertMode_ = true;
      break;
    case 0x0A:  // ^J: scroll an area up
      display_.ScrollAreaUp(Area(), p[0]);
      break;
    case 0x0B:  // ^K: scroll an area down
      display_.ScrollAreaDown(Area(), p[0]);
      break;
    case 0x0C:  // ^L: clear an area in an attribute
      display_.FillFromCursor(p[0], ' ', p[1], p[2]);
      break;
    case 0x0D:  // ^M: fill an area with a character
      display_.FillFromCursor(p[0], p[1], p[2], p[3]);
      break;
    case 0x0E:  // ^N: delete the character at the cursor
      display_.DeleteCharacter();
      break;
  }
}

}  // namespace korvelt
