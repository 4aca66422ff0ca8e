// The ANSI control characters and the ANSI sequence parser (shared by Avatar for ESC).
#include "terminal/ansi_display.h"

#include <algorithm>

namespace korvelt {

// The final bytes of the control sequences the emulation acts on.
namespace ansi_final {
constexpr uint8_t kCursorUp = 'A';
constexpr uint8_t kCursorDown = 'B';
constexpr uint8_t kCursorForward = 'C';
constexpr uint8_t kCursorBackward = 'D';
constexpr uint8_t kCursorPosition = 'H';
constexpr uint8_t kHorizontalVerticalPosition = 'f';
constexpr uint8_t kEraseInDisplay = 'J';
constexpr uint8_t kEraseInLine = 'K';
constexpr uint8_t kSelectGraphicRendition = 'm';
constexpr uint8_t kSetMode = 'h';
constexpr uint8_t kResetMode = 'l';
constexpr uint8_t kDeviceStatusReport = 'n';
constexpr uint8_t kSaveCursor = 's';
constexpr uint8_t kRestoreCursor = 'u';
}  // namespace ansi_final

namespace {

constexpr int kTabWidth = 8;
constexpr int kIceColoursMode = 33;

// The text before the first ";" and the text after it.
std::string_view BeforeSemicolon(std::string_view text) { return text.substr(0, text.find(';')); }
std::string_view AfterSemicolon(std::string_view text) {
  size_t at = text.find(';');
  return at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
}

// The decimal value of a whole parameter text; 0 when empty or no number.
int AnsiDecimalValue(std::string_view text) {
  // Far past any window: a longer run of digits moves nowhere either.
  constexpr int kCeiling = 10000;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = std::min(value * 10 + (c - '0'), kCeiling);
  }
  return value;
}

}  // namespace

bool IsTeletypeControl(uint8_t byte) { return byte == kBel || byte == kTab; }

void TeletypeControl(Display& display, uint8_t byte) {
  switch (byte) {
    case kBel:  // bell, when sound is allowed
      display.Bell();
      break;
    case kTab:  // eight spaces, no tab stops
      for (int i = 0; i < kTabWidth; ++i) display.WriteToScreen(' ');
      break;
    default: display.WriteToScreen(byte);
  }
}

bool IsAnsiControl(uint8_t byte) { return IsTeletypeControl(byte) || byte == kFormFeed; }

void AnsiControl(Display& display, uint8_t byte) {
  if (byte == kFormFeed) {  // clear the window and home
    display.ClearWindow();
    return;
  }
  TeletypeControl(display, byte);
}

int AnsiParameterValue(std::string_view piece) { return AnsiDecimalValue(piece.substr(0, 2)); }

void AnsiSequence::Take(uint8_t byte) {
  switch (state_) {
    case State::kIdle: display_.WriteToScreen(byte); return;
    case State::kAfterEscape:
      if (byte != '[') {
        display_.WriteToScreen(kEscape);
        display_.WriteToScreen(byte);
        state_ = State::kIdle;
        return;
      }
      length_ = 0;
      state_ = State::kParameters;
      return;
    case State::kParameters:
      if (byte == kEscape) {  // a sequence cut off by a lost byte: the new one starts here
        state_ = State::kAfterEscape;
        return;
      }
      if (IsFinal(byte)) {
        state_ = State::kIdle;
        Perform(byte);
        return;
      }
      if (length_ < parameters_.size()) parameters_[length_++] = byte;
      return;
  }
}

size_t AnsiSequence::TakeRun(std::string_view bytes) {
  size_t taken = 0;
  while (taken < bytes.size() && Active()) {
    if (state_ == State::kParameters) {
      taken += TakeParameterRun(bytes.substr(taken));
      if (taken == bytes.size()) break;
    }
    Take(static_cast<uint8_t>(bytes[taken++]));
  }
  return taken;
}

// Stores the parameter bytes up to the byte that ends them (a final or ESC), as Take
// stores them one at a time; returns how many there were.
size_t AnsiSequence::TakeParameterRun(std::string_view bytes) {
  size_t run = 0;
  while (run < bytes.size() && !EndsParameters(static_cast<uint8_t>(bytes[run]))) ++run;
  size_t kept = std::min(run, parameters_.size() - length_);
  std::copy_n(bytes.begin(), kept, parameters_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += kept;
  return run;
}

void AnsiSequence::Perform(uint8_t final) {
  using namespace ansi_final;
  switch (final) {
    case kCursorUp: display_.CursorUp(Count()); break;
    case kCursorDown: display_.CursorDown(Count()); break;
    case kCursorForward: display_.CursorRight(Count()); break;
    case kCursorBackward: display_.CursorLeft(Count()); break;
    case kCursorPosition:
    case kHorizontalVerticalPosition: PositionCursor(); break;
    case kEraseInDisplay: display_.ClearWindow(); break;  // whatever the parameter
    case kEraseInLine: display_.EraseToEndOfRow(); break;
    case kSelectGraphicRendition: SelectGraphics(); break;
    case kSetMode: SetPrivateModes(true); break;
    case kResetMode: SetPrivateModes(false); break;
    case kDeviceStatusReport: display_.ReportCursor(); break;
    case kSaveCursor: display_.SaveCursor(); break;
    case kRestoreCursor: display_.RestoreCursor(); break;
    default:  // I, p and every other final: consumed and ignored
      break;
  }
}

// A move's count: the whole of its first parameter, 1 when that is empty or 0.
int AnsiSequence::Count() const {
  int count = AnsiDecimalValue(BeforeSemicolon(Parameters()));
  return count == 0 ? 1 : count;
}

void AnsiSequence::PositionCursor() {
  int row = AnsiParameterValue(BeforeSemicolon(Parameters()));
  // The column's two characters are read past a second ";" (so "3;" is not a number).
  int column = AnsiParameterValue(AfterSemicolon(Parameters()));
  display_.CursorTo(column == 0 ? 1 : column, row == 0 ? 1 : row);
}

// One pass over the text, each code read as AnsiParameterValue reads its piece: the value
// of its first two characters, 0 when either is no digit. An empty text is one code 0.
void AnsiSequence::SelectGraphics() {
  constexpr int kCountedCharacters = 2;
  int value = 0, counted = 0;
  bool number = true;
  for (char c : Parameters()) {
    if (c == ';') {
      display_.SelectGraphics(number ? value : 0);
      value = counted = 0;
      number = true;
    } else if (counted < kCountedCharacters) {
      ++counted;
      if (c < '0' || c > '9') number = false;
      value = value * 10 + (c - '0');
    }
  }
  display_.SelectGraphics(number ? value : 0);
}

}  // namespace korvelt

namespace korvelt {

void AnsiSequence::SetPrivateModes(bool on) {
  std::string_view rest = Parameters();
  if (rest.empty() || rest.front() != '?') return;
  rest.remove_prefix(1);
  while (true) {
    if (AnsiDecimalValue(BeforeSemicolon(rest)) == kIceColoursMode) display_.SetIceColours(on);
    size_t at = rest.find(';');
    if (at == std::string_view::npos) return;
    rest.remove_prefix(at + 1);
  }
}

}  // namespace korvelt
