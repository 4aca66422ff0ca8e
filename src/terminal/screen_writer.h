// The screen side of the emulations: display state and screen writer on the ScreenBuffer.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/platform.h"
#include "platform/screen_buffer.h"
#include "terminal/display.h"

namespace korvelt {

// The display state shared by the emulations; it lives for the whole run.
struct DisplayState {
  uint8_t attribute = kWhiteOnBlack;
  bool bold = false;                  // ANSI bold flag
  bool blink = false;                 // ANSI blink flag
  int savedColumn = 0, savedRow = 0;  // 0 and 0 until first saved
};

// Applies one ANSI attribute code, then the bold and blink flags.
void ApplyGraphicsCode(DisplayState& state, int code);

// Where the screen side reaches beyond the screen. Every member may be left empty.
struct ScreenDisplayHooks {
  LineSink* line = nullptr;
  Printer* printer = nullptr;
  std::function<void()> bell;
  std::function<bool()> soundAllowed;  // empty: always allowed
  std::function<void(bool on)> printerCapture;
  std::function<void(PrinterStatus fault)> printerFault;
  std::function<void(int rows)> windowRowsChanged;  // the line reports the window's size
};

// The printer and the terminal's bell of the platform; the caller adds the line, the sound
// rule and the printer-capture and fault hooks.
ScreenDisplayHooks PlatformDisplayHooks(Platform& platform);

class ScreenDisplay : public Display {
 public:
  static constexpr int kFillRowLimit = 24;

  explicit ScreenDisplay(ScreenBuffer& screen, ScreenDisplayHooks hooks = {});

  // The terminal window is rows 1..24 with the status bar on, 1..25 with it off.
  void SetWindowRows(int rows);
  // ALT-R: off clears row 25 and gives it to the window; on takes it back, first scrolling
  // the window up one line when the cursor stands on row 25, so that it keeps its text.
  void SetStatusBar(bool on);
  bool StatusBarOn() const { return window_.bottom < ScreenBuffer::kRows; }
  const Window& TerminalWindow() const { return window_; }
  DisplayState& State() { return state_; }
  const DisplayState& State() const { return state_; }
  ScreenDisplayHooks& Hooks() { return hooks_; }
  // The cursor relative to the window, moved inside it when something put it outside.
  int Column();
  int Row();

  void WriteToScreen(uint8_t byte) override;
  void WriteGlyphs(std::string_view glyphs) override;
  void Bell() override;
  void CursorUp(int rows) override;
  void CursorDown(int rows) override;
  void CursorRight(int columns) override;
  void CursorLeft(int columns) override;
  void CursorTo(int column, int row) override;
  void SaveCursor() override;
  void RestoreCursor() override;
  void ReportCursor() override;
  void ClearWindow() override;
  void EraseToEndOfRow() override;
  void EraseToEndOfWindow() override;
  void SelectGraphics(int code) override;
  void ResetGraphicsFlags() override;
  void SetAttribute(uint8_t attribute) override;
  void SetBlinkBit() override;
  void SetIceColours(bool on) override;
  void InsertBlank() override;
  void DeleteCharacter() override;
  void ScrollAreaUp(const DisplayArea& area, int lines) override;
  void ScrollAreaDown(const DisplayArea& area, int lines) override;
  void FillFromCursor(uint8_t attribute, uint8_t character, int rows, int columns) override;
  void PrintCursorRow() override;
  void PrintScreen() override;
  void SetPrinterCapture(bool on) override;

 private:
  int Width() const { return window_.Width(); }
  int Height() const { return window_.Height(); }
  // Window-relative cursor placement; the caller has checked the target.
  void Place(int column, int row);
  void LineFeed();
  void PutGlyph(uint8_t glyph);
  // Clips an area to the window; false when nothing of it is left.
  bool ClipToWindow(const DisplayArea& area, Window& clipped) const;
  bool PrinterReady();
  void Print(std::string_view text);

  ScreenBuffer& screen_;
  ScreenDisplayHooks hooks_;
  Window window_{1, 1, ScreenBuffer::kColumns, ScreenBuffer::kRows - 1};
  DisplayState state_;
};

}  // namespace korvelt
