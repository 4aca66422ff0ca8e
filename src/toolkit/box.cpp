// Boxes in the four box styles, with titles in their top and bottom borders.
#include "toolkit/box.h"

namespace korvelt {

namespace {

struct BoxCharacters {
  uint8_t topLeft, horizontal, topRight, vertical, bottomLeft, bottomRight, titleLeft, titleRight;
};

// CP437 line-drawing characters.
constexpr BoxCharacters kStyles[4] = {
    {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, 0xB4, 0xC3},  // ┌─┐│└┘ ┤├
    {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xB9, 0xCC},  // ╔═╗║╚╝ ╣╠
    {0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xBD, 0xB4, 0xC3},  // ╓─╖║╙╜ ┤├
    {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE, 0xB9, 0xCC},  // ╒═╕│╘╛ ╣╠
};

const BoxCharacters& StyleOf(int style) { return kStyles[(style >= 1 && style <= 4) ? style - 1 : 0]; }

}  // namespace

void DrawBox(ScreenBuffer& screen, int left, int top, int right, int bottom, uint8_t attribute, int style) {
  const BoxCharacters& c = StyleOf(style);
  for (int column = left + 1; column < right; ++column) {
    screen.Put(column, top, c.horizontal, attribute);
    screen.Put(column, bottom, c.horizontal, attribute);
  }
  for (int row = top + 1; row < bottom; ++row) {
    screen.Put(left, row, c.vertical, attribute);
    screen.Put(right, row, c.vertical, attribute);
  }
  screen.Put(left, top, c.topLeft, attribute);
  screen.Put(right, top, c.topRight, attribute);
  screen.Put(left, bottom, c.bottomLeft, attribute);
  screen.Put(right, bottom, c.bottomRight, attribute);
}

void DrawFilledBox(ScreenBuffer& screen, int left, int top, int right, int bottom, uint8_t attribute, int style) {
  screen.Fill(left + 1, top + 1, right - 1, bottom - 1, ' ', attribute);
  DrawBox(screen, left, top, right, bottom, attribute, style);
}

void DrawBoxTitle(ScreenBuffer& screen, int left, int row, int right, std::string_view title, uint8_t attribute,
                  int style) {
  const BoxCharacters& c = StyleOf(style);
  int room = right - left - 3;
  if (room <= 0) return;
  if (static_cast<int>(title.size()) > room) title = title.substr(0, static_cast<size_t>(room));
  int width = static_cast<int>(title.size()) + 2;
  int start = left + (right - left + 1 - width) / 2;
  screen.Put(start, row, c.titleLeft, attribute);
  screen.WriteText(start + 1, row, title, attribute);
  screen.Put(start + 1 + static_cast<int>(title.size()), row, c.titleRight, attribute);
}

}  // namespace korvelt
