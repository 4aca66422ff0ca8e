// The smart responder's rules, in their order, on prompts found from the cursor's row up.
#include "automation/smart_responder.h"

#include <gtest/gtest.h>

namespace korvelt {
namespace {

TEST(SmartResponder, RulesInOrder) {
  struct Case {
    const char* prompt;
    const char* answer;
  };
  const Case cases[] = {
      {"Do you wish to receive these messages (Y/N)?", "Y\r"},
      {"Continue (Y/N)?", "N\r"},
      {"Press ESC twice to abort", "\x1B\x1B"},
      {"Press ENTER to continue [Q]uit", "\r"},
      {"Press RETURN", "\r"},
      {"[N]ext, [Q]uit or [G]oodbye", "N\r"},
      {"(Q)uit or (G)oodbye", "Q\r"},
      {"{g}oodbye [s]can", "G\r"},
      {"[S]kip", "S\r"},
      {"[A]gain ) N outside", "\r"},
      {"QMAIL Command:", "N\r"},
      {"-- more --", "N\r"},
      {"Main Board - Your Command", "G\r"},
      {"Enter something", "\r"},
  };
  for (const Case& c : cases) {
    ScreenBuffer screen;
    screen.WriteText(1, 7, c.prompt, 7);
    screen.SetCursor(1, 9);  // two empty rows under the prompt
    EXPECT_EQ(SmartResponder(screen), c.answer) << c.prompt;
  }
}

TEST(SmartResponder, BlankScreenAboveTheCursorGivesAReturn) {
  ScreenBuffer screen;
  screen.WriteText(1, 12, "[N]ext below the cursor", 7);
  screen.SetCursor(1, 10);
  EXPECT_EQ(SmartResponder(screen), "\r");
}

}  // namespace
}  // namespace korvelt
