// The PC character set (code page 437) as Unicode, both ways.
#pragma once

#include <cstdint>
#include <string>

namespace korvelt {

// The Unicode glyph of a CP437 byte, control range included (01h is the smiley face).
// Byte 00h is shown as a blank.
char32_t Cp437ToUnicode(uint8_t character);

// The CP437 byte 80h..FFh that shows this glyph, or 0 when the upper half of CP437 has
// none. Typed characters map here; the control-range glyphs are never typed keys.
uint8_t UnicodeToCp437Upper(char32_t codePoint);

// Appends the code point in UTF-8.
void AppendUtf8(std::string& text, char32_t codePoint);

}  // namespace korvelt
