// Turns the bytes a terminal sends for keys and mouse actions into the program's key
// codes and mouse events, one byte at a time.
#include "platform/keyboard_decoder.h"

#include <algorithm>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace korvelt {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kMaxParameterBytes = 32;
// The highest BIOS scan code the program's key codes can carry.
constexpr int kHighestScanCode = 140;

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// "1;5" -> {1, 5}; an empty field is 0.
std::vector<int> SplitNumbers(std::string_view text) {
  std::vector<int> numbers(1, 0);
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (IsDigit(static_cast<uint8_t>(c)) && numbers.back() < 100000) {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

// xterm's modifier parameter (1 + bits); absent or 0 means none.
int ModifierBits(int parameter) { return parameter > 1 ? parameter - 1 : 0; }

}  // namespace

KeyboardDecoder::Profile KeyboardDecoder::ProfileForTerminal(std::string_view term) {
  if (term == "linux" || term.substr(0, 4) == "rxvt") return Profile::kLinuxConsole;
  return Profile::kXterm;
}

int KeyboardDecoder::EscapeWaitFrom(std::string_view escdelay) {
  int value = 0;
  if (escdelay.empty() || escdelay.size() > 6) return kEscapeWaitMs;
  for (char c : escdelay) {
    if (!IsDigit(static_cast<uint8_t>(c))) return kEscapeWaitMs;
    value = value * 10 + (c - '0');
  }
  return std::clamp(value, 10, 1000);
}

void KeyboardDecoder::Feed(std::string_view bytes, int64_t nowMs) {
  for (char c : bytes) Feed(static_cast<uint8_t>(c), nowMs);
}

void KeyboardDecoder::Feed(uint8_t byte, int64_t nowMs) {
  lastByteMs_ = nowMs;
  switch (state_) {
    case State::kGround: Ground(byte); break;
    case State::kAfterEscape: AfterEscape(byte); break;
    case State::kCsi: InCsi(byte); break;
    case State::kSs3: InSs3(byte); break;
    case State::kLinuxFunction: InLinuxFunction(byte); break;
    case State::kX10Mouse: InX10Mouse(byte); break;
    case State::kUtf8: InUtf8(byte); break;
  }
}

int64_t KeyboardDecoder::DeadlineMs() const { return state_ == State::kGround ? -1 : lastByteMs_ + escapeWaitMs_; }

void KeyboardDecoder::Expire(int64_t nowMs) {
  if (state_ == State::kGround || nowMs < DeadlineMs()) return;
  State pending = state_;
  state_ = State::kGround;
  switch (pending) {
    case State::kAfterEscape: Emit(keys::kEscape); break;  // a lone ESC
    case State::kSs3:                                      // ESC O: ALT-O
      if (parameters_.empty()) AltKey('O');
      break;
    case State::kCsi:  // ESC [ alone: ALT-[
      if (parameters_.empty()) AltKey('[');
      break;
    case State::kUtf8: SettleUtf8AsMeta(); break;
    default: break;  // the rest of a longer sequence never came: drop it
  }
}

void KeyboardDecoder::Reset() {
  state_ = State::kGround;
  parameters_.clear();
  sequenceLength_ = 0;
  keys_.clear();
  mice_.clear();
}

int KeyboardDecoder::NextKey() {
  if (keys_.empty()) return -1;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<MouseEvent> KeyboardDecoder::NextMouse() {
  if (mice_.empty()) return std::nullopt;
  MouseEvent event = mice_.front();
  mice_.pop_front();
  return event;
}

void KeyboardDecoder::Ground(uint8_t byte) {
  if (byte == kEsc) {
    state_ = State::kAfterEscape;
  } else if (byte == 0x7F) {
    Emit(keys::kBackspace);  // terminals differ: DEL and BS are both Backspace
  } else if (byte == 0) {
    // Ctrl-Space / Ctrl-2: no key code of its own
  } else if (byte < 0x80) {
    Emit(byte);
  } else if (singleByte_) {
    uint8_t character = UnicodeToCp437Upper((*singleByte_)[byte - 0x80]);
    if (character != 0) Emit(character);
  } else {
    StartUtf8(byte);
  }
}

void KeyboardDecoder::AfterEscape(uint8_t byte) {
  if (byte == '[') {
    parameters_.clear();
    overlong_ = false;
    state_ = State::kCsi;
  } else if (byte == 'O') {
    parameters_.clear();
    state_ = State::kSs3;
  } else if (byte == kEsc) {
    Emit(keys::kEscape);  // ESC pressed twice: the first one stands alone
  } else {
    state_ = State::kGround;
    if (byte < 0x80) {
      AltKey(byte);
    } else {
      Emit(keys::kEscape);
      Ground(byte);
    }
  }
}

void KeyboardDecoder::AltKey(uint8_t character) {
  if (IsLetter(character)) {
    Emit(keys::AltLetter(static_cast<char>(character)));
  } else if (IsDigit(character)) {
    Emit(keys::AltDigit(character - '0'));
  } else if (character == '=') {
    Emit(keys::kAltEquals);
  } else if (character == '-') {
    Emit(keys::kAltMinus);
  } else if (character == kEsc) {
    Emit(keys::kEscape);
  } else {
    // ALT with a key the PC keyboard gives no code for: keep both keys rather than lose one.
    Emit(keys::kEscape);
    Ground(character);
  }
}

void KeyboardDecoder::StartUtf8(uint8_t lead) {
  int expected = lead >= 0xC2 && lead <= 0xDF   ? 1
                 : lead >= 0xE0 && lead <= 0xEF ? 2
                 : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                : 0;
  if (expected == 0) {
    AltKey(lead & 0x7F);  // the meta bit
    return;
  }
  sequence_[0] = lead;
  sequenceLength_ = 1;
  sequenceExpected_ = expected + 1;
  state_ = State::kUtf8;
}

void KeyboardDecoder::InUtf8(uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    state_ = State::kGround;
    SettleUtf8AsMeta();
    Ground(byte);
    return;
  }
  sequence_[sequenceLength_++] = byte;
  if (sequenceLength_ == sequenceExpected_) {
    state_ = State::kGround;
    FinishUtf8();
  }
}

void KeyboardDecoder::FinishUtf8() {
  char32_t codePoint = sequence_[0] & (0x7F >> sequenceExpected_);
  for (int i = 1; i < sequenceLength_; ++i) codePoint = (codePoint << 6) | (sequence_[i] & 0x3F);
  uint8_t character = UnicodeToCp437Upper(codePoint);
  if (character != 0) Emit(character);  // a glyph the PC cannot show is dropped
}

// Bytes with bit 7 set that are not UTF-8 are ALT keys sent with the meta bit.
void KeyboardDecoder::SettleUtf8AsMeta() {
  for (int i = 0; i < sequenceLength_; ++i) AltKey(sequence_[i] & 0x7F);
  sequenceLength_ = 0;
}

void KeyboardDecoder::InCsi(uint8_t byte) {
  if (byte == '[' && parameters_.empty()) {
    state_ = State::kLinuxFunction;  // ESC [ [ A..E: the Linux console's F1..F5
  } else if (byte == 'M' && parameters_.empty()) {
    sequenceLength_ = 0;
    state_ = State::kX10Mouse;
  } else if (byte == '$' && !parameters_.empty() && IsDigit(static_cast<uint8_t>(parameters_[0]))) {
    state_ = State::kGround;
    DispatchCsi(byte);  // rxvt ends shifted keys with '$'
  } else if (byte >= 0x20 && byte <= 0x3F) {
    if (parameters_.size() < kMaxParameterBytes)
      parameters_.push_back(static_cast<char>(byte));
    else
      overlong_ = true;  // swallowed up to its final byte
  } else if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::kGround;
    if (!overlong_) DispatchCsi(byte);
  } else if (byte == kEsc) {
    state_ = State::kAfterEscape;
  } else {
    state_ = State::kGround;
    Ground(byte);
  }
}

void KeyboardDecoder::DispatchCsi(uint8_t final) {
  if (!parameters_.empty() && parameters_[0] == '<') {  // SGR mouse: ESC [ < b ; x ; y M/m
    if (final != 'M' && final != 'm') return;
    std::vector<int> n = SplitNumbers(std::string_view(parameters_).substr(1));
    if (n.size() == 3) Mouse(n[0], n[1], n[2], final == 'm');
    return;
  }
  if (!parameters_.empty() && !IsDigit(static_cast<uint8_t>(parameters_[0])) && parameters_[0] != ';')
    return;  // replies to queries and private sequences are not keys
  std::vector<int> n = SplitNumbers(parameters_);
  int modifiers = ModifierBits(n.size() >= 2 ? n[1] : 1);
  switch (final) {
    case '~': TildeKey(n[0], modifiers); break;                   // VT220 editing and function keys
    case '^': TildeKey(n[0], modifiers | kCtrl); break;           // rxvt with Ctrl
    case '$': TildeKey(n[0], modifiers | kShift); break;          // rxvt with Shift
    case '@': TildeKey(n[0], modifiers | kCtrl | kShift); break;  // rxvt with both
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F': CursorKey(final, modifiers); break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt Shift-arrows
      CursorKey(static_cast<uint8_t>(final - 'a' + 'A'), kShift);
      break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':  // F1..F4 with modifiers: CSI 1 ; m P
      // (a cursor position report, CSI row ; column R, is not F3)
      if (n[0] <= 1 && (n.size() < 2 || n[1] <= 16)) FunctionKey(1 + final - 'P', modifiers);
      break;
    case 'Z': Emit(keys::kShiftTab); break;
    default: break;  // keypad centre and the like: no key code
  }
}

void KeyboardDecoder::TildeKey(int code, int modifiers) {
  bool linux = profile_ == Profile::kLinuxConsole;
  switch (code) {
    case 1:
    case 7: Named(NamedKey::kHome, modifiers); break;
    case 2: Named(NamedKey::kInsert, modifiers); break;
    case 3: Named(NamedKey::kDelete, modifiers); break;
    case 4:
    case 8: Named(NamedKey::kEnd, modifiers); break;
    case 5: Named(NamedKey::kPgUp, modifiers); break;
    case 6: Named(NamedKey::kPgDn, modifiers); break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: FunctionKey(code - 10, modifiers); break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: FunctionKey(code - 11, modifiers); break;
    case 23:
    case 24:
      if (linux)
        FunctionKey(code - 22, modifiers | kShift);
      else
        FunctionKey(code - 12, modifiers);
      break;
    // F13..F20 are the shifted F3..F10 (F11 and F12 being Shift-F1 and Shift-F2).
    case 25:
    case 26: FunctionKey(code - 22, modifiers | kShift); break;
    case 28:
    case 29: FunctionKey(code - 23, modifiers | kShift); break;
    case 31:
    case 32:
    case 33:
    case 34: FunctionKey(code - 24, modifiers | kShift); break;
    default: break;
  }
}

void KeyboardDecoder::CursorKey(uint8_t final, int modifiers) {
  switch (final) {
    case 'A': Named(NamedKey::kUp, modifiers); break;
    case 'B': Named(NamedKey::kDown, modifiers); break;
    case 'C': Named(NamedKey::kRight, modifiers); break;
    case 'D': Named(NamedKey::kLeft, modifiers); break;
    case 'H': Named(NamedKey::kHome, modifiers); break;
    case 'F': Named(NamedKey::kEnd, modifiers); break;
    default: break;
  }
}

void KeyboardDecoder::Named(NamedKey key, int modifiers) {
  // BIOS scan codes: plain (and shifted), with Ctrl, with ALT.
  struct ScanCodes {
    int plain, ctrl, alt;
  };
  static constexpr ScanCodes kTable[] = {{71, 119, 151}, {72, 141, 152}, {73, 132, 153}, {75, 115, 155},
                                         {77, 116, 157}, {79, 117, 159}, {80, 145, 160}, {81, 118, 161},
                                         {82, 146, 162}, {83, 147, 163}};
  const ScanCodes& codes = kTable[static_cast<int>(key)];
  if (modifiers & (kAlt | kMeta))
    EmitScanCode(codes.alt);
  else if (modifiers & kCtrl)
    EmitScanCode(codes.ctrl);
  else
    EmitScanCode(codes.plain);
}

void KeyboardDecoder::FunctionKey(int number, int modifiers) {
  int plain, shift, ctrl, alt;
  if (number >= 1 && number <= 10) {
    plain = 58 + number, shift = 83 + number, ctrl = 93 + number, alt = 103 + number;
  } else if (number == 11 || number == 12) {
    plain = 122 + number, shift = 124 + number, ctrl = 126 + number, alt = 128 + number;
  } else {
    return;
  }
  if (modifiers & (kAlt | kMeta))
    EmitScanCode(alt);
  else if (modifiers & kCtrl)
    EmitScanCode(ctrl);
  else if (modifiers & kShift)
    EmitScanCode(shift);
  else
    EmitScanCode(plain);
}

void KeyboardDecoder::EmitScanCode(int scanCode) {
  if (scanCode <= kHighestScanCode) Emit(keys::Extended(scanCode));  // others are ignored
}

void KeyboardDecoder::InSs3(uint8_t byte) {
  if ((IsDigit(byte) || byte == ';') && parameters_.size() < kMaxParameterBytes) {
    parameters_.push_back(static_cast<char>(byte));  // an old xterm's modifier: ESC O 2 P
    return;
  }
  state_ = State::kGround;
  if (byte == kEsc) {
    state_ = State::kAfterEscape;
  } else {
    DispatchSs3(byte);
  }
}

void KeyboardDecoder::DispatchSs3(uint8_t final) {
  std::vector<int> n = SplitNumbers(parameters_);
  int modifiers = ModifierBits(n.back());
  static constexpr std::string_view kKeypad = "*+,-./0123456789";  // ESC O j .. ESC O y
  if (final >= 'P' && final <= 'S') {
    FunctionKey(1 + final - 'P', modifiers);
  } else if (final >= 'a' && final <= 'd') {  // rxvt Ctrl-arrows
    CursorKey(static_cast<uint8_t>(final - 'a' + 'A'), kCtrl);
  } else if (final == 'M') {
    Emit(keys::kEnter);  // keypad Enter
  } else if (final == 'X') {
    Emit('=');
  } else if (final >= 'j' && final <= 'y') {
    Emit(kKeypad[final - 'j']);
  } else {
    CursorKey(final, modifiers);
  }
}

void KeyboardDecoder::InLinuxFunction(uint8_t byte) {
  state_ = State::kGround;
  if (byte >= 'A' && byte <= 'E') FunctionKey(1 + byte - 'A', 0);
}

void KeyboardDecoder::InX10Mouse(uint8_t byte) {
  sequence_[sequenceLength_++] = byte;
  if (sequenceLength_ < 3) return;
  state_ = State::kGround;
  sequenceLength_ = 0;
  Mouse(sequence_[0] - 32, sequence_[1] - 32, sequence_[2] - 32, false);
}

void KeyboardDecoder::Mouse(int buttonCode, int column, int row, bool released) {
  if (buttonCode < 0 || (buttonCode & 64) || column < 1 || row < 1) return;  // the wheel is not used
  MouseEvent event;
  event.column = column;
  event.row = row;
  int button = buttonCode & 3;
  if (released)
    event.kind = MouseEvent::Kind::kRelease;
  else if (buttonCode & 32)
    event.kind = MouseEvent::Kind::kMove;
  else if (button == 3)
    event.kind = MouseEvent::Kind::kRelease;
  else if (button == 0)
    event.kind = MouseEvent::Kind::kLeftPress;
  else if (button == 2)
    event.kind = MouseEvent::Kind::kRightPress;
  else
    return;                                                      // the middle button has no meaning here
  if (mice_.size() >= kMaxQueuedMouseEvents) mice_.pop_front();  // nobody reads them: keep the latest
  mice_.push_back(event);
  ++mouseReports_;
}

}  // namespace korvelt
