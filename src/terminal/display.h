// The display operations the escape-language parsers call, and the line they answer on.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvelt {

// Where replies to the remote system go (the ANSI cursor report). The session connects it
// to the serial port.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void SendString(std::string_view bytes) = 0;
};

// A rectangle in window-relative cells, 1-based and inclusive, as the remote system gave it.
struct DisplayArea {
  int left = 1, top = 1, right = 1, bottom = 1;
  bool operator==(const DisplayArea&) const = default;
};

// What the parsers ask of the screen. Positions are relative to the terminal window
// (column 1..80, row 1..window height). A move whose target lies outside the window is
// ignored; nothing here ever scrolls except writing past the window's end.
class Display {
 public:
  virtual ~Display() = default;

  // The screen writer: CR, LF (scrolling at the bottom), BS, BEL, else the CP437 glyph
  // at the cursor in the current attribute, wrapping at the right edge.
  virtual void WriteToScreen(uint8_t byte) = 0;
  // A run of bytes from 20h up, each written as its glyph, as Write would.
  virtual void WriteGlyphs(std::string_view glyphs) = 0;
  // The bell, when sound is allowed.
  virtual void Bell() = 0;

  virtual void CursorUp(int rows) = 0;
  virtual void CursorDown(int rows) = 0;
  virtual void CursorRight(int columns) = 0;
  virtual void CursorLeft(int columns) = 0;
  virtual void CursorTo(int column, int row) = 0;
  virtual void SaveCursor() = 0;
  virtual void RestoreCursor() = 0;
  // Sends ESC [ row ; column R to the line.
  virtual void ReportCursor() = 0;

  // Clears the whole window and homes the cursor.
  virtual void ClearWindow() = 0;
  // Clears from the cursor to the end of its row in the current attribute.
  virtual void EraseToEndOfRow() = 0;
  // Clears the rest of the cursor's row, then every following row in black on black.
  virtual void EraseToEndOfWindow() = 0;

  // One ANSI attribute code (the m command), with the bold and blink rules.
  virtual void SelectGraphics(int code) = 0;
  // Switches the ANSI bold and blink flags off (a call starts).
  virtual void ResetGraphicsFlags() = 0;
  // The whole attribute byte (Avatar).
  virtual void SetAttribute(uint8_t attribute) = 0;
  virtual void SetBlinkBit() = 0;
  // iCE colours on: the blink bit shows a bright background instead of blinking.
  virtual void SetIceColours(bool on) = 0;

  // Moves the row from the cursor one column right; column 80 is lost.
  virtual void InsertBlank() = 0;
  // Deletes the character at the cursor; the rest of the row moves left.
  virtual void DeleteCharacter() = 0;
  // Scrolls the area up (or down) by lines; 0 lines clears the area.
  virtual void ScrollAreaUp(const DisplayArea& area, int lines) = 0;
  virtual void ScrollAreaDown(const DisplayArea& area, int lines) = 0;
  // Sets the attribute and fills from the cursor, wrapping, up to the cell rows down and
  // columns right of it (limited to column 80 and row 24); the cursor stays.
  virtual void FillFromCursor(uint8_t attribute, uint8_t character, int rows, int columns) = 0;

  // VT52 printer commands.
  virtual void PrintCursorRow() = 0;
  virtual void PrintScreen() = 0;
  virtual void SetPrinterCapture(bool on) = 0;
};

}  // namespace korvelt
