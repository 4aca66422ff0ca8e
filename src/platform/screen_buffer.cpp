// The 80 x 25 text screen: character and attribute cells, cursor and window.
#include "platform/screen_buffer.h"

#include <algorithm>

namespace korvelt {

namespace {
const Cell kOffScreen{};
}

ScreenBuffer::ScreenBuffer() { cells_.fill(Cell{}); }

const Cell& ScreenBuffer::At(int column, int row) const {
  if (!OnScreen(column, row)) return kOffScreen;
  return cells_[Index(column, row)];
}

void ScreenBuffer::Put(int column, int row, uint8_t character, uint8_t attribute) {
  if (!OnScreen(column, row)) return;
  cells_[Index(column, row)] = Cell{character, attribute};
  Touch();
}

void ScreenBuffer::PutCharacter(int column, int row, uint8_t character) {
  if (!OnScreen(column, row)) return;
  cells_[Index(column, row)].character = character;
  Touch();
}

void ScreenBuffer::WriteText(int column, int row, std::string_view text, uint8_t attribute) {
  if (row < 1 || row > kRows) return;
  if (column < 1) {  // what stands left of the screen is clipped as well
    size_t hidden = static_cast<size_t>(1 - column);
    if (hidden >= text.size()) return;
    text.remove_prefix(hidden);
    column = 1;
  }
  if (column > kColumns || text.empty()) return;
  text = text.substr(0, static_cast<size_t>(kColumns - column + 1));
  Cell* cell = &cells_[Index(column, row)];
  for (unsigned char c : text) *cell++ = Cell{c, attribute};
  Touch();
}

void ScreenBuffer::WriteCentred(int row, std::string_view text, uint8_t attribute) {
  if (text.size() > static_cast<size_t>(kColumns)) text = text.substr(0, kColumns);
  int column = (kColumns - static_cast<int>(text.size())) / 2 + 1;
  WriteText(column, row, text, attribute);
}

void ScreenBuffer::Fill(int left, int top, int right, int bottom, uint8_t character, uint8_t attribute) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kColumns);
  bottom = std::min(bottom, kRows);
  if (left <= right)
    for (int row = top; row <= bottom; ++row)
      std::fill_n(cells_.begin() + Index(left, row), right - left + 1, Cell{character, attribute});
  Touch();
}

void ScreenBuffer::Clear(uint8_t attribute) { Fill(1, 1, kColumns, kRows, ' ', attribute); }

void ScreenBuffer::ClearRow(int row, uint8_t attribute) { Fill(1, row, kColumns, row, ' ', attribute); }

void ScreenBuffer::ScrollUp(const Window& area, int lines, uint8_t attribute) {
  int height = area.Height();
  if (lines <= 0 || height <= 0) return;
  if (lines >= height) {
    Fill(area.left, area.top, area.right, area.bottom, ' ', attribute);
    return;
  }
  if (area.left == 1 && area.right == kColumns) {  // whole rows are one contiguous run
    auto first = cells_.begin() + Index(1, area.top);
    std::copy(first + lines * kColumns, cells_.begin() + Index(1, area.bottom + 1), first);
  } else {
    for (int row = area.top; row <= area.bottom - lines; ++row)
      for (int column = area.left; column <= area.right; ++column)
        cells_[Index(column, row)] = cells_[Index(column, row + lines)];
  }
  Fill(area.left, area.bottom - lines + 1, area.right, area.bottom, ' ', attribute);
}

void ScreenBuffer::ScrollDown(const Window& area, int lines, uint8_t attribute) {
  int height = area.Height();
  if (lines <= 0 || height <= 0) return;
  if (lines >= height) {
    Fill(area.left, area.top, area.right, area.bottom, ' ', attribute);
    return;
  }
  for (int row = area.bottom; row >= area.top + lines; --row)
    for (int column = area.left; column <= area.right; ++column)
      cells_[Index(column, row)] = cells_[Index(column, row - lines)];
  Fill(area.left, area.top, area.right, area.top + lines - 1, ' ', attribute);
}

void ScreenBuffer::SetCursor(int column, int row) {
  cursorColumn_ = std::clamp(column, 1, kColumns);
  cursorRow_ = std::clamp(row, 1, kRows);
  Touch();
}

void ScreenBuffer::SetCursorShape(CursorShape shape) {
  cursorShape_ = shape;
  Touch();
}

void ScreenBuffer::SetWindow(const Window& window) {
  Window w = window;
  w.left = std::clamp(w.left, 1, kColumns);
  w.right = std::clamp(w.right, w.left, kColumns);
  w.top = std::clamp(w.top, 1, kRows);
  w.bottom = std::clamp(w.bottom, w.top, kRows);
  window_ = w;
}

ScreenBuffer::Saved ScreenBuffer::Save() const {
  return Saved{cells_, cursorColumn_, cursorRow_, cursorShape_, window_, iceColours_};
}

void ScreenBuffer::SetIceColours(bool on) {
  if (on == iceColours_) return;
  iceColours_ = on;
  Touch();
}

void ScreenBuffer::Restore(const Saved& saved) {
  cells_ = saved.cells;
  cursorColumn_ = saved.cursorColumn;
  cursorRow_ = saved.cursorRow;
  cursorShape_ = saved.cursorShape;
  window_ = saved.window;
  iceColours_ = saved.iceColours;
  Touch();
}

std::string ScreenBuffer::RowText(int row) const {
  std::string text;
  text.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column) text.push_back(static_cast<char>(At(column, row).character));
  return text;
}

std::string ScreenBuffer::TrimmedRowText(int row) const {
  std::string text = RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace korvelt
