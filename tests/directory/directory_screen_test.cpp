// The directory screen's commands on the fake platform: keys in, screen and file out.
#include "directory/directory_screen.h"

#include <gtest/gtest.h>

#include "directory/directory_screen_bench.h"
#include "platform/files.h"

namespace korvelt {
namespace {

using testing::DialRecord;
using testing::DirectoryBench;
using testing::NamedEntry;
using testing::ReadBytes;
using testing::Report;
using testing::WriteBytes;
using namespace keys;

using Names = std::vector<std::string>;

TEST(DirectoryScreen, FrameListAndPanelInTheDoubleStyle) {
  DirectoryBench bench;
  bench.colours.boxStyle = 2;
  DirectoryEntry entry = NamedEntry("SUNSET BBS", "5551234");
  SetField(entry.script, "LOGON");
  entry.calls = 7;
  entry.dialTime = 30;
  entry.totalTime = 3909;
  entry.lastOn = PackDosDateTime(1993, 3, 7, 14, 32, 10);
  testing::WriteDirectory("KORVELT.PHN", {entry});
  bench.ThenCheck(
      [&] {
        const ScreenBuffer& s = bench.platform.screen;
        EXPECT_EQ(bench.Row(1), std::string(30, ' ') + "KORVELT version 2.00");
        std::string top = s.RowText(3);
        EXPECT_EQ(top.front(), '\xC9');
        EXPECT_EQ(top.back(), '\xBB');
        EXPECT_NE(top.find("\xB9 Dialling Directory KORVELT.PHN \xCC"), std::string::npos);
        for (int column : {6, 37, 58, 65, 71}) {
          EXPECT_EQ(s.At(column, 5).character, 0xCB) << column;
          EXPECT_EQ(s.At(column, 16).character, 0xCA) << column;
        }
        EXPECT_EQ(s.RowText(6).substr(1, 78),
                  "   1\xBASUNSET BBS                    \xBA"
                  "5551234             \xBA"
                  "2400  \xBA"
                  "8-N-1\xBALOGON   ");
        EXPECT_EQ(s.At(2, 6).attribute, bench.colours.Bar());
        EXPECT_EQ(s.RowText(17).substr(15, 10), "SUNSET BBS");
        EXPECT_EQ(s.RowText(17).substr(66, 5), "7    ");
        EXPECT_EQ(s.RowText(18).substr(10, 16), "14:32 07/03/1993");
        EXPECT_EQ(s.RowText(18).substr(64, 12), "30 seconds  ");
        EXPECT_EQ(s.RowText(19).substr(59, 15), "(I) Zmodem     ");
        EXPECT_EQ(s.RowText(20).substr(28, 8), "01:05:09");
        EXPECT_EQ(s.RowText(20).substr(56, 4), "NONE");
      },
      {kEscape});
  bench.Run();
  EXPECT_EQ(bench.Row(3), "");  // cleared on leaving
}

TEST(DirectoryScreen, ShortListWrapsLongListStopsAndShowsMarks) {
  {
    DirectoryBench bench;
    bench.NumberedDirectory(5);
    bench.Keys({kUp, 'd', kDown, 'D', kEscape});
    bench.Run();
    EXPECT_EQ(bench.dialler.calls, (std::vector<DialRecord>{{5, "N5"}, {1, "N1"}}));
  }
  DirectoryBench bench;
  bench.NumberedDirectory(11);
  bench.Keys({kUp, 'D'});
  bench.ThenCheck([&] { EXPECT_EQ(bench.platform.screen.At(80, 16).character, 0x19); }, {kEnd, kDown, 'D'});
  bench.ThenCheck(
      [&] {
        EXPECT_EQ(bench.platform.screen.At(80, 5).character, 0x18);
        EXPECT_EQ(bench.platform.screen.At(80, 16).character, 0xB4);
        EXPECT_EQ(bench.platform.screen.RowText(15).substr(1, 4), "  11");
      },
      {kPgUp, 'D', kPgDn, kPgDn, 'D', kEscape});
  bench.Run();
  EXPECT_EQ(bench.dialler.calls, (std::vector<DialRecord>{{1, "N1"}, {11, "N11"}, {1, "N1"}, {11, "N11"}}));
}

TEST(DirectoryScreen, SortByNamePutsUpperCaseFirstAndKeepsTies) {
  DirectoryBench bench;
  bench.Directory({"alpha", "Zeta", "beta", "Zeta"});
  bench.Keys({'S', kRight, kEnter});
  bench.ThenCheck(
      [&] {
        std::vector<DirectoryEntry> entries = bench.FileEntries();
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(bench.FileNames(), (Names{"Zeta", "Zeta", "alpha", "beta"}));
        EXPECT_EQ(FieldValue(entries[0].number), "N2");
        EXPECT_EQ(FieldValue(entries[1].number), "N4");
      },
      {'S', kEscape, kEscape});
  bench.Run();
}

TEST(DirectoryScreen, SortByCallsPutsTheMostCalledFirst) {
  DirectoryList list;
  list.count = 3;
  for (int slot = 1; slot <= 3; ++slot) list.Slot(slot) = NamedEntry("E" + std::to_string(slot));
  list.Slot(2).calls = 9;
  list.Slot(3).totalTime = 50;
  SortDirectory(list, SortField::kCalls);
  EXPECT_EQ(FieldValue(list.Slot(1).name), "E2");
  SortDirectory(list, SortField::kTime);
  EXPECT_EQ(FieldValue(list.Slot(1).name), "E3");
  EXPECT_EQ(FieldValue(list.Slot(2).name), "E2");
}

TEST(DirectoryScreen, MoveTwoToFiveShiftsTheOthersUpAndIsSavedOnLeaving) {
  DirectoryBench bench;
  bench.Directory({"A", "B", "C", "D", "E", "F"});
  bench.Keys({kDown, 'M'});
  bench.ThenCheck(
      [&] { EXPECT_EQ(bench.Message(), "Highlight the target position and press 'M' to move, ESC to quit"); },
      {kDown, kDown, kDown, kEnter});
  bench.ThenCheck([&] { EXPECT_EQ(bench.FileNames(), (Names{"A", "B", "C", "D", "E", "F"})); }, {kEscape});
  bench.Run();
  EXPECT_EQ(bench.FileNames(), (Names{"A", "C", "D", "E", "B", "F"}));
}

TEST(DirectoryScreen, ChangingTheListEndsMoveModeSoNoEntryIsLost) {
  DirectoryBench bench;
  bench.Directory({"A", "B", "C"});
  bench.Keys({kEnd, 'M', 'R', 'Y', 'M', kEscape, kEscape});
  bench.Run();
  EXPECT_EQ(bench.FileNames(), (Names{"A", "B"}));
}

TEST(DirectoryScreen, CopyInsertAndNewOpenSlotsAndSave) {
  DirectoryBench bench;
  DirectoryEntry called = NamedEntry("THREE");
  called.calls = 4;
  called.totalTime = 99;
  called.lastOn = 12345;
  testing::WriteDirectory("KORVELT.PHN", {NamedEntry("ONE"), NamedEntry("TWO"), called});
  bench.Keys({kEnd, 'O', 'Y'});
  bench.ThenCheck(
      [&] {
        std::vector<DirectoryEntry> entries = bench.FileEntries();
        ASSERT_EQ(entries.size(), 4u);
        DirectoryEntry expected = called;
        expected.calls = 0;
        expected.totalTime = 0;
        expected.lastOn = 0;
        EXPECT_EQ(entries[3], expected);
        EXPECT_EQ(entries[2], called);
      },
      {kHome, 'I', 'Y', 'N'});
  bench.ThenCheck(
      [&] {
        EXPECT_EQ(bench.FileNames(), (Names{"", "ONE", "TWO", "THREE", "THREE", ""}));
        EXPECT_EQ(bench.FileEntries()[0], MakeBlankEntry(bench.settings));
      },
      {'I', 'N', kEscape});
  bench.Run();
  EXPECT_EQ(bench.FileEntries().size(), 6u);
}

TEST(DirectoryScreen, FullDirectoryRefusesNewEntries) {
  DirectoryBench bench;
  bench.NumberedDirectory(100);
  auto refused = [&] {
    EXPECT_EQ(bench.Message(), "Maximum number of permitted entries in directory reached! Press any key.");
  };
  bench.Keys({'I'});
  bench.ThenCheck(refused, {' ', 'O'});
  bench.ThenCheck(refused, {' ', 'N'});
  bench.ThenCheck(refused, {' ', kEscape});
  bench.Run();
  EXPECT_EQ(bench.FileEntries().size(), 100u);
}

TEST(DirectoryScreen, RemovingTheLastOfTwelveMovesTheHighlightUp) {
  DirectoryBench bench;
  bench.NumberedDirectory(12);
  bench.Keys({kEnd, 'R', 'Y', 'D', kEscape});
  bench.Run();
  EXPECT_EQ(bench.dialler.calls, (std::vector<DialRecord>{{11, "N11"}}));
  EXPECT_EQ(bench.FileEntries().size(), 11u);
}

TEST(DirectoryScreen, RemoveShiftsEntriesButNotTagsAndRefusesTheOnlyOne) {
  {
    DirectoryBench bench;
    bench.Directory({"A", "B", "C"});
    bench.Keys({kDown, kDown, 'T', kHome, 'R', 'Y', kEscape});
    bench.Run();
    EXPECT_EQ(bench.FileNames(), (Names{"B", "C"}));
    EXPECT_FALSE(bench.state.tags[2]);  // fell off the end
  }
  DirectoryBench bench;
  bench.Directory({"ONLY"});
  bench.Keys({'R', 'Y'});
  bench.ThenCheck([&] { EXPECT_EQ(bench.Message(), "Cannot remove single entry! Press any key."); }, {' ', kEscape});
  bench.Run();
  EXPECT_EQ(bench.FileNames(), (Names{"ONLY"}));
}

TEST(DirectoryScreen, ZeroWithNoChangesNothingButWritesTheFile) {
  DirectoryBench bench;
  DirectoryEntry a = NamedEntry("A"), b = NamedEntry("B");
  a.calls = 3;
  b.calls = 5;
  b.totalTime = 60;
  testing::WriteDirectory("KORVELT.PHN", {a, b});
  bench.ThenCheck([&] { WriteBytes("KORVELT.PHN", std::vector<uint8_t>(111, 'x')); }, {'Z', 'N'});
  bench.ThenCheck([&] { EXPECT_EQ(bench.FileEntries(), (std::vector<DirectoryEntry>{a, b})); }, {'Z', 'h'});
  bench.ThenCheck(
      [&] {
        EXPECT_EQ(bench.FileEntries()[0].calls, 0);
        EXPECT_EQ(bench.FileEntries()[1].calls, 5);
      },
      {'Z', 'A', kEscape});
  bench.Run();
  EXPECT_EQ(bench.FileEntries()[1].totalTime, 0);
}

TEST(DirectoryScreen, CreateCleansTheNameAndMakesItInTheProgramDirectory) {
  DirectoryBench bench;
  bench.Directory({"A"});
  std::filesystem::create_directory("prog");
  bench.settings.programPath = bench.scratch.Path() + "prog/";
  bench.Keys({'C'});
  bench.Type("my dir!\r");
  bench.ThenCheck([&] { EXPECT_EQ(bench.Message(), "MYDIR.PHN has been created. Press any key."); },
                  {' ', 'C', 'M', 'y', 'D', 'I', 'R', kEnter});
  bench.ThenCheck([&] { EXPECT_EQ(bench.Message(), "Sorry, MYDIR.PHN already exists! Press any key"); },
                  {' ', kEscape});
  bench.Run();
  EXPECT_EQ(ReadBytes("prog/MYDIR.PHN"), EncodeEntry(MakeBlankEntry(bench.settings)));
  EXPECT_EQ(bench.FileNames(), (Names{"A"}));
  EXPECT_EQ(CleanDirectoryName("A.B/C*D"), "ABCD");
  EXPECT_EQ(CleanDirectoryName("!!"), "NONAME");
}

TEST(DirectoryScreen, TaggedQueueDialsEachTaggedEntryInTurn) {
  DirectoryBench bench;
  bench.Directory({"A", "", "C", "D"});
  bench.state.scriptOverwriteMode = true;
  bench.Keys({'T', kDown, 'T', kDown, ' '});
  bench.ThenCheck(
      [&] {
        EXPECT_TRUE(bench.state.tags[0]);
        EXPECT_FALSE(bench.state.tags[1]);  // no tag on an empty entry
        EXPECT_EQ(bench.platform.screen.At(2, 8).character, 0x10);
      },
      {AltDigit(0), kEnter, kEscape});
  bench.Run();
  EXPECT_EQ(bench.dialler.calls, (std::vector<DialRecord>{{1, "N1"}, {3, "N3"}}));
  EXPECT_FALSE(bench.state.scriptOverwriteMode);
}

TEST(DirectoryScreen, EnterOnABlankEntryOpensTheEditorInsteadOfDialling) {
  DirectoryBench bench;
  bench.Directory({"A", ""});
  bench.Keys({kDown, kEnter});
  bench.ThenCheck([&] { EXPECT_NE(bench.Row(3).find("EDIT CURRENT DIRECTORY ENTRY"), std::string::npos); },
                  {'N', 'E', 'W', kEscape, 'Y', 'D', kEscape});
  bench.Run();
  EXPECT_EQ(bench.dialler.calls, (std::vector<DialRecord>{{2, "N2"}}));
  EXPECT_EQ(bench.FileNames(), (Names{"A", "NEW"}));
}

TEST(DirectoryScreen, ManualDialUsesAMadeUpEntryThatIsNotKept) {
  DirectoryBench bench;
  bench.Directory({"A"});
  bench.Keys({'A'});
  bench.Type("bbs.example:23\r");
  bench.Keys({'A', kEscape, kEscape});
  bench.Run();
  EXPECT_EQ(bench.dialler.calls, (std::vector<DialRecord>{{1, "BBS.EXAMPLE:23"}}));
  EXPECT_EQ(FieldText(bench.state.manualDial.name), "MANUALLY DIALLED NUMBER       ");
  EXPECT_EQ(bench.state.manualDial.dialTime, 60);
  EXPECT_EQ(bench.FileNames(), (Names{"A"}));
}

TEST(DirectoryScreen, LoadSavesThenReadsTheChosenFile) {
  DirectoryBench bench;
  bench.Directory({"A"});
  testing::WriteDirectory("OTHER.PHN", {NamedEntry("X"), NamedEntry("Y")});
  bench.Keys({'T', 'Z', 'A', 'L'});
  bench.ThenCheck([&] { EXPECT_NE(bench.platform.screen.RowText(6).find("KORVELT.PHN"), std::string::npos); },
                  {kDown, kEnter});
  bench.ThenCheck(
      [&] {
        EXPECT_NE(bench.Row(3).find("Dialling Directory OTHER.PHN"), std::string::npos);
        EXPECT_FALSE(bench.state.tags[0]);
      },
      {kEscape});
  bench.Run();
  EXPECT_EQ(bench.state.list.count, 2);
  EXPECT_EQ(bench.state.list.fileName, "OTHER.PHN");
}

TEST(DirectoryScreen, HelpMacrosOverwriteModeAndPrinterErrors) {
  DirectoryBench bench;
  bench.Directory({"A"});
  bench.keys.macros[3] = "D";
  bench.platform.printer.status = PrinterStatus::kOffLine;
  bench.Keys({keys::F(1)});
  bench.ThenCheck(
      [&] {
        bool found = false;
        for (int row = 1; row <= 25; ++row)
          found |= bench.Row(row).find("DIALLING DIRECTORY COMMANDS") != std::string::npos;
        EXPECT_TRUE(found);
      },
      {kEscape, kAltF1 + 2, AltDigit(0)});
  bench.WhenShows("Script overwrite mode is active!",
                  [&] {
                    EXPECT_EQ(bench.Row(22).substr(24, 32), "Script overwrite mode is active!");
                    EXPECT_TRUE(BlinkOf(bench.platform.screen.At(25, 22).attribute));
                  },
                  {'P', kEscape});
  bench.Run();
  EXPECT_EQ(bench.dialler.calls.size(), 1u);
  EXPECT_TRUE(bench.state.scriptOverwriteMode);
  EXPECT_EQ(bench.files.reports, (std::vector<Report>{{36, ""}}));
  EXPECT_EQ(bench.platform.printer.printed, "");
}

TEST(DirectoryScreen, QuitTokenDuringACallQueuesTheKeysThatLeave) {
  DirectoryBench bench;
  bench.Directory({"A"});
  std::string pending;
  bench.context.quitRequested = [] { return true; };
  bench.context.setPendingKeys = [&](std::string keys) {
    pending = keys;
    bench.Type(keys.substr(0, 1));
  };
  bench.Keys({'D'});
  bench.Run();
  EXPECT_EQ(pending, "\x1B\x1BY");
}

}  // namespace
}  // namespace korvelt

namespace korvelt {
namespace {

using testing::DirectoryBench;
using testing::ScreenShows;
using namespace keys;

// B imports a list chosen with the picker and shows what it took; X writes the directory
// back as a list.
TEST(DirectoryScreen, ImportsABbsListAndExportsTheDirectory) {
  DirectoryBench bench;
  bench.Directory({"A"});
  bench.platform.environment.Set("KORVELT_NUMBERS", bench.scratch.Path() + "KORVELT.NUM");
  std::ofstream("BOARDS.LST") << "[Telnet Board]\nAddress=t.example\n[Far Away]\nConnectionType=SSH\n"
                                 "Address=a-long-name.example.org\nUsername=me\n[Console]\nConnectionType=Shell\n";
  bench.Keys({'B'});
  bench.WhenShows("BOARDS.LST", [] {}, {kEnter});
  bench.WhenShows(
      "3 boards read, 2 added.",
      [&] { EXPECT_TRUE(ScreenShows(bench.platform.screen, "Console: a connection type KORVELT cannot make")); },
      {kEscape});
  bench.ThenCheck([&] { EXPECT_NE(bench.Row(8).find("Far Away"), std::string::npos); }, {'X', 'o', 'u', 't', kEnter});
  bench.WhenShows("Directory exported to OUT.LST", [] {}, {kEnter, kEscape});
  bench.Run();
  EXPECT_EQ(bench.FileNames(), (std::vector<std::string>{"A", "Telnet Board", "Far Away"}));
  EXPECT_EQ(FieldValue(bench.FileEntries()[2].number), "*0000");
  EXPECT_NE(testing::Slurp(bench.scratch.Path() + "KORVELT.NUM").find("*0000 = ssh://me@a-long-name.example.org"),
            std::string::npos);
  std::string exported = testing::Slurp(bench.scratch.Path() + "OUT.LST");
  EXPECT_NE(exported.find("[Far Away]\n\tConnectionType=SSH\n\tAddress=a-long-name.example.org\n\tPort=22\n"
                          "\tUsername=me\n"),
            std::string::npos);
}

}  // namespace
}  // namespace korvelt
