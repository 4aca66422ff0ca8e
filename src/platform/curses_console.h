// The console on a real terminal: mirrors the ScreenBuffer through ncursesw.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

struct screen;  // ncurses' SCREEN

namespace korvelt {

// The terminal's character set, from the user's locale. A locale left unset (C or POSIX)
// is taken as UTF-8, as today's terminals are, and LC_CTYPE becomes C.UTF-8; a locale of
// a single-byte character set keeps its characters (upperHalf: what bytes 80h..FFh stand
// for, 0 where nothing), line drawing comes from the terminal's alternate characters,
// and LC_CTYPE is left at C.
struct TerminalCharacterSet {
  bool utf8 = true;
  std::array<char32_t, 128> upperHalf{};
};
TerminalCharacterSet ChooseTerminalCharacterSet();

class CursesConsole : public Console {
 public:
  // The terminal's descriptors; nothing is done to them until the first Present.
  // When output is not a terminal the console does nothing at all.
  CursesConsole(int inputFd, int outputFd);
  ~CursesConsole() override;
  CursesConsole(const CursesConsole&) = delete;
  CursesConsole& operator=(const CursesConsole&) = delete;

  void Present(const ScreenBuffer& screen) override;
  // Leaves full-screen mode for a child program. The terminal is cleared and shows the
  // last screen's rows down to the cursor, so that the child's output follows them as it
  // did on the PC.
  void Suspend() override;
  void Resume() override;
  bool Started() const override { return started_; }
  void Bell() override;

  // The terminal changed size (SIGWINCH) or came back from being stopped: the next
  // Present draws everything.
  void Resized();
  // Whether the next Present must draw whatever the screen's change count says.
  bool NeedsFullRedraw() const { return started_ && !suspended_ && !shadowValid_; }
  // Puts the terminal back as it was found; Present would start it again.
  void Stop();

  static constexpr int kMinimumColumns = ScreenBuffer::kColumns;
  static constexpr int kMinimumRows = ScreenBuffer::kRows;

 private:
  struct Look {
    unsigned int attributes = 0;  // ncurses attr_t
    short pair = 0;
  };

  bool Start();
  void ChooseColours();
  void EnterProgramModes();
  void LeaveProgramModes();
  void ReadTerminalSize();
  void DrawChangedCells(const ScreenBuffer& screen);
  void DrawCell(int column, int row, const Cell& cell);
  void PlaceCursor(const ScreenBuffer& screen);
  void ShowTooSmall();
  void WriteToTerminal(const std::string& bytes);
  std::string CursorShapeSequence(CursorShape shape) const;
  std::string LeaveSequence() const;
  std::string ScreenForChild() const;

  int inputFd_, outputFd_;
  bool available_;
  bool started_ = false, suspended_ = false;
  screen* screen_ = nullptr;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
  bool utf8_ = false;
  int rows_ = 0, columns_ = 0;
  bool tooSmallShown_ = false;
  std::array<Look, 256> looks_{};
  // The same attributes with iCE colours: bright backgrounds where the terminal has 16
  // colours and pairs enough, else blinking as in looks_.
  std::array<Look, 256> iceLooks_{};
  bool iceShown_ = false;
  std::array<Cell, ScreenBuffer::kColumns * ScreenBuffer::kRows> shadow_{};
  bool shadowValid_ = false;
  bool cursorKnown_ = false;
  int shownCursorColumn_ = 1, shownCursorRow_ = 1;
  CursorShape shownShape_ = CursorShape::kNormal;
};

}  // namespace korvelt
