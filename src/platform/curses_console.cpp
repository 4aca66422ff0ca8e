// The console on a real terminal: mirrors the ScreenBuffer through ncursesw.
#include "platform/curses_console.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <cwchar>

#include "platform/cp437.h"
#include "platform/process_signals.h"

namespace korvelt {

namespace {

// SGR mouse reports of presses, releases and drags; and xterm's ALT keys sent as ESC +
// key (its default sends ALT-A as the UTF-8 of a-acute), its own setting saved and
// put back. Terminals that do not know these sequences ignore them.
constexpr const char* kEnterModes = "\033[?1000h\033[?1002h\033[?1006h\033[?1036s\033[?1036h";
constexpr const char* kLeaveModes = "\033[?1006l\033[?1002l\033[?1000l\033[?1036r";

// PC colour numbers to the terminal's colour numbers (also those of SGR 30..37, 40..47).
constexpr short kTerminalColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The SGR of a cell's background: 40..47, or 100..107 for an iCE colour's bright one.
std::string BackgroundSgr(uint8_t attribute, bool iceColours) {
  const char* lead = iceColours && BlinkOf(attribute) ? ";10" : ";4";
  return lead + std::to_string(kTerminalColour[BackgroundOf(attribute)]);
}

std::string Capability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

// Box-drawing characters B3h..DAh by the arms they have: up 1, down 2, left 4, right 8.
constexpr uint8_t kBoxArms[] = {3,  7,  7,  7,  6,  6,  7,  3,  6,  5,  5,  5,  6,               // B3..BF
                                9,  13, 14, 11, 12, 15, 11, 11, 9,  10, 13, 14, 11, 12, 15, 13,  // C0..CF
                                13, 14, 14, 9,  9,  10, 10, 15, 15, 5,  10};                     // D0..DA

chtype AcsForArms(uint8_t arms) {
  switch (arms) {
    case 3: return ACS_VLINE;
    case 12: return ACS_HLINE;
    case 10: return ACS_ULCORNER;
    case 6: return ACS_URCORNER;
    case 9: return ACS_LLCORNER;
    case 5: return ACS_LRCORNER;
    case 11: return ACS_LTEE;
    case 7: return ACS_RTEE;
    case 14: return ACS_TTEE;
    case 13: return ACS_BTEE;
    default: return ACS_PLUS;
  }
}

// What a terminal without UTF-8 shows for a CP437 character.
chtype FallbackGlyph(uint8_t c) {
  if (c >= 0x20 && c < 0x7F) return c;
  if (c >= 0xB3 && c <= 0xDA) return AcsForArms(kBoxArms[c - 0xB3]);
  switch (c) {
    case 0xB0:
    case 0xB1:
    case 0xB2: return ACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF: return ACS_BLOCK;
    case 0x18:
    case 0x1E: return ACS_UARROW;
    case 0x19:
    case 0x1F: return ACS_DARROW;
    case 0x1A:
    case 0x10: return ACS_RARROW;
    case 0x1B:
    case 0x11: return ACS_LARROW;
    case 0x04: return ACS_DIAMOND;
    case 0x07:
    case 0xF9:
    case 0xFA:
    case 0xFE: return ACS_BULLET;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    case 0x00:
    case 0xFF: return ' ';
    default: return '?';
  }
}

}  // namespace

TerminalCharacterSet ChooseTerminalCharacterSet() {
  TerminalCharacterSet set;
  const char* chosen = setlocale(LC_CTYPE, "");
  set.utf8 = LocaleIsUtf8();
  bool unset = !chosen || strcmp(chosen, "C") == 0 || strcmp(chosen, "POSIX") == 0;
  if (!set.utf8 && unset) set.utf8 = setlocale(LC_CTYPE, "C.UTF-8") != nullptr && LocaleIsUtf8();
  if (set.utf8) return set;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    wint_t wide = btowc(byte);
    set.upperHalf[byte - 0x80] = wide == WEOF ? 0 : static_cast<char32_t>(wide);
  }
  // Nothing needs the single-byte locale any more, and under it the <cctype> functions
  // would change CP437 letters (toupper of 0xE1, sharp s, gives 0xC1, a box piece).
  setlocale(LC_CTYPE, "C");
  return set;
}

CursesConsole::CursesConsole(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd), available_(outputFd >= 0 && isatty(outputFd)) {}

CursesConsole::~CursesConsole() { Stop(); }

bool CursesConsole::Start() {
  termios shellModes{};
  if (tcgetattr(outputFd_, &shellModes) != 0) {
    available_ = false;
    return false;
  }
  utf8_ = ChooseTerminalCharacterSet().utf8;
  // Copies that no child program inherits.
  input_ = fdopen(fcntl(inputFd_ >= 0 ? inputFd_ : outputFd_, F_DUPFD_CLOEXEC, 3), "r");
  output_ = fdopen(fcntl(outputFd_, F_DUPFD_CLOEXEC, 3), "w");
  const char* term = getenv("TERM");
  if (input_ && output_) screen_ = newterm(term && *term ? term : "xterm", output_, input_);
  if (!screen_ && input_ && output_) screen_ = newterm("xterm", output_, input_);
  if (!screen_) {
    if (input_) fclose(input_);
    if (output_) fclose(output_);
    input_ = output_ = nullptr;
    available_ = false;
    return false;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  typeahead(-1);  // keys are read elsewhere: never cut a redraw short for them
  ChooseColours();
  ReadTerminalSize();
  ArmTerminalRescue(outputFd_, shellModes, LeaveSequence());
  EnterProgramModes();
  started_ = true;
  shadowValid_ = false;
  cursorKnown_ = false;
  return true;
}

void CursesConsole::Stop() {
  if (!started_) return;
  if (!suspended_) {
    LeaveProgramModes();
    endwin();
  }
  delscreen(screen_);
  screen_ = nullptr;
  fclose(output_);
  fclose(input_);
  output_ = input_ = nullptr;
  DisarmTerminalRescue();
  started_ = suspended_ = false;
}

void CursesConsole::ChooseColours() {
  bool colours = has_colors();
  bool sixteen = false, iceBackgrounds = false;
  if (colours) {
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    sixteen = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
    iceBackgrounds = COLORS >= 16 && COLOR_PAIRS > 16 * 16;
  }
  for (int attribute = 0; attribute < 256; ++attribute) {
    int foreground = ForegroundOf(static_cast<uint8_t>(attribute));
    int background = BackgroundOf(static_cast<uint8_t>(attribute));
    bool bright = foreground >= 8;
    Look look;
    if (BlinkOf(static_cast<uint8_t>(attribute))) look.attributes |= A_BLINK;
    if (!colours) {
      if (bright) look.attributes |= A_BOLD;
      if (background != kBlack) look.attributes |= A_REVERSE;
    } else if (sixteen) {
      look.pair = static_cast<short>(background * 16 + foreground + 1);
      init_pair(look.pair, static_cast<short>(kTerminalColour[foreground & 7] + (bright ? 8 : 0)),
                kTerminalColour[background]);
    } else {
      // Eight colours: bright foregrounds are bold; white on black is the default pair.
      if (bright) look.attributes |= A_BOLD;
      int index = background * 8 + (foreground & 7);
      constexpr int kDefaultIndex = kBlack * 8 + kLightGrey;
      look.pair = static_cast<short>(index == kDefaultIndex ? 0 : index < kDefaultIndex ? index + 1 : index);
      if (look.pair != 0) init_pair(look.pair, kTerminalColour[foreground & 7], kTerminalColour[background]);
    }
    looks_[attribute] = look;
    iceLooks_[attribute] = look;
    if (iceBackgrounds && BlinkOf(static_cast<uint8_t>(attribute))) {
      // Pairs 129..256 are free: bright backgrounds 8..15 with every foreground.
      Look ice;
      ice.pair = static_cast<short>((background + 8) * 16 + foreground + 1);
      init_pair(ice.pair, static_cast<short>(kTerminalColour[foreground & 7] + (bright ? 8 : 0)),
                static_cast<short>(kTerminalColour[background] + 8));
      iceLooks_[attribute] = ice;
    }
  }
}

void CursesConsole::EnterProgramModes() { WriteToTerminal(kEnterModes); }

void CursesConsole::LeaveProgramModes() {
  WriteToTerminal(std::string(kLeaveModes) + Capability("Se"));
  shownShape_ = CursorShape::kNormal;
  cursorKnown_ = false;
}

// What puts the terminal back after a crash. It begins with CAN, which ends any escape
// sequence that was cut off half-written.
std::string CursesConsole::LeaveSequence() const {
  return "\030" + std::string(kLeaveModes) + Capability("Se") + Capability("sgr0") + Capability("cnorm") +
         Capability("rmcup");
}

void CursesConsole::ReadTerminalSize() {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS))
    resize_term(size.ws_row, size.ws_col);
  rows_ = LINES;
  columns_ = COLS;
}

void CursesConsole::Resized() {
  if (!started_ || suspended_) return;  // Start and Resume read the size themselves
  reset_prog_mode();                    // a shell that stopped the program may have changed the modes
  ReadTerminalSize();
  werase(stdscr);
  clearok(curscr, TRUE);
  shadowValid_ = false;
  cursorKnown_ = false;
  tooSmallShown_ = false;
}

void CursesConsole::Present(const ScreenBuffer& screen) {
  if (!available_ || suspended_) return;
  if (!started_ && !Start()) return;
  if (rows_ < kMinimumRows || columns_ < kMinimumColumns) {
    if (!tooSmallShown_) ShowTooSmall();
    return;
  }
  if (tooSmallShown_) {
    tooSmallShown_ = false;
    werase(stdscr);
    clearok(curscr, TRUE);
  }
  bool hide = screen.GetCursorShape() == CursorShape::kHidden;
  if (hide && (!cursorKnown_ || shownShape_ != CursorShape::kHidden)) curs_set(0);
  DrawChangedCells(screen);
  PlaceCursor(screen);
  wnoutrefresh(stdscr);
  doupdate();
  if (!hide && (!cursorKnown_ || shownShape_ != screen.GetCursorShape())) {
    curs_set(screen.GetCursorShape() == CursorShape::kBlock ? 2 : 1);
    WriteToTerminal(CursorShapeSequence(screen.GetCursorShape()));
  }
  shownShape_ = screen.GetCursorShape();
  cursorKnown_ = true;
}

void CursesConsole::DrawChangedCells(const ScreenBuffer& screen) {
  const ScreenBuffer::Cells& cells = screen.AllCells();
  if (screen.IceColours() != iceShown_) {
    iceShown_ = screen.IceColours();
    shadowValid_ = false;
  }
  for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
    for (int column = 1; column <= ScreenBuffer::kColumns; ++column) {
      size_t index = static_cast<size_t>((row - 1) * ScreenBuffer::kColumns + (column - 1));
      if (shadowValid_ && cells[index] == shadow_[index]) continue;
      DrawCell(column, row, cells[index]);
      shadow_[index] = cells[index];
    }
  }
  shadowValid_ = true;
}

void CursesConsole::DrawCell(int column, int row, const Cell& cell) {
  const Look& look = iceShown_ ? iceLooks_[cell.attribute] : looks_[cell.attribute];
  if (!utf8_) {
    mvwaddch(stdscr, row - 1, column - 1, FallbackGlyph(cell.character) | look.attributes | COLOR_PAIR(look.pair));
    return;
  }
  wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.character)), 0};
  cchar_t glyph;
  setcchar(&glyph, text, look.attributes, look.pair, nullptr);
  mvwadd_wch(stdscr, row - 1, column - 1, &glyph);
}

void CursesConsole::PlaceCursor(const ScreenBuffer& screen) {
  shownCursorColumn_ = screen.CursorColumn();
  shownCursorRow_ = screen.CursorRow();
  wmove(stdscr, shownCursorRow_ - 1, shownCursorColumn_ - 1);
}

void CursesConsole::ShowTooSmall() {
  werase(stdscr);
  std::string first = "KORVELT needs a screen of at least 80 x 25.";
  std::string second =
      "This one is " + std::to_string(columns_) + " x " + std::to_string(rows_) + ". Please make it larger.";
  int top = rows_ / 2 - 1;
  for (const std::string& line : {first, second}) {
    int width = std::min(static_cast<int>(line.size()), columns_);
    mvwaddnstr(stdscr, std::max(top, 0), std::max((columns_ - width) / 2, 0), line.c_str(), width);
    ++top;
  }
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
  tooSmallShown_ = true;
  shadowValid_ = false;
  cursorKnown_ = false;
}

void CursesConsole::Suspend() {
  if (!started_ || suspended_) return;
  std::string shown = ScreenForChild();
  LeaveProgramModes();
  endwin();
  WriteToTerminal(shown);
  suspended_ = true;
}

std::string CursesConsole::ScreenForChild() const {
  std::string text = "\033[H\033[2J";
  if (!shadowValid_ || tooSmallShown_) return text;
  int current = -1;
  for (int row = 1; row <= shownCursorRow_; ++row) {
    int end = ScreenBuffer::kColumns;
    if (row == shownCursorRow_) {
      end = shownCursorColumn_ - 1;
    } else {
      while (end > 0 && shadow_[(row - 1) * ScreenBuffer::kColumns + end - 1] == Cell{}) --end;
    }
    for (int column = 1; column <= end; ++column) {
      const Cell& cell = shadow_[(row - 1) * ScreenBuffer::kColumns + column - 1];
      if (cell.attribute != current) {
        current = cell.attribute;
        text += "\033[0;3" + std::to_string(kTerminalColour[ForegroundOf(cell.attribute) & 7]) +
                BackgroundSgr(cell.attribute, iceShown_) + (ForegroundOf(cell.attribute) >= 8 ? ";1" : "") +
                (BlinkOf(cell.attribute) && !iceShown_ ? ";5" : "") + "m";
      }
      AppendUtf8(text, Cp437ToUnicode(cell.character));
    }
    text += "\033[0m";
    current = -1;
    if (row < shownCursorRow_) text += "\r\n";
  }
  return text;
}

void CursesConsole::Resume() {
  if (!started_ || !suspended_) return;
  suspended_ = false;
  ReadTerminalSize();
  clearok(curscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();  // back to program modes and the full-screen buffer, showing the last screen
  EnterProgramModes();
  shadowValid_ = false;
  tooSmallShown_ = false;
}

void CursesConsole::Bell() {
  if (started_ && !suspended_) beep();
}

void CursesConsole::WriteToTerminal(const std::string& bytes) { WriteFully(outputFd_, bytes.data(), bytes.size()); }

std::string CursesConsole::CursorShapeSequence(CursorShape shape) const {
  std::string setShape = Capability("Ss");
  if (setShape.empty()) return {};
  // The PC's cursors: a blinking underline, or a blinking block.
  const char* sequence = tiparm(setShape.c_str(), shape == CursorShape::kBlock ? 1 : 3);
  return sequence ? sequence : "";
}

}  // namespace korvelt
