// Row 25's text: terminal mode off line, and the fields of a call on line.
#include "terminal/status_bar.h"

#include <gtest/gtest.h>

#include "directory/directory_file.h"
#include "platform/text.h"

namespace korvelt {
namespace {

const std::string kSep = "\xB3";

struct BarBench {
  FakeClock clock;
  ScreenBuffer screen;
  ScreenDisplay display{screen};
  Settings settings;
  DirectoryEntry call = MakeBlankEntry(settings);
  StatusBarFacts facts;
  StatusBar bar{screen, display, clock, settings, [this] { return facts; }};

  BarBench() {
    clock.SetDateTime(2027, 1, 4, 23, 59, 58);
    SetField(call.name, "Sunset BBS");
    call.dataBits = 8;
    call.stopBits = 1;
    call.parity = 'N';
    call.baud = 2400;
    facts.call = &call;
    facts.carrier = true;
    facts.connectLine = "CONNECT 28800/ARQ";
    facts.portSpeed = 38400;
    facts.emulation = Emulation::kAnsi;
    facts.secondsOnLine = 3723;
  }
};

std::string OnLineBar(const std::string& name, const std::string& speed, const std::string& line,
                      const std::string& flags) {
  return PaddedOrCut(" " + PaddedOrCut(name, 30) + kSep + "ANSI " + kSep + speed + kSep + line + kSep + "01:02:03" +
                         kSep + "23:59:58" + kSep + flags,
                     ScreenBuffer::kColumns);
}

TEST(StatusBar, TerminalModeOffLineShowsTheTitleOrTheScriptsText) {
  BarBench b;
  b.facts.inTerminalMode = true;
  b.facts.carrier = false;
  std::string title = "KORVELT version 2.00 Terminal       F1 for HELP - ESC exits";
  EXPECT_EQ(b.bar.Text(), PaddedOrCut(std::string((80 - title.size()) / 2, ' ') + title, 80));
  b.facts.scriptText = "Logging in to the board";
  EXPECT_EQ(b.bar.Text(), PaddedOrCut(" Logging in to the board", 80));
}

TEST(StatusBar, TheFieldsOfACallOnLine) {
  struct Case {
    const char* what;
    std::function<void(BarBench&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"plain call", [](BarBench&) {}, OnLineBar("Sunset BBS", "28800", "38400   8-N-1", "   ")},
      {"port locked: the call's baud", [](BarBench& b) { b.settings.portLocked = true; },
       OnLineBar("Sunset BBS", "28800", "L2400   8-N-1", "   ")},
      {"odd line settings",
       [](BarBench& b) {
         b.call.dataBits = 6;
         b.call.stopBits = 0;
         b.call.parity = 'e';
       },
       OnLineBar("Sunset BBS", "28800", "38400   --E--", "   ")},
      {"no digits after CONNECT", [](BarBench& b) { b.facts.connectLine = "CONNECT"; },
       OnLineBar("Sunset BBS", "     ", "38400   8-N-1", "   ")},
      {"a script's text in place of the name",
       [](BarBench& b) { b.facts.scriptText = "Fetching the mail from the hub board"; },
       OnLineBar("Fetching the mail from the hub ", "28800", "38400   8-N-1", "   ")},
      {"flags",
       [](BarBench& b) {
         b.facts.captureFlag = 'C';
         b.facts.scriptFlag = 'A';
         b.facts.printerCapture = true;
       },
       OnLineBar("Sunset BBS", "28800", "38400   8-N-1", "CAP")},
  };
  for (const Case& c : cases) {
    BarBench b;
    c.change(b);
    EXPECT_EQ(b.bar.Text(), c.expected) << c.what;
  }
}

// A dialled call builds its speed and line fields once; terminal mode on line every time.
TEST(StatusBar, LineFieldsOfADialledCallStayUntilTheNextCall) {
  BarBench b;
  const std::string first = b.bar.Text();
  b.facts.portSpeed = 9600;
  EXPECT_EQ(b.bar.Text(), first);
  b.bar.NewCall();
  EXPECT_NE(b.bar.Text().find("9600    8-N-1"), std::string::npos);
  b.facts.inTerminalMode = true;
  b.facts.portSpeed = 1200;
  EXPECT_NE(b.bar.Text().find("1200    8-N-1"), std::string::npos);
}

// Row 25 is written only while the bar is on, keeping the cursor where it was.
TEST(StatusBar, DrawingWritesRow25AndLeavesTheCursor) {
  BarBench b;
  b.screen.SetCursor(7, 9);
  b.display.SetStatusBar(false);
  b.bar.Draw();
  EXPECT_EQ(b.screen.TrimmedRowText(25), "");
  b.display.SetStatusBar(true);
  b.bar.Draw();
  EXPECT_EQ(b.screen.RowText(25), b.bar.Text());
  EXPECT_EQ(b.screen.CursorColumn(), 7);
  EXPECT_EQ(b.screen.CursorRow(), 9);
}

}  // namespace
}  // namespace korvelt
