// The one-line text input, the choice among words and the bounded number reader.
#include "toolkit/input_widgets.h"

#include <gtest/gtest.h>

#include "toolkit/field_box.h"
#include "toolkit/widget_test_support.h"

namespace korvelt {
namespace {

using testing::WidgetBench;

TEST(TextInput, UpperCasesEditsAndAccepts) {
  WidgetBench bench;
  bench.Type("my dir!");
  bench.Press(keys::kHome);
  bench.Press(keys::kDelete);
  bench.Press(keys::kEnd);
  bench.Press(keys::kLeft);
  bench.Press(keys::kBackspace);
  bench.Type("X\r");
  TextInputResult result = ReadTextInput(bench.ui, {2, 25, "What directory to create? "}, 8);
  EXPECT_EQ(result.text, "Y DIX!");
  EXPECT_FALSE(result.Escaped());
  EXPECT_EQ(bench.Row(25).substr(0, 33), " What directory to create? Y DIX!");
}

TEST(TextInput, EscapeGivesUpAndMacrosArriveAsKeys) {
  WidgetBench bench;
  bench.keys.macros[1] = "5551234\r";
  bench.Press(keys::kAltF1);
  EXPECT_EQ(ReadTextInput(bench.ui, {2, 25, "Enter number to dial "}, 20).text, "5551234");

  bench.Type("abc\x1B");
  EXPECT_TRUE(ReadTextInput(bench.ui, {2, 25, "Enter number to dial "}, 20).Escaped());
}

TEST(TextInput, AnOfferedTextIsReplacedByTypingAndEditedByCursorKeys) {
  struct Case {
    std::vector<int> keys;
    const char* text;
  };
  const Case cases[] = {
      {{'m', 'y', 'c', 'a', 'p'}, "MYCAP"},
      {{keys::kBackspace, 'X'}, "KORVELX"},
      {{keys::kHome, 'X'}, "XKORVELT"},
      {{keys::kLeft, keys::kDelete, 'S'}, "KORVELS"},
      {{keys::kInsert, keys::kHome, 'C'}, "CORVELT"},
  };
  for (const Case& c : cases) {
    WidgetBench bench;
    for (int key : c.keys) bench.Press(key);
    bench.Press(keys::kEnter);
    EXPECT_EQ(ReadTextInput(bench.ui, {25, 12, ""}, 8, "KORVELT", true).text, c.text) << c.text;
  }
}

TEST(TextInput, MaskedInputShowsAsterisks) {
  WidgetBench bench;
  bench.Type("hush\r");
  TextInputResult result = ReadTextInput(bench.ui, {3, 25, "Enter password : "}, 15, "", false, true);
  EXPECT_EQ(result.text, "hush");
  EXPECT_EQ(bench.Row(25), "  Enter password : ****");
}

TEST(Choice, WordsComeFromUnderscoresOrBlanks) {
  EXPECT_EQ(ChoiceWords("_NAME_ _TIME_ _CALLS_ _QUIT_"), (std::vector<std::string>{"NAME", "TIME", "CALLS", "QUIT"}));
  EXPECT_EQ(ChoiceWords("_XON/XOFF_ _RTS/CTS_"), (std::vector<std::string>{"XON/XOFF", "RTS/CTS"}));
  EXPECT_EQ(ChoiceWords("300 1200 2400"), (std::vector<std::string>{"300", "1200", "2400"}));
}

TEST(Choice, MovesRoundBothWaysAndReportsHowItEnded) {
  struct Case {
    std::vector<int> keys;
    bool upDownLeave;
    int index;
    int lastKey;
  };
  const Case cases[] = {
      {{keys::kRight, keys::kEnter}, false, 0, keys::kEnter},  // after QUIT comes NAME
      {{keys::kSpace, keys::kTab, keys::kEnter}, false, 1, keys::kEnter},
      {{keys::kLeft, keys::kShiftTab, keys::kEnter}, false, 1, keys::kEnter},
      {{keys::kDown, keys::kEnter}, false, 0, keys::kEnter},
      {{keys::kLeft, keys::kEscape}, false, 2, keys::kEscape},
      {{keys::kLeft, keys::kUp}, true, 2, keys::kUp},
  };
  for (const Case& c : cases) {
    WidgetBench bench;
    for (int key : c.keys) bench.Press(key);
    PromptSpec where{3, 25, "Sort Directory by which field?  ", c.upDownLeave};
    ChoiceResult result = ReadChoice(bench.ui, where, "_NAME_ _TIME_ _CALLS_ _QUIT_", 3);
    EXPECT_EQ(result.index, c.index);
    EXPECT_EQ(result.lastKey, c.lastKey);
  }
}

TEST(NumberReader, RefusesValuesPastItsBounds) {
  WidgetBench bench;
  bench.Press(keys::kBackspace);
  bench.Press(keys::kBackspace);
  bench.Type("300\r");
  bench.Press(keys::kBackspace);
  bench.Press(keys::kBackspace);
  bench.Press(keys::kBackspace);
  bench.Type("x45\r");
  NumberResult result = ReadNumber(bench.ui, {3, 25, "Enter dial time : "}, 3, 0, 255, 30);
  EXPECT_EQ(result.value, 45);
  EXPECT_EQ(bench.platform.speaker.Tones().size(), 4u);  // two beeps: 300 and the letter

  bench.Type("9\x1B");
  EXPECT_EQ(ReadNumber(bench.ui, {3, 25, "Enter dial time : "}, 3, 0, 255, 30).value, 30);
}

TEST(NumberReader, AFullFieldShowsEveryDigit) {
  WidgetBench bench;
  bench.Type("125");
  std::string shown;
  bench.platform.events.onIdle = [&] {
    if (!shown.empty()) return bench.Press(keys::kEscape);  // a refused value
    shown = bench.Row(25);
    bench.Press(keys::kEnter);
  };
  EXPECT_EQ(ReadNumber(bench.ui, {3, 25, "Enter dial time : "}, 3, 0, 255, 30).value, 125);
  EXPECT_EQ(shown, "  Enter dial time : 125");
}

TEST(Choice, TheChosenWordIsSeenWholeOnATooNarrowRow) {
  const struct {
    const char* words;
    int column;
  } cases[] = {
      {"300 1200 2400 4800 7200 9600 12000 14400 19200 38400 57600", 16},  // shared blanks
      {"_ALPHA_ _BRAVO_ _CHARLIE_ _DELTA_ _ECHO_ _FOXTROT_ _GOLF_", 40},   // starts at a later word
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = ChoiceWords(c.words);
    int last = static_cast<int>(words.size()) - 1;
    for (int chosen : {0, last}) {
      WidgetBench bench;
      std::string row;
      bench.platform.events.onIdle = [&] {
        row = bench.platform.screen.RowText(25);
        bench.Press(keys::kEnter);
      };
      std::string prompt(static_cast<size_t>(c.column - 3), '.');
      ReadChoice(bench.ui, {3, 25, prompt}, c.words, chosen);
      const std::string& word = words[static_cast<size_t>(chosen)];
      size_t at = row.find(" " + word + " ");
      if (chosen == last && at == std::string::npos && row.size() >= word.size() + 1 &&
          row.compare(row.size() - word.size() - 1, word.size() + 1, " " + word) == 0)
        at = row.size() - word.size() - 1;
      ASSERT_NE(at, std::string::npos) << word << " in [" << row << "]";
      EXPECT_EQ(bench.platform.screen.At(static_cast<int>(at) + 2, 25).attribute, bench.colours.Input()) << word;
    }
  }
}

TEST(FieldBox, AnUntitledBoxHasAPlainTopBorder) {
  WidgetBench bench;
  std::string top;
  bench.platform.events.onIdle = [&] {
    top = bench.platform.screen.RowText(12).substr(16, 49);
    bench.Press(keys::kEscape);
  };
  FieldBoxSpec spec{17, 12, 65, 14, "", "", 25, false, true};
  spec.prompt = "Enter search string : ";
  AskInFieldBox(bench.ui, spec);
  EXPECT_EQ(top.find_first_not_of("\xC4", 1), top.size() - 1) << top;
}

}  // namespace
}  // namespace korvelt
