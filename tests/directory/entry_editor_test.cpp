// The entry editor: field movement, the save question, the choices and what reaches the file.
#include "directory/entry_editor.h"

#include <gtest/gtest.h>

#include "directory/directory_screen_bench.h"

namespace korvelt {
namespace {

using testing::DirectoryBench;
using testing::NamedEntry;
using namespace keys;

class EntryEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first = NamedEntry("ALPHA", "111");
    second = NamedEntry("BETA", "222");
    third = NamedEntry("GAMMA", "333");
    testing::WriteDirectory("KORVELT.PHN", {first, second, third});
    bench.state.list.fileName = "KORVELT.PHN";
    LoadDirectory(bench.state.list, bench.files);
  }
  void Edit(int slot) {
    bench.settings.colours = bench.colours;
    EditEntry(bench.context, slot);
  }
  DirectoryEntry& Slot(int slot) { return bench.state.list.Slot(slot); }
  std::string Prompt() { return bench.Row(25); }

  DirectoryBench bench;
  DirectoryEntry first, second, third;
};

TEST_F(EntryEditorTest, UpFromNameGoesToIceColoursAndDownComesBack) {
  bench.Keys({kUp});
  bench.ThenCheck(
      [&] {
        EXPECT_EQ(Prompt(), "  iCE Colours? :  NO  YES");
        EXPECT_EQ(bench.Row(22).substr(15, 11), "ICE COLOURS");
        EXPECT_EQ(bench.platform.screen.At(14, 22).attribute, bench.colours.Input());
        EXPECT_EQ(bench.platform.screen.At(14, 5).attribute, bench.colours.Menu());
      },
      {kDown});
  bench.ThenCheck([&] { EXPECT_EQ(Prompt(), "  Enter name : ALPHA"); }, {kEscape, 'N'});
  Edit(1);
  EXPECT_EQ(Slot(1), first);

  bench.Keys({kUp, kRight, kEnter, kEscape, 'Y'});
  Edit(1);
  EXPECT_EQ(Slot(1).iceColours, 1);
  EXPECT_EQ(bench.FileEntries()[0].iceColours, 1);
}

TEST_F(EntryEditorTest, EscapeTwiceKeepsTheEditsAndYesWritesTheWholeFile) {
  bench.Keys({kEnd});
  bench.Type("X");
  bench.Keys({kEscape});
  bench.ThenCheck([&] { EXPECT_EQ(bench.Message(), "Save this directory entry? (Y/N)"); }, {kEscape});
  bench.ThenCheck([&] { EXPECT_EQ(Prompt(), "  Enter name : ALPHAX"); }, {kEnter, kEnd, 'Z', kEscape, 'Y'});
  Edit(1);
  EXPECT_EQ(FieldValue(Slot(1).name), "ALPHAX");
  EXPECT_EQ(FieldValue(Slot(1).number), "111Z");
  std::vector<DirectoryEntry> onDisk = bench.FileEntries();
  ASSERT_EQ(onDisk.size(), 3u);
  EXPECT_EQ(onDisk[0], Slot(1));
  EXPECT_EQ(onDisk[1], second);
  EXPECT_EQ(onDisk[2], third);
}

TEST_F(EntryEditorTest, NoLeavesTheSlotAndTheFileAlone) {
  std::vector<uint8_t> before = testing::ReadBytes("KORVELT.PHN");
  bench.Type("\b\b\bXY");
  bench.Keys({kEscape, 'N'});
  Edit(2);
  EXPECT_EQ(Slot(2), second);
  EXPECT_EQ(testing::ReadBytes("KORVELT.PHN"), before);
}

// A script is NAME.SPT in the script path: a typed path or extension is left out.
TEST_F(EntryEditorTest, TheScriptFieldTakesNoPath) {
  bench.Keys({kEnter, kEnter, kEnter});
  bench.Type("../../zz\r");
  bench.Keys({kEscape, 'Y'});
  Edit(1);
  EXPECT_EQ(FieldValue(Slot(1).script), "zz");
}

TEST_F(EntryEditorTest, ReadOnlyFileKeepsTheEditInMemoryAndReportsError3) {
  std::vector<uint8_t> before = testing::ReadBytes("KORVELT.PHN");
  std::filesystem::permissions("KORVELT.PHN", std::filesystem::perms::owner_read);
  bench.Keys({kEnd, '2', kEscape, 'Y'});
  Edit(1);
  EXPECT_EQ(FieldValue(Slot(1).name), "ALPHA2");
  EXPECT_EQ(testing::ReadBytes("KORVELT.PHN"), before);
  EXPECT_EQ(bench.files.reports, (std::vector<testing::Report>{{3, ""}}));
}

TEST_F(EntryEditorTest, ChoicesTakeTheirValuesOnlyWhenAccepted) {
  // Dial time, then baud (moved on and accepted), parity (moved on, left with Down),
  // stop bits, data bits, handshaking, prefix, terminal, protocol NO.
  bench.Keys({kDown, kDown, kDown, kDown});
  bench.Type("\b\b120\r");
  bench.Keys({kRight, kEnter, kRight, kDown, kRight, kEnter, kLeft, kEnter, kRight, kRight, kEnter});
  bench.ThenCheck([&] { EXPECT_NE(bench.Row(8).find("\xB4 CURRENT PREFIXES \xC3"), std::string::npos); },
                  {kRight, kEnter});
  bench.ThenCheck([&] { EXPECT_EQ(bench.Row(8).find("CURRENT PREFIXES"), std::string::npos); },
                  {kRight, kRight, kRight, kEnter, kEnter, kEscape, 'Y'});
  Edit(1);
  const DirectoryEntry& e = Slot(1);
  EXPECT_EQ(e.dialTime, 120);
  EXPECT_EQ(e.baud, 4800);
  EXPECT_EQ(e.parity, 'N');
  EXPECT_EQ(e.stopBits, 2);
  EXPECT_EQ(e.dataBits, 7);
  EXPECT_EQ(e.handshake, 2);
  EXPECT_EQ(e.prefix, 2);
  EXPECT_EQ(e.terminal, 3);
  EXPECT_EQ(e.protocol, 'F');
}

TEST_F(EntryEditorTest, ProtocolMenuAndIemsiListChange) {
  bench.context.iemsiTitle = [](int packet) { return packet == 2 ? std::string("HOME BOARD") : std::string(); };
  bench.Keys({kUp, kUp, kUp, kUp, kUp, kUp, kRight, kEnter, kHome, kEnter});  // protocol: YES, first slot
  bench.Keys({kDown, kDown, kDown, kRight, kEnter, kDown, kDown, kEnter});    // IEMSI: YES, packet 2
  bench.Keys({kRight, kEnter, kDown, kEnter});  // IEMSI again: an undefined packet changes nothing
  bench.Keys({kEscape, 'Y'});
  Edit(1);
  EXPECT_EQ(Slot(1).protocol, 'A');
  EXPECT_EQ(Slot(1).iemsiPacket, 2);
}

TEST_F(EntryEditorTest, EveryChoiceListShowsItsLastItemWholeOnRow25) {
  // Each list starts on its first item, so Left wraps to the last.
  DirectoryEntry& e = Slot(1);
  e.baud = 300;
  e.parity = 'S';
  e.stopBits = 1;
  e.dataBits = 7;
  e.handshake = 0;
  e.prefix = 1;
  e.terminal = 0;
  e.localEcho = e.addLineFeeds = e.destructiveBackspace = 0;
  const char* lastItems[] = {"57600", "None", "2", "8", "RTS/CTS", "5", "VT52", "YES", "YES", "YES", "YES", "YES"};
  bench.Keys({kDown, kDown, kDown, kDown, kDown, kLeft});
  for (const char* item : lastItems) {
    bench.ThenCheck(
        [&, item] {
          std::string row = bench.platform.screen.RowText(25);
          size_t at = row.rfind(std::string(" ") + item);
          ASSERT_NE(at, std::string::npos) << item << " in [" << row << "]";
          size_t end = at + 1 + std::string(item).size();
          EXPECT_TRUE(end < row.size() && row[end] == ' ') << item << " cut in [" << row << "]";
          EXPECT_EQ(bench.platform.screen.At(static_cast<int>(at) + 2, 25).attribute, bench.colours.Input()) << item;
        },
        {kDown, kLeft});
  }
  bench.ThenCheck([] {}, {kEscape, 'N'});
  Edit(1);
}

}  // namespace
}  // namespace korvelt
