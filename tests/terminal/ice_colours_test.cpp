// iCE colours: ESC [?33h/l, the SAUCE record's flag on art files, and the colours shown.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_directory.h"
#include "terminal/emulation_harness.h"
#include "terminal/sauce.h"

namespace korvelt {
namespace {

using namespace std::string_literals;
using testing::EmulationHarness;
using testing::TempDirectory;

// A SAUCE record laid out byte by byte: "SAUCE00", title, author, group, date, size,
// data type at 94, file type at 95, the four TInfo words, comments, TFlags at 105.
std::string SauceRecordBytes(uint8_t dataType, uint8_t fileType, uint8_t flags) {
  // Fields not written below stay zero. Each replace puts in as many characters as it takes out,
  // which keeps the length and the later offsets right.
  std::string record(kSauceRecordSize, '\0');
  record.replace(0, 7, "SAUCE00");
  record.replace(7, 9, "Test art ");
  record.replace(82, 8, "20270104");
  record[94] = static_cast<char>(dataType);
  record[95] = static_cast<char>(fileType);
  // Only the low byte of the word is set; its high byte at 97 stays zero, so the value is 80.
  record[96] = 80;  // TInfo1: columns
  record[98] = 2;   // TInfo2: rows
  record[105] = static_cast<char>(flags);
  record.replace(106, 7, "IBM VGA");
  return record;
}

// Two cells: a blinking white on blue "A" and a plain one "B".
const std::string kArt = "\x1b[0;5;37;44mA\x1b[0;44mB"s;

// A file's bytes and whether iCE colours must be on once it has been fed.
struct ArtCase {
  const char* what;
  std::string file;
  bool ice;
};

TEST(IceColours, ArtFilesWithAndWithoutTheSauceFlagShowTheirBackgrounds) {
  // The same flag 0x01 counts for data types 1 and 5 but not for 4, and 0x03 shows that a second
  // flag bit does not disturb it. The cases without a record get their mode from the ESC [?33
  // sequences in the bytes alone.
  const ArtCase cases[] = {
      {"no SAUCE record", kArt, false},
      {"SAUCE, ANSi with iCE", kArt + "\x1a" + SauceRecordBytes(1, 1, 0x01), true},
      {"SAUCE, ANSi without iCE", kArt + "\x1a" + SauceRecordBytes(1, 1, 0x00), false},
      {"SAUCE, binary text with iCE", kArt + "\x1a" + SauceRecordBytes(5, 40, 0x01), true},
      {"SAUCE flag on an audio file", kArt + "\x1a" + SauceRecordBytes(4, 0, 0x01), false},
      {"SAUCE with a comment block and letter spacing",
       kArt +
           "\x1a"
           "COMNT" +
           std::string(64, 'c') + SauceRecordBytes(1, 1, 0x03),
       true},
      {"no SAUCE, the board asks for iCE", "\x1b[?33h" + kArt, true},
      {"iCE asked for, then taken back", "\x1b[?33h" + kArt + "\x1b[?33l", false},
      {"a cut SAUCE id is no record", kArt + "\x1a" + SauceRecordBytes(1, 1, 1).replace(0, 7, "SAUCE0X"), false},
  };
  for (const ArtCase& c : cases) {
    TempDirectory directory;
    std::string path = directory.File("ART.ANS");
    std::ofstream(path, std::ios::binary) << c.file;
    EmulationHarness h(Emulation::kAnsi);
    std::optional<SauceRecord> sauce = ReadSauce(path);
    // The mode is set before the file is fed, so that ESC [?33h or l among the bytes has the last
    // word. Set afterwards, it would wipe out what the sequences asked for.
    h.screen.SetIceColours(sauce && sauce->IceColours());
    ASSERT_TRUE(FeedFile(h.emulator, path, sauce.has_value())) << c.what;

    // Without a record, what follows the 1Ah is not held to be hidden, as with the cut id, so only
    // the first two cells are compared here.
    EXPECT_EQ(h.Row(1).substr(0, 2), "AB") << c.what;
    if (sauce) {
      EXPECT_EQ(h.Row(1), "AB") << c.what << ": the record after the 1Ah is not shown";
    }
    const uint8_t blinking = h.AttributeAt(1, 1), plain = h.AttributeAt(2, 1);
    // The attribute is the same in both modes; only the colour shown for it differs. Light grey on
    // blue with the blink bit shows a bright blue background with iCE on and a blue one with it
    // off, while the plain cell stays blue either way.
    EXPECT_EQ(blinking, MakeAttribute(kLightGrey, kBlue, true)) << c.what << ": the cell keeps its blink bit";
    EXPECT_EQ(h.screen.IceColours(), c.ice) << c.what;
    EXPECT_EQ(ShownBackgroundOf(blinking, h.screen.IceColours()), c.ice ? kBrightBlue : kBlue) << c.what;
    EXPECT_EQ(ShownBackgroundOf(plain, h.screen.IceColours()), kBlue) << c.what;
  }
}

TEST(IceColours, SauceRecordsThatAreNotThere) {
  EXPECT_FALSE(ParseSauce(""));
  // Dropping the first byte leaves the data too short to hold a record, and the id no longer
  // whole.
  EXPECT_FALSE(ParseSauce(SauceRecordBytes(1, 1, 1).substr(1)));  // one byte short
  // Bytes in front of the record do not matter, as in an art file, where the picture comes first.
  EXPECT_TRUE(ParseSauce("junk" + SauceRecordBytes(1, 1, 1)));
  TempDirectory directory;
  EXPECT_FALSE(ReadSauce(directory.File("MISSING.ANS")));
  EXPECT_FALSE(ReadSauce(directory.Path()));  // a directory is no art file
}

TEST(IceColours, ScreenSavesKeepTheModeAndTheCellsKeepTheirBytes) {
  ScreenBuffer screen;
  screen.Put(1, 1, 'X', MakeAttribute(kYellow, kRed, true));
  screen.SetIceColours(true);
  ScreenBuffer::Saved saved = screen.Save();
  screen.SetIceColours(false);
  // Counted after the mode is already off, so the next call asks for what is already set and must
  // leave the count alone.
  const uint64_t changes = screen.ChangeCount();
  screen.SetIceColours(false);
  EXPECT_EQ(screen.ChangeCount(), changes) << "no change, no redraw";
  // The save was taken with the mode on and the mode is off now, so finding it on again shows that
  // it travels with the save.
  screen.Restore(saved);
  EXPECT_TRUE(screen.IceColours());
  EXPECT_EQ(screen.At(1, 1).attribute, MakeAttribute(kYellow, kRed, true));
  EXPECT_EQ(ShownBackgroundOf(screen.At(1, 1).attribute, true), kBrightRed);
}

}  // namespace
}  // namespace korvelt
