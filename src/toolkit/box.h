// Boxes in the four box styles, with titles in their top and bottom borders.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen_buffer.h"

namespace korvelt {

// Style 1 single lines; 2 double; 3 single top and bottom with double sides; 4 double
// top and bottom with single sides. Any other value draws style 1.
void DrawBox(ScreenBuffer& screen, int left, int top, int right, int bottom, uint8_t attribute, int style);
// The same, with the inside filled with blanks in the attribute.
void DrawFilledBox(ScreenBuffer& screen, int left, int top, int right, int bottom, uint8_t attribute, int style);
// A caption centred in the top (or bottom) border between ┤ and ├ (single) or ╣ and ╠ (double).
void DrawBoxTitle(ScreenBuffer& screen, int left, int top, int right, std::string_view title, uint8_t attribute,
                  int style);

}  // namespace korvelt
