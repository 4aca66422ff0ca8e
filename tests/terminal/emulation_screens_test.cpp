// Whole screens as boards send them, and bytes no board should send.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "terminal/emulation_harness.h"

namespace korvelt {
namespace {

using namespace std::string_literals;
using testing::EmulationHarness;

constexpr uint8_t kBrightOnBlue = MakeAttribute(kWhite, kBlue);

TEST(RealScreens, AnsiLogoWithPositioningAndColours) {
  EmulationHarness h(Emulation::kAnsi);
  h.Prefill('.');
  h.Feed("\x1b[2J\x1b[0;1;44;37m\xc9" + std::string(10, '\xcd') + "\xbb" +
         "\x1b[2;1H\xba\x1b[0;33m KORVELT  \x1b[1;44;37m\xba"
         "\x1b[3;1H\xc8" +
         std::string(10, '\xcd') + "\xbc" +
         "\x1b[0m\x1b[5;30H\x1b[1;32mWelcome\x1b[0m, \x1b[s\x1b[1;70H\x1b[31m12:00\x1b[u\x1b[5mcaller\x1b[0m\r\n");
  EXPECT_EQ(h.Row(1), "\xc9" + std::string(10, '\xcd') + "\xbb" + std::string(57, ' ') + "12:00");
  EXPECT_EQ(h.Row(2), "\xba KORVELT  \xba");
  EXPECT_EQ(h.Row(3), "\xc8" + std::string(10, '\xcd') + "\xbc");
  EXPECT_EQ(h.Row(5), std::string(29, ' ') + "Welcome, caller");
  EXPECT_EQ(h.AttributeAt(1, 1), kBrightOnBlue);
  EXPECT_EQ(h.AttributeAt(3, 2), MakeAttribute(kBrown, kBlack));
  EXPECT_EQ(h.AttributeAt(12, 2), kBrightOnBlue);
  EXPECT_EQ(h.AttributeAt(30, 5), MakeAttribute(kBrightGreen, kBlack));
  EXPECT_EQ(h.AttributeAt(37, 5), kWhiteOnBlack);
  EXPECT_EQ(h.AttributeAt(70, 1), MakeAttribute(kRed, kBlack));
  EXPECT_EQ(h.AttributeAt(39, 5), MakeAttribute(kRed, kBlack, true));
  EXPECT_EQ(h.Row(25), std::string(80, '.'));
  EXPECT_EQ(h.Column(), 1);
  EXPECT_EQ(h.CursorRow(), 6);
}

TEST(RealScreens, AvatarMenuWithRepeatsAndScroll) {
  EmulationHarness h(Emulation::kAvatar);
  h.Feed(
      "\x0c\x16\x01\x1e\x19\xc4\x50"           // a yellow-on-blue rule across row 1
      "\x16\x01\x0fMain menu"                  // row 2
      "\x16\x08\x04\x03\x16\x01\x0a\x19.\x0a"  // ten green dots at row 4, column 3
      "\x16\x08\x05\x01\x16\x01\x07(M)ail \x19 \x03(F)iles"
      "\x16\x0a\x01\x01\x01\x05\x50");  // scroll rows 1..5 up one line
  EXPECT_EQ(h.Row(1), "Main menu");
  EXPECT_EQ(h.Row(2), "");
  EXPECT_EQ(h.Row(3), "  ..........");
  EXPECT_EQ(h.Row(4), "(M)ail    (F)iles");
  EXPECT_EQ(h.Row(5), "");
  EXPECT_EQ(h.AttributeAt(1, 1), 0x0F);
  EXPECT_EQ(h.AttributeAt(3, 3), 0x0A);
  EXPECT_EQ(h.AttributeAt(1, 5), 0x07);
  EXPECT_EQ(h.Column(), 18);
  EXPECT_EQ(h.CursorRow(), 5);
}

TEST(RealScreens, Vt52BoardMenu) {
  EmulationHarness h(Emulation::kVt52);
  h.Prefill('#');
  h.Feed(
      "\x1bH\x1bJVT52 BOARD\x1bY\x22\x20"
      "1) Mail\r\n2) Files\x1bY\x22\x23\x1bK"
      "\x1bY\x25\x24"
      "Choice: \x1b"
      "A\x1b"
      "D\x1b"
      "D?");
  EXPECT_EQ(h.Row(1), "VT52 BOARD");
  EXPECT_EQ(h.Row(3), "1)");
  EXPECT_EQ(h.Row(4), "2) Files");
  EXPECT_EQ(h.Row(5), "          ?");
  EXPECT_EQ(h.Row(6), "    Choice:");
  EXPECT_EQ(h.AttributeAt(1, 2), 0x00);
  EXPECT_EQ(h.Row(25), std::string(80, '#'));
}

TEST(BadInput, EndlessParameterTextIsTakenButNotKept) {
  EmulationHarness h(Emulation::kAnsi);
  h.Feed("\x1b[" + std::string(100000, '3') + ";1" + std::string(100000, '?'));
  EXPECT_TRUE(h.emulator.InSequence());
  h.Feed("mok");
  EXPECT_FALSE(h.emulator.InSequence());
  EXPECT_EQ(h.Row(1), "ok");
  EXPECT_EQ(h.AttributeAt(1, 1), MakeAttribute(kBrown, kBlack));  // the kept text is all 3s
}

TEST(BadInput, CutSequencesWaitForTheirNextByte) {
  const std::pair<Emulation, std::string> cut[] = {
      {Emulation::kAnsi, "\x1b"},
      {Emulation::kAnsi, "\x1b[12;"},
      {Emulation::kAvatar, "\x16"},
      {Emulation::kAvatar, "\x16\x0d\x1f"},
      {Emulation::kAvatar,
       "\x19"
       "A"},
      {Emulation::kAvatar,
       "\x16\x19\x05"
       "ab"},
      {Emulation::kVt52, "\x1b"},
      {Emulation::kVt52, "\x1bY "},
  };
  for (const auto& [emulation, bytes] : cut) {
    EmulationHarness h(emulation);
    h.Feed(bytes);
    EXPECT_TRUE(h.emulator.InSequence()) << InfoOf(emulation).name;
    EXPECT_EQ(h.Row(1), "");
    h.emulator.StartCall();
    h.Feed("next");
    EXPECT_EQ(h.Row(1), "next");
  }
}

// Random bytes, with the command bytes made common, never move the cursor out of the
// window or touch the status row, and leave every parser able to finish a sequence.
TEST(BadInput, RandomBytesStayInsideTheWindow) {
  std::mt19937 random(20261220);
  const uint8_t common[] = {0x1b, '[', ';', '0', '9', 0x16, 0x19, 'Y', 'H', 'm', 0x0a, 0x0d, 0x08, 0x0c};
  for (Emulation emulation : {Emulation::kTeletype, Emulation::kAnsi, Emulation::kAvatar, Emulation::kVt52}) {
    EmulationHarness h(emulation);
    h.screen.WriteText(1, 25, "status", 0x70);
    for (int i = 0; i < 50000; ++i) {
      uint32_t r = random();
      uint8_t byte = (r & 0x100) ? common[(r >> 9) % sizeof common] : static_cast<uint8_t>(r);
      h.emulator.Feed(byte);
      ASSERT_LE(h.CursorRow(), 24) << InfoOf(emulation).name << " byte " << i;
    }
    EXPECT_EQ(h.Row(25), "status");
    EXPECT_EQ(h.AttributeAt(1, 25), 0x70);
    h.emulator.StartCall();
    h.Feed("\r\ndone");
    EXPECT_EQ(h.screen.RowText(h.CursorRow()).substr(0, 4), "done") << InfoOf(emulation).name;
  }
}

TEST(FeedFile, ShowsAFileAndStopsAtEndOfTextWhenAsked) {
  auto path = std::filesystem::temp_directory_path() / ("korvelt_feed_" + std::to_string(::getpid()) + ".ans");
  {
    std::ofstream out(path, std::ios::binary);
    out << "\x1b[1;31mred\x1a"
           "after";
  }
  EmulationHarness h(Emulation::kAnsi);
  ASSERT_TRUE(FeedFile(h.emulator, path, true));
  EXPECT_EQ(h.Row(1), "red");
  EXPECT_EQ(h.AttributeAt(1, 1), MakeAttribute(kBrightRed, kBlack));
  ASSERT_TRUE(FeedFile(h.emulator, path));
  EXPECT_EQ(h.Row(1),
            "redred\x1a"
            "after");
  std::filesystem::remove(path);
  EXPECT_FALSE(FeedFile(h.emulator, path));
}

}  // namespace
}  // namespace korvelt
