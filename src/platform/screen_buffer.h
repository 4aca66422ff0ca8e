// The 80 x 25 text screen: character and attribute cells, cursor and window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvelt {

// PC text colours 0..15.
enum Colour : uint8_t {
  kBlack = 0,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGrey,
  kDarkGrey,
  kBrightBlue,
  kBrightGreen,
  kBrightCyan,
  kBrightRed,
  kBrightMagenta,
  kYellow,
  kWhite
};

// A PC attribute byte: foreground in bits 0..3, background in bits 4..6, blink in bit 7.
constexpr uint8_t MakeAttribute(int foreground, int background, bool blink = false) {
  return static_cast<uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4) | (blink ? 0x80 : 0));
}
constexpr int ForegroundOf(uint8_t attribute) { return attribute & 0x0F; }
constexpr int BackgroundOf(uint8_t attribute) { return (attribute >> 4) & 0x07; }
constexpr bool BlinkOf(uint8_t attribute) { return (attribute & 0x80) != 0; }
// The background colour 0..15 the attribute shows: with iCE colours the blink bit makes it bright.
constexpr int ShownBackgroundOf(uint8_t attribute, bool iceColours) {
  return BackgroundOf(attribute) + (iceColours && BlinkOf(attribute) ? 8 : 0);
}

constexpr uint8_t kWhiteOnBlack = MakeAttribute(kLightGrey, kBlack);

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = kWhiteOnBlack;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape : uint8_t { kNormal, kBlock, kHidden };

// The screen's size: 80 columns of 25 rows; the last row is the status line.
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// A rectangle of the screen, 1-based and inclusive, as columns 1..80 and rows 1..25.
struct Window {
  int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;
  bool operator==(const Window&) const = default;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

class ScreenBuffer {
 public:
  static constexpr int kColumns = kScreenColumns;
  static constexpr int kRows = kScreenRows;
  using Cells = std::array<Cell, kColumns * kRows>;

  // Everything a screen save keeps, so that a caller can put the screen back exactly.
  struct Saved {
    Cells cells;
    int cursorColumn, cursorRow;
    CursorShape cursorShape;
    Window window;
    bool iceColours;
  };

  ScreenBuffer();

  static bool OnScreen(int column, int row) { return column >= 1 && column <= kColumns && row >= 1 && row <= kRows; }

  const Cell& At(int column, int row) const;
  void Put(int column, int row, uint8_t character, uint8_t attribute);
  void PutCharacter(int column, int row, uint8_t character);  // keeps the cell's attribute
  // Writes CP437 text from (column, row) rightwards; what falls off the row is clipped.
  void WriteText(int column, int row, std::string_view text, uint8_t attribute);
  void WriteCentred(int row, std::string_view text, uint8_t attribute);
  void Fill(int left, int top, int right, int bottom, uint8_t character, uint8_t attribute);
  void Clear(uint8_t attribute = kWhiteOnBlack);
  void ClearRow(int row, uint8_t attribute = kWhiteOnBlack);
  // Moves the rectangle's rows up (or down) by lines, filling the freed rows with blanks.
  void ScrollUp(const Window& area, int lines, uint8_t attribute);
  void ScrollDown(const Window& area, int lines, uint8_t attribute);

  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }
  void SetCursor(int column, int row);
  CursorShape GetCursorShape() const { return cursorShape_; }
  void SetCursorShape(CursorShape shape);

  const Window& GetWindow() const { return window_; }
  void SetWindow(const Window& window);
  void ResetWindow() { SetWindow(Window{}); }

  // iCE colours: the attribute's bit 7 selects a bright background instead of blinking.
  // The cells keep their bytes either way; only how they are shown changes.
  bool IceColours() const { return iceColours_; }
  void SetIceColours(bool on);

  Saved Save() const;
  void Restore(const Saved& saved);

  const Cells& AllCells() const { return cells_; }
  // The CP437 bytes of one row (80 characters), for tests and snapshots.
  std::string RowText(int row) const;
  // The row's text with trailing blanks removed.
  std::string TrimmedRowText(int row) const;

  // Grows by one on every change, so that the console can tell whether to redraw.
  uint64_t ChangeCount() const { return changeCount_; }

 private:
  static int Index(int column, int row) { return (row - 1) * kColumns + (column - 1); }
  void Touch() { ++changeCount_; }

  Cells cells_;
  int cursorColumn_ = 1, cursorRow_ = 1;
  CursorShape cursorShape_ = CursorShape::kNormal;
  Window window_;
  bool iceColours_ = false;
  uint64_t changeCount_ = 0;
};

}  // namespace korvelt
