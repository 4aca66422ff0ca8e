// The IEMSI packet list and edit form on the fake platform.
#include "iemsi/iemsi_editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>

#include "platform/key_codes.h"
#include "support/key_text.h"
#include "support/temp_directory.h"
#include "toolkit/widget_test_support.h"

namespace korvelt {
namespace {

class IemsiScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    bench.platform.events.onIdle = [this] {
      if (steps.empty()) return;
      auto step = std::move(steps.front());
      steps.pop_front();
      step();
    };
    packets[1].title = "HOME BOARD";
    packets[1].name = "JANE";
  }
  void Then(std::function<void()> step) { steps.push_back(std::move(step)); }
  void Type(std::string keys) {
    Then([this, keys] { bench.Type(keys); });
  }
  void Edit(int number) { EditIemsiPacket(bench.ui, packets, number); }

  testing::WidgetBench bench;
  IemsiPackets packets;
  testing::TempDirectory scratch;
  std::deque<std::function<void()>> steps;
  std::vector<int> errors;
  ErrorReporter report = [this](ErrorNumber error, std::string_view) { errors.push_back(NumberOf(error)); };
};

TEST_F(IemsiScreens, ListShowsTitlesOrUndefinedAndSavesWhenLeft) {
  Then([this] {
    EXPECT_NE(bench.Row(21).find("Select the IEMSI session packet to be edited or press ESC to"), std::string::npos);
    EXPECT_NE(bench.Row(22).find("return to the main configuration menu."), std::string::npos);
    EXPECT_EQ(bench.platform.screen.RowText(7).substr(28, 20), "UNDEFINED           ");
    EXPECT_EQ(bench.platform.screen.RowText(8).substr(28, 20), "HOME BOARD          ");
    bench.Type(KeyText({keys::kEnter}));  // an undefined packet is edited like any other
  });
  Then([this] {
    EXPECT_NE(bench.Row(4).find(" EDIT IEMSI SETTINGS "), std::string::npos);
    EXPECT_NE(bench.Row(21).find(" F10 TO SAVE, ESC TO QUIT "), std::string::npos);
    EXPECT_NE(bench.Row(19).find(" This is the title of this IEMSI session "), std::string::npos);
    bench.Type("new");
    bench.Type(KeyText({keys::F(10)}));
  });
  Type(KeyText({keys::kEscape}));
  SelectIemsiPacket(bench.ui, packets, scratch.Path(), report);
  EXPECT_EQ(packets[0].title, "NEW") << "typed in upper case";
  EXPECT_EQ(LoadIemsiPackets(scratch.Path(), report)[0].title, "NEW");
  EXPECT_TRUE(errors.empty());
}

TEST_F(IemsiScreens, ListLeftWithoutAnEditLeavesTheFileAsItIs) {
  std::string file = scratch.Path() + "KORVELT.IEM";
  { std::ofstream(file, std::ios::binary) << "a damaged file"; }
  Type(KeyText({keys::kEnter}));
  Type(KeyText({keys::kEscape, 'n'}));  // the form left without accepting
  Type(KeyText({keys::kEscape}));
  SelectIemsiPacket(bench.ui, packets, scratch.Path(), report);
  EXPECT_EQ(testing::Slurp(file), "a damaged file");
}

TEST_F(IemsiScreens, FlagsAreYOrNotSetAndEachFieldHasItsHelp) {
  Then([this] {
    EXPECT_EQ(bench.platform.screen.RowText(14).substr(8, 21), "SHOW NEWS BULLETINS? ");
    EXPECT_EQ(bench.platform.screen.RowText(15).substr(38, 22), "ALLOW INTER-NODE CHAT?");
    // Up from the title wraps to the full-screen editor flag; Left goes back one more.
    bench.Type(KeyText({keys::kUp, 'y', keys::kLeft, 'y', keys::kLeft, keys::kLeft}));
  });
  Then([this] {
    EXPECT_NE(bench.Row(19).find(" Receive screen clearing codes from the remote system "), std::string::npos);
    bench.Type(KeyText({'y', keys::kLeft, keys::kLeft, keys::kLeft, keys::kLeft, 'x'}));
    bench.Type(KeyText({keys::kUp, keys::kUp, keys::kUp, keys::kUp, keys::kUp, keys::kUp}));
  });
  Then([this] {
    EXPECT_NE(bench.Row(19).find(" This is the name you log on under "), std::string::npos);
    bench.Type(
        "\x08\x08\x08\x08"
        "doe");
    bench.Type(KeyText({keys::F(10)}));
  });
  Edit(2);
  EXPECT_EQ(packets[1].flags, (std::array<uint8_t, 8>{0, 0, 0, 0, 1, 0, 1, 1}))
      << "X saved as not set, Y as set; chat stays N";
  EXPECT_EQ(packets[1].name, "DOE");
}

TEST_F(IemsiScreens, EscapeAsksAndEscapeAgainGoesBackToTheForm) {
  Then([this] {
    bench.Type(KeyText({keys::kEnd, 'x', keys::kEscape}));  // End first: the title is kept
  });
  Then([this] {
    EXPECT_EQ(bench.Message(), "Do you want to accept these settings? (Y/N)");
    bench.Type(KeyText({keys::kEscape, keys::F(10)}));
  });
  Edit(2);
  EXPECT_EQ(packets[1].title, "HOME BOARDX");
  // Any key but Y leaves without a change.
  Type(KeyText({keys::kEnd, '!', keys::kEscape, 'n'}));
  Edit(2);
  EXPECT_EQ(packets[1].title, "HOME BOARDX");
}

TEST_F(IemsiScreens, PasswordIsNotShown) {
  packets[1].password = "SECRET";
  Then([this] {
    EXPECT_EQ(bench.platform.screen.RowText(9).substr(20, 6), "******");
    bench.Type(KeyText({keys::F(10)}));
  });
  Edit(2);
  EXPECT_EQ(packets[1].password, "SECRET");
}

}  // namespace
}  // namespace korvelt
