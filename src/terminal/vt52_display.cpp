// The VT52 escape command parser, with its printer and screen extras.
#include "terminal/vt52_display.h"

namespace korvelt {

namespace {
constexpr int kPositionOffset = 31;  // ESC Y takes 32 + a value from 0 as row 1, column 1
}

bool Vt52Sequence::IsCommandLetter(uint8_t byte) {
  return byte == '<' || byte == '=' || byte == '>' || (byte >= 'A' && byte <= 'D') || (byte >= 'F' && byte <= 'K') ||
         (byte >= 'V' && byte <= 'Z') || byte == ']' || byte == '^' || byte == '_';
}

void Vt52Sequence::Take(uint8_t byte) {
  switch (state_) {
    case State::kIdle: display_.WriteToScreen(byte); return;
    case State::kCommand:
      if (!IsCommandLetter(byte)) return;
      state_ = State::kIdle;
      Perform(byte);
      return;
    case State::kRow:
      row_ = byte - kPositionOffset;
      state_ = State::kColumn;
      return;
    case State::kColumn:
      state_ = State::kIdle;
      display_.CursorTo(byte - kPositionOffset, row_);
      return;
  }
}

void Vt52Sequence::Perform(uint8_t command) {
  switch (command) {
    case 'A':  // cursor up
      display_.CursorUp(1);
      break;
    case 'B':  // cursor down
      display_.CursorDown(1);
      break;
    case 'C':  // cursor right
      display_.CursorRight(1);
      break;
    case 'D':  // cursor left
      display_.CursorLeft(1);
      break;
    case 'H':  // cursor home
      display_.CursorTo(1, 1);
      break;
    case 'J':  // clear to the end of the screen
      display_.EraseToEndOfWindow();
      break;
    case 'K':  // clear to the end of the line
      display_.EraseToEndOfRow();
      break;
    case 'Y':  // direct cursor address: row and column follow
      state_ = State::kRow;
      break;
    case 'V':  // print the cursor's row
      display_.PrintCursorRow();
      break;
    case 'W':  // printer capture on
    case '^': display_.SetPrinterCapture(true); break;
    case 'X':  // printer capture off
    case '_': display_.SetPrinterCapture(false); break;
    case ']':  // print the screen
      display_.PrintScreen();
      break;
    default:  // <, =, >, F, G, I, Z: consumed and ignored, no identify answer
      break;
  }
}

}  // namespace korvelt
