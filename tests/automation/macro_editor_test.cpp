// The macro editor and the macro summary on the fake platform.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>

#include "automation/key_reader.h"
#include "automation/macro_editor.h"
#include "core/errors.h"
#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "support/key_text.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;

class MacroScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    programPath = directory.string() + "/";
    macros.Set(1, "ATZ#");
    macros.Set(20, "last one");
    // Each time the screen waits for the user, the next step looks at it and types.
    platform.events.onIdle = [this] {
      if (steps.empty()) return;
      auto step = std::move(steps.front());
      steps.pop_front();
      step();
    };
  }
  void Then(std::function<void()> step) { steps.push_back(std::move(step)); }
  void Type(std::string keys) {
    Then([this, keys] { platform.keyboard.Type(keys); });
  }
  bool Edit() { return EditMacros(ui, macros, programPath, report); }
  std::string Row(int row) { return platform.screen.TrimmedRowText(row); }
  bool Saved() { return fs::exists(directory / "KORVELT.MAC"); }

  FakePlatform platform;
  std::vector<std::pair<int, std::string>> errors;
  ErrorReporter report = [this](ErrorNumber error, std::string_view text) {
    errors.emplace_back(NumberOf(error), std::string(text));
  };
  KeyReader reader{platform, report};
  Colours colours;
  Ui ui{platform, reader, colours, [] { return true; }};
  MacroSet macros;
  testing::TempDirectory scratch;
  const fs::path directory{scratch.Path()};
  std::string programPath;
  std::deque<std::function<void()>> steps;
};

TEST_F(MacroScreens, EditorShowsTheMacrosAndSavesOnF10) {
  Then([this] {
    EXPECT_EQ(Row(1).find("KORVELT version 2.00") != std::string::npos, true);
    EXPECT_NE(Row(3).find(" MACRO STRINGS "), std::string::npos);
    EXPECT_NE(Row(24).find(" # = RETURN CHAR, ~ = HALF SEC PAUSE, F1 HELP, F10 ACCEPTS, ESC ABORTS "),
              std::string::npos);
    EXPECT_EQ(platform.screen.RowText(4).substr(2, 13), "ALT-F1   ATZ#");
    EXPECT_EQ(platform.screen.RowText(13).substr(2, 7), "ALT-F10");
    EXPECT_EQ(platform.screen.RowText(14).substr(2, 7), "CTRL-F1");
    EXPECT_EQ(platform.screen.RowText(23).substr(2, 17), "CTRL-F10 last one");
    EXPECT_EQ(platform.screen.At(12, 4).attribute, colours.Input());
    EXPECT_EQ(platform.screen.At(76, 4).attribute, colours.Input()) << "65 columns wide";
    EXPECT_NE(platform.screen.At(77, 4).attribute, colours.Input());
    EXPECT_EQ(platform.screen.CursorRow(), 4);
    platform.keyboard.Type(KeyText({keys::kEnd}) + "^M");  // End: add to the offered text
  });
  // Up from the first field wraps to the last, Down from the last back to the first.
  Type(KeyText({keys::kUp, keys::kEnd, '!', keys::kDown, keys::kDown, 'x', keys::F(10)}));
  EXPECT_TRUE(Edit());
  EXPECT_EQ(macros.Get(1), "ATZ#^M");
  EXPECT_EQ(macros.Get(2), "x");
  EXPECT_EQ(macros.Get(20), "last one!");
  EXPECT_EQ(LoadMacros(directory, report), macros);
  EXPECT_TRUE(errors.empty());
}

TEST_F(MacroScreens, FieldsScrollAndHoldTwoHundredCharacters) {
  Type(KeyText({keys::kEnd}) + std::string(210, 'a') + KeyText({keys::F(10)}));
  EXPECT_TRUE(Edit());
  EXPECT_EQ(macros.Get(1), "ATZ#" + std::string(196, 'a'));
}

TEST_F(MacroScreens, EscapeAsksWhetherToSave) {
  const MacroSet before = macros;
  Type("changed" + KeyText({keys::kEscape}));
  Then([this] {
    EXPECT_NE(platform.screen.RowText(25).find(" Do you want to save these macros? (Y/N) "), std::string::npos);
    platform.keyboard.Type(KeyText({keys::kEscape}));  // back to editing, the change kept
  });
  Type("!" + KeyText({keys::kEscape, 'x'}));  // any other key leaves without saving
  EXPECT_FALSE(Edit());
  EXPECT_EQ(macros, before);
  EXPECT_FALSE(Saved());

  Type(KeyText({keys::kEnd}) + "?" + KeyText({keys::kEscape, 'y'}));
  EXPECT_TRUE(Edit());
  EXPECT_EQ(macros.Get(1), "ATZ#?");
  EXPECT_TRUE(Saved());
}

TEST_F(MacroScreens, HelpPageAndItsHighlightedLines) {
  Type(KeyText({keys::F(1)}));
  Then([this] {
    int top = 0;
    for (int row = 1; row <= 25 && !top; ++row)
      if (Row(row).find(" EDITING MACROS ") != std::string::npos) top = row;
    ASSERT_GT(top, 0);
    EXPECT_NE(Row(top + 1).find("Enter the text you wish associated with the labelled keystrokes."), std::string::npos);
    int column = static_cast<int>(platform.screen.RowText(top + 9).find("*NAME")) + 1;
    EXPECT_EQ(platform.screen.At(column, top + 9).attribute,
              MakeAttribute(colours.menuForeground, colours.helpBackground));
    EXPECT_EQ(platform.screen.At(column, top + 1).attribute, colours.Help());
    EXPECT_NE(Row(top + 24).find(" PRESS ESC KEY TO CONTINUE "), std::string::npos);
    platform.keyboard.Type(KeyText({'q', keys::kEscape}));  // only ESC closes it
  });
  Then([this] {
    EXPECT_NE(Row(3).find(" MACRO STRINGS "), std::string::npos) << "the help page is gone";
    platform.keyboard.Type(KeyText({keys::kEnd}) + "z" + KeyText({keys::F(10)}));
  });
  EXPECT_TRUE(Edit());
  EXPECT_EQ(macros.Get(1), "ATZ#z") << "the q typed at the help page went nowhere";
}

TEST_F(MacroScreens, MacroKeyInAFieldTypesItsText) {
  reader.SetMacroExpander([this](int number) { return macros.Get(number); });
  Type(KeyText({keys::kDown, keys::kCtrlF1 + 9, keys::F(10)}));
  EXPECT_TRUE(Edit());
  EXPECT_EQ(macros.Get(2), "last one");
}

TEST_F(MacroScreens, SaveThatCannotBeWrittenIsAFault) {
  programPath = (directory / "missing").string() + "/";
  Type(KeyText({keys::F(10)}));
  EXPECT_THROW(Edit(), RuntimeFault);
}

TEST_F(MacroScreens, SummaryListsEveryMacro) {
  macros.Set(11, std::string(60, 'm'));
  Then([this] {
    int top = 0;
    for (int row = 1; row <= 25 && !top; ++row)
      if (Row(row).find(" SUMMARY OF MACROS AVAILABLE ") != std::string::npos) top = row;
    ASSERT_GT(top, 0);
    std::string first = Row(top + 1);
    EXPECT_NE(first.find("ALT-F1     ATZ#"), std::string::npos);
    EXPECT_NE(Row(top + 2).find("ALT-F2     is not assigned."), std::string::npos);
    int column = static_cast<int>(platform.screen.RowText(top + 2).find("ALT-F2")) + 1;
    EXPECT_EQ(platform.screen.At(column, top + 2).attribute,
              MakeAttribute(colours.menuForeground, colours.helpBackground));
    EXPECT_NE(Row(top + 11).find("CTRL-F1    " + std::string(50, 'm') + " "), std::string::npos)
        << "the text is cut at 50";
    EXPECT_NE(Row(top + 20).find("CTRL-F10   last one"), std::string::npos);
    platform.keyboard.Type(KeyText({keys::kEscape}));
  });
  ScreenBuffer::Saved before = platform.screen.Save();
  ShowMacroSummary(ui, macros);
  EXPECT_EQ(platform.screen.AllCells(), before.cells);
  EXPECT_TRUE(steps.empty());
}

}  // namespace
}  // namespace korvelt
