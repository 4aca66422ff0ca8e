// Key codes: 1..127 characters, 128 + BIOS scan code for extended keys (scan codes
// 128..140 as scan code + 6), 128..133 for mouse actions.
#pragma once

namespace korvelt::keys {

constexpr int kBackspace = 8, kTab = 9, kEnter = 13, kEscape = 27, kSpace = 32;

constexpr int kMouseUp = 128, kMouseDown = 129, kMouseLeft = 130, kMouseRight = 131;
constexpr int kMouseRightButton = 132, kMouseLeftButton = 133;

constexpr bool IsMouseAction(int key) { return key >= kMouseUp && key <= kMouseLeftButton; }

constexpr int Extended(int scanCode) { return scanCode >= 128 ? scanCode + 6 : 128 + scanCode; }

constexpr int kShiftTab = Extended(15);  // 143
constexpr int kF1 = Extended(59);        // 187 .. F10 = 196
constexpr int F(int n) { return kF1 + n - 1; }
constexpr int kHome = Extended(71), kUp = Extended(72), kPgUp = Extended(73);
constexpr int kLeft = Extended(75), kRight = Extended(77);
constexpr int kEnd = Extended(79), kDown = Extended(80), kPgDn = Extended(81);
constexpr int kInsert = Extended(82), kDelete = Extended(83);
constexpr int kShiftF1 = Extended(84);  // 212 .. Shift-F10 221
constexpr int kCtrlF1 = Extended(94);   // 222 .. Ctrl-F10 231
constexpr int kAltF1 = Extended(104);   // 232 .. Alt-F10 241
constexpr int kCtrlLeft = Extended(115), kCtrlRight = Extended(116);
constexpr int kCtrlEnd = Extended(117), kCtrlPgDn = Extended(118), kCtrlHome = Extended(119);
constexpr int kCtrlPgUp = Extended(132);   // 138
constexpr int kAltEquals = Extended(131);  // 137
constexpr int kAltMinus = Extended(130);   // 136

// ALT + letter, by the letter's BIOS scan code.
constexpr int AltLetter(char letter) {
  constexpr int kScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
  return (upper >= 'A' && upper <= 'Z') ? Extended(kScan[upper - 'A']) : 0;
}
// ALT + digit 1..9, 0 (scan codes 120..129).
constexpr int AltDigit(int digit) { return Extended(digit == 0 ? 129 : 119 + digit); }

constexpr bool IsMacroKey(int key) { return key >= kCtrlF1 && key <= kAltF1 + 9; }
// Macro 1..10 for ALT-F1..F10, 11..20 for CTRL-F1..F10.
constexpr int MacroNumberOf(int key) { return key >= kAltF1 ? key - kAltF1 + 1 : key - kCtrlF1 + 11; }

// a..z as A..Z; every other key as it is.
constexpr int UpperCased(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

}  // namespace korvelt::keys
