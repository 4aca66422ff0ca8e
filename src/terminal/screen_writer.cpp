// The screen side of the emulations: display state and screen writer on the ScreenBuffer.
#include "terminal/screen_writer.h"

#include <algorithm>
#include <string>

namespace korvelt {

namespace {

constexpr uint8_t kBlackOnBlack = MakeAttribute(kBlack, kBlack);
constexpr uint8_t kBoldBit = 0x08;
constexpr uint8_t kBlinkBit = 0x80;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) as PC colours.
constexpr uint8_t kAnsiForeground[8] = {kBlack, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite};
constexpr uint8_t kAnsiBackground[8] = {kBlack, kRed, kGreen, kBrown, kBlue, kMagenta, kCyan, kLightGrey};

uint8_t WithForeground(uint8_t attribute, int foreground) {
  return static_cast<uint8_t>((attribute & 0xF0) | (foreground & 0x0F));
}
uint8_t WithBackground(uint8_t attribute, int background) {
  return static_cast<uint8_t>((attribute & 0x8F) | ((background & 0x07) << 4));
}

}  // namespace

void ApplyGraphicsCode(DisplayState& state, int code) {
  uint8_t& attribute = state.attribute;
  if (code == 0) {
    attribute = kWhiteOnBlack;
    state.bold = false;
    state.blink = false;
  } else if (code == 1) {
    state.bold = true;
  } else if (code == 5) {
    state.blink = true;
  } else if (code == 7) {
    int oldForeground = ForegroundOf(attribute);
    attribute = WithBackground(WithForeground(attribute, BackgroundOf(attribute)), oldForeground);
  } else if (code == 8) {
    attribute = WithBackground(WithForeground(attribute, kBlack), kBlack);
  } else if (code == 22) {  // normal intensity: the end of bold
    state.bold = false;
  } else if (code >= 30 && code <= 37) {
    attribute = WithForeground(attribute, kAnsiForeground[code - 30]);
  } else if (code >= 40 && code <= 47) {
    attribute = WithBackground(attribute, kAnsiBackground[code - 40]);
  } else if (code == 39) {  // default foreground
    attribute = WithForeground(attribute, ForegroundOf(kWhiteOnBlack));
  } else if (code == 49) {  // default background
    attribute = WithBackground(attribute, BackgroundOf(kWhiteOnBlack));
  }
  attribute = state.bold ? (attribute | kBoldBit) : (attribute & ~kBoldBit);
  if (state.blink) attribute |= kBlinkBit;
}

ScreenDisplayHooks PlatformDisplayHooks(Platform& platform) {
  ScreenDisplayHooks hooks;
  hooks.printer = &platform.GetPrinter();
  hooks.bell = [&platform] { platform.GetConsole().Bell(); };
  return hooks;
}

ScreenDisplay::ScreenDisplay(ScreenBuffer& screen, ScreenDisplayHooks hooks)
    : screen_(screen), hooks_(std::move(hooks)) {}

void ScreenDisplay::SetWindowRows(int rows) {
  int bottom = std::clamp(rows, 1, ScreenBuffer::kRows);
  bool changed = bottom != window_.bottom;
  window_.bottom = bottom;
  Row();  // keeps the cursor inside the new window
  if (changed && hooks_.windowRowsChanged) hooks_.windowRowsChanged(window_.Height());
}

void ScreenDisplay::SetStatusBar(bool on) {
  constexpr int kStatusRow = ScreenBuffer::kRows;
  if (!on) {
    screen_.ClearRow(kStatusRow);
    SetWindowRows(kStatusRow);
    return;
  }
  if (!StatusBarOn() && screen_.CursorRow() == kStatusRow) {
    screen_.ScrollUp(window_, 1, state_.attribute);
    screen_.SetCursor(screen_.CursorColumn(), kStatusRow - 1);
  }
  SetWindowRows(kStatusRow - 1);
}

int ScreenDisplay::Column() {
  int column = screen_.CursorColumn() - window_.left + 1;
  if (column < 1 || column > Width()) {
    column = std::clamp(column, 1, Width());
    screen_.SetCursor(window_.left + column - 1, screen_.CursorRow());
  }
  return column;
}

int ScreenDisplay::Row() {
  int row = screen_.CursorRow() - window_.top + 1;
  if (row < 1 || row > Height()) {
    row = std::clamp(row, 1, Height());
    screen_.SetCursor(screen_.CursorColumn(), window_.top + row - 1);
  }
  return row;
}

void ScreenDisplay::Place(int column, int row) { screen_.SetCursor(window_.left + column - 1, window_.top + row - 1); }

void ScreenDisplay::WriteToScreen(uint8_t byte) {
  switch (byte) {
    case '\r':  // carriage return
      Place(1, Row());
      return;
    case '\n':  // line feed
      LineFeed();
      return;
    case '\b':  // backspace, erasing nothing
      if (Column() > 1) Place(Column() - 1, Row());
      return;
    case 0x07:  // bell
      Bell();
      return;
    default: PutGlyph(byte);
  }
}

void ScreenDisplay::PutGlyph(uint8_t glyph) {
  int column = Column(), row = Row();
  screen_.Put(window_.left + column - 1, window_.top + row - 1, glyph, state_.attribute);
  if (column < Width()) {
    Place(column + 1, row);
    return;
  }
  Place(1, row);
  LineFeed();
}

// Each row's share of the glyphs is written in one pass; the wrap after the last column
// comes at once, as it does for a single glyph.
void ScreenDisplay::WriteGlyphs(std::string_view glyphs) {
  int column = Column(), row = Row();
  while (!glyphs.empty()) {
    std::string_view piece = glyphs.substr(0, static_cast<size_t>(Width() - column + 1));
    screen_.WriteText(window_.left + column - 1, window_.top + row - 1, piece, state_.attribute);
    glyphs.remove_prefix(piece.size());
    column += static_cast<int>(piece.size());
    if (column <= Width()) break;
    column = 1;
    if (row < Height()) {
      ++row;
    } else {
      screen_.ScrollUp(window_, 1, state_.attribute);
    }
  }
  Place(column, row);
}

void ScreenDisplay::LineFeed() {
  int row = Row();
  if (row < Height()) {
    Place(Column(), row + 1);
    return;
  }
  screen_.ScrollUp(window_, 1, state_.attribute);
}

void ScreenDisplay::Bell() {
  if (hooks_.soundAllowed && !hooks_.soundAllowed()) return;
  if (hooks_.bell) hooks_.bell();
}

// A move by a count stops at the window's edge: art returns to column 1 with ESC[255D and
// to the bottom with ESC[99B, so a count that overshoots is meant as "as far as it goes".
void ScreenDisplay::CursorUp(int rows) { CursorTo(Column(), std::max(1, Row() - rows)); }
void ScreenDisplay::CursorDown(int rows) { CursorTo(Column(), std::min(Height(), Row() + rows)); }
void ScreenDisplay::CursorRight(int columns) { CursorTo(std::min(Width(), Column() + columns), Row()); }
void ScreenDisplay::CursorLeft(int columns) { CursorTo(std::max(1, Column() - columns), Row()); }

void ScreenDisplay::CursorTo(int column, int row) {
  if (column < 1 || column > Width() || row < 1 || row > Height()) return;
  Place(column, row);
}

void ScreenDisplay::SaveCursor() {
  state_.savedColumn = Column();
  state_.savedRow = Row();
}

void ScreenDisplay::RestoreCursor() { CursorTo(state_.savedColumn, state_.savedRow); }

void ScreenDisplay::ReportCursor() {
  if (!hooks_.line) return;
  std::string report = "\x1b[" + std::to_string(Row()) + ";" + std::to_string(Column()) + "R";
  hooks_.line->SendString(report);
}

void ScreenDisplay::ClearWindow() {
  screen_.Fill(window_.left, window_.top, window_.right, window_.bottom, ' ', state_.attribute);
  Place(1, 1);
}

void ScreenDisplay::EraseToEndOfRow() {
  int row = window_.top + Row() - 1;
  screen_.Fill(window_.left + Column() - 1, row, window_.right, row, ' ', state_.attribute);
}

void ScreenDisplay::EraseToEndOfWindow() {
  EraseToEndOfRow();
  int row = window_.top + Row() - 1;
  if (row < window_.bottom) screen_.Fill(window_.left, row + 1, window_.right, window_.bottom, ' ', kBlackOnBlack);
}

void ScreenDisplay::SelectGraphics(int code) { ApplyGraphicsCode(state_, code); }

void ScreenDisplay::ResetGraphicsFlags() {
  state_.bold = false;
  state_.blink = false;
}

void ScreenDisplay::SetAttribute(uint8_t attribute) { state_.attribute = attribute; }

void ScreenDisplay::SetBlinkBit() { state_.attribute |= kBlinkBit; }

void ScreenDisplay::SetIceColours(bool on) { screen_.SetIceColours(on); }

void ScreenDisplay::InsertBlank() {
  int row = window_.top + Row() - 1;
  int from = window_.left + Column() - 1;
  for (int column = window_.right; column > from; --column)
    screen_.Put(column, row, screen_.At(column - 1, row).character, state_.attribute);
}

void ScreenDisplay::DeleteCharacter() {
  int row = window_.top + Row() - 1;
  for (int column = window_.left + Column() - 1; column < window_.right; ++column)
    screen_.Put(column, row, screen_.At(column + 1, row).character, state_.attribute);
  screen_.Put(window_.right, row, ' ', kWhiteOnBlack);
}

bool ScreenDisplay::ClipToWindow(const DisplayArea& area, Window& clipped) const {
  int left = std::max(area.left, 1), top = std::max(area.top, 1);
  int right = std::min(area.right, Width()), bottom = std::min(area.bottom, Height());
  if (left > right || top > bottom) return false;
  clipped = Window{window_.left + left - 1, window_.top + top - 1, window_.left + right - 1, window_.top + bottom - 1};
  return true;
}

void ScreenDisplay::ScrollAreaUp(const DisplayArea& area, int lines) {
  Window clipped;
  if (!ClipToWindow(area, clipped)) return;
  screen_.ScrollUp(clipped, lines == 0 ? clipped.Height() : lines, state_.attribute);
}

void ScreenDisplay::ScrollAreaDown(const DisplayArea& area, int lines) {
  Window clipped;
  if (!ClipToWindow(area, clipped)) return;
  screen_.ScrollDown(clipped, lines == 0 ? clipped.Height() : lines, state_.attribute);
}

// The fill runs from the cursor to the end cell, which is never past the window, so it
// is counted out rather than looped until the cursor lands on the end: an end cell that
// the cursor could never reach (before it, or on the start cell itself) writes nothing.
void ScreenDisplay::FillFromCursor(uint8_t attribute, uint8_t character, int rows, int columns) {
  state_.attribute = attribute;
  int column = Column(), row = Row();
  int endColumn = std::min(column + columns, Width());
  int endRow = std::min({row + rows, kFillRowLimit, Height()});
  int cells = (endRow - row) * Width() + (endColumn - column);
  for (; cells > 0; --cells) {
    screen_.Put(window_.left + column - 1, window_.top + row - 1, character, attribute);
    if (++column > Width()) {
      column = 1;
      ++row;
    }
  }
}

bool ScreenDisplay::PrinterReady() {
  if (!hooks_.printer) return false;
  PrinterStatus status = hooks_.printer->Status();
  if (status == PrinterStatus::kReady) return true;
  if (hooks_.printerFault) hooks_.printerFault(status);
  return false;
}

void ScreenDisplay::Print(std::string_view text) {
  if (!hooks_.printer->Write(text) && hooks_.printerFault) hooks_.printerFault(PrinterStatus::kIoError);
}

void ScreenDisplay::PrintCursorRow() {
  if (!PrinterReady()) return;
  Print(screen_.RowText(window_.top + Row() - 1) + "\r\n");
}

void ScreenDisplay::PrintScreen() {
  if (!PrinterReady()) return;
  std::string page;
  for (int row = 1; row <= ScreenBuffer::kRows; ++row) page += screen_.RowText(row) + "\r\n";
  Print(page);
}

void ScreenDisplay::SetPrinterCapture(bool on) {
  if (hooks_.printerCapture) hooks_.printerCapture(on);
}

}  // namespace korvelt
