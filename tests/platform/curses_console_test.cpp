// The console on a pseudo-terminal: what a child program is handed, and the terminal
// modes around it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/curses_console.h"

namespace korvelt {
namespace {

struct PtyConsole : ::testing::Test {
  int master = -1, slave = -1;
  PtyConsole() {
    setenv("TERM", "xterm-256color", 1);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    openpty(&master, &slave, nullptr, nullptr, &size);
  }
  ~PtyConsole() override {
    close(slave);
    close(master);
  }
  // Everything the console has written so far (it writes before returning).
  std::string Output() const {
    std::string text;
    char buffer[4096];
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0) {
      ssize_t count = read(master, buffer, sizeof buffer);
      if (count <= 0) break;
      text.append(buffer, static_cast<size_t>(count));
    }
    return text;
  }
  bool Cooked() const {
    termios modes{};
    tcgetattr(slave, &modes);
    return (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
  }
};

TEST_F(PtyConsole, HandsAChildTheScreenDownToTheCursorInCookedMode) {
  CursesConsole console(slave, slave);
  ScreenBuffer screen;
  EXPECT_FALSE(console.Started());
  EXPECT_EQ(Output(), "") << "nothing is written before the first present";
  screen.WriteText(1, 1, "  Enter EXIT  ", MakeAttribute(kWhite, kRed));
  screen.WriteText(1, 2, "\xC9\xCD", MakeAttribute(kBrown, kBlack, true));
  screen.WriteText(1, 3, "ab", kWhiteOnBlack);
  screen.WriteText(1, 5, "below the cursor", kWhiteOnBlack);
  screen.SetCursor(3, 3);
  console.Present(screen);
  EXPECT_TRUE(console.Started());
  EXPECT_FALSE(Cooked());
  Output();

  console.Suspend();
  EXPECT_TRUE(Cooked());
  std::string handed = Output();
  size_t cleared = handed.rfind("\033[H\033[2J");
  ASSERT_NE(cleared, std::string::npos);
  std::string rows = handed.substr(cleared + 7);
  std::erase(rows, '\r');  // the terminal's own output processing adds one to each line end
  EXPECT_EQ(rows,
            "\033[0;37;41;1m  Enter EXIT  \033[0m\n"
            "\033[0;33;40;5m\xE2\x95\x94\xE2\x95\x90\033[0m\n"
            "\033[0;37;40mab\033[0m");

  console.Resume();
  EXPECT_FALSE(Cooked());
  console.Present(screen);
  console.Stop();
  EXPECT_TRUE(Cooked());
  EXPECT_NE(Output().find("\033[?1000l"), std::string::npos) << "mouse reports switched off";
}

TEST_F(PtyConsole, SaysSoWhenTheTerminalIsTooSmall) {
  winsize small{};
  small.ws_row = 20;
  small.ws_col = 60;
  ioctl(slave, TIOCSWINSZ, &small);
  CursesConsole console(slave, slave);
  ScreenBuffer screen;
  screen.WriteText(1, 1, "CONTENT", kWhiteOnBlack);
  console.Present(screen);
  std::string shown = Output();
  EXPECT_NE(shown.find("KORVELT needs a screen of at least 80 x 25."), std::string::npos);
  EXPECT_NE(shown.find("This one is 60 x 20."), std::string::npos);
  EXPECT_EQ(shown.find("CONTENT"), std::string::npos);

  winsize enough{};
  enough.ws_row = 25;
  enough.ws_col = 80;
  ioctl(slave, TIOCSWINSZ, &enough);
  console.Resized();
  console.Present(screen);
  EXPECT_NE(Output().find("CONTENT"), std::string::npos);
}

// A terminal in a locale of another character set gets line drawing from its own
// alternate character set rather than UTF-8 it cannot show.
TEST_F(PtyConsole, DrawsLinesWithTheTerminalsOwnCharactersOutsideUtf8) {
  char directory[] = "/tmp/korvelt-locale-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  std::string make = std::string("localedef -i en_US -f ISO-8859-1 ") + directory + "/en_US.ISO-8859-1 >/dev/null 2>&1";
  bool made = std::system(make.c_str()) == 0;
  if (made) {
    setenv("LOCPATH", directory, 1);
    setenv("LC_ALL", "en_US.ISO-8859-1", 1);
    CursesConsole console(slave, slave);
    ScreenBuffer screen;
    screen.WriteText(1, 1, "\xC9\xCD\xBB", kWhiteOnBlack);
    console.Present(screen);
    std::string shown = Output();
    console.Stop();
    size_t alternate = shown.find("\033(0");
    EXPECT_NE(alternate, std::string::npos) << "the alternate character set is never chosen";
    EXPECT_NE(shown.find("lqk", alternate), std::string::npos) << "corners and line as l, q, k";
    EXPECT_EQ(shown.find("\xE2\x95\x94"), std::string::npos) << "no UTF-8";
    TerminalCharacterSet set = ChooseTerminalCharacterSet();
    EXPECT_FALSE(set.utf8);
    EXPECT_EQ(set.upperHalf[0xE9 - 0x80], U'\u00E9');
    EXPECT_EQ(std::toupper(0xE1), 0xE1) << "the single-byte locale does not stay in force";
  }
  std::system((std::string("rm -rf ") + directory).c_str());
  if (!made) GTEST_SKIP() << "localedef cannot make an ISO-8859-1 locale here";
}

}  // namespace
}  // namespace korvelt
