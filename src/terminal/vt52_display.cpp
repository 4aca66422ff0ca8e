// The VT52 escape command parser, with its printer and screen extras.
#include "terminal/vt52_display.h"

namespace korvelt {

// The commands after ESC that the emulation acts on.
namespace vt52_command {
constexpr uint8_t kCursorUp = 'A';
constexpr uint8_t kCursorDown = 'B';
constexpr uint8_t kCursorRight = 'C';
constexpr uint8_t kCursorLeft = 'D';
constexpr uint8_t kCursorHome = 'H';
constexpr uint8_t kEraseToEndOfScreen = 'J';
constexpr uint8_t kEraseToEndOfLine = 'K';
constexpr uint8_t kDirectCursorAddress = 'Y';
constexpr uint8_t kPrintCursorLine = 'V';
constexpr uint8_t kPrinterControllerOn = 'W';
constexpr uint8_t kAutoPrintOn = '^';
constexpr uint8_t kPrinterControllerOff = 'X';
constexpr uint8_t kAutoPrintOff = '_';
constexpr uint8_t kPrintScreen = ']';
}  // namespace vt52_command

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
  using namespace vt52_command;
  switch (command) {
    case kCursorUp: display_.CursorUp(1); break;
    case kCursorDown: display_.CursorDown(1); break;
    case kCursorRight: display_.CursorRight(1); break;
    case kCursorLeft: display_.CursorLeft(1); break;
    case kCursorHome: display_.CursorTo(1, 1); break;
    case kEraseToEndOfScreen: display_.EraseToEndOfWindow(); break;
    case kEraseToEndOfLine: display_.EraseToEndOfRow(); break;
    case kDirectCursorAddress: state_ = State::kRow; break;  // row and column follow
    case kPrintCursorLine: display_.PrintCursorRow(); break;
    case kPrinterControllerOn:
    case kAutoPrintOn: display_.SetPrinterCapture(true); break;
    case kPrinterControllerOff:
    case kAutoPrintOff: display_.SetPrinterCapture(false); break;
    case kPrintScreen: display_.PrintScreen(); break;
    default:  // <, =, >, F, G, I, Z: consumed and ignored, no identify answer
      break;
  }
}

}  // namespace korvelt
