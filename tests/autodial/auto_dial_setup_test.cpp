// The set-up screens on the fake platform: building a control file by tagging, the time
// form's stored values, deleting a record, blank files deleted, and the menu's list.
#include "autodial/auto_dial_setup.h"

#include <gtest/gtest.h>

#include "directory/directory_test_support.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "serial/call_fixture.h"

namespace korvelt::testing {
namespace {

class AutoDialSetUpTest : public CallFixture {
 public:
  AutoDialSetUpTest()
      : context{ui, settings, callHost.line, callHost.report, dialler, names, directory, host},
        setUp(context, [this] { ++runs; }) {
    platform.events.stepMs = 100;
    settings.programPath = scratch.Path();
    names.SetDirectory("KORVELT.PHN");
    std::vector<DirectoryEntry> entries;
    for (int i = 1; i <= 8; ++i) {
      DirectoryEntry entry = NamedEntry("Board " + std::to_string(i), "127.0.0.1:" + std::to_string(2300 + i));
      if (i != 2) SetField(entry.script, "S" + std::to_string(i));
      entries.push_back(entry);
    }
    WriteDirectory(scratch.File("HOME.PHN"), entries);
  }
  // Keys typed one after another, each once the screen shows its text.
  void Script(std::vector<std::pair<std::string, std::vector<int>>> steps) {
    for (auto& [text, keyCodes] : steps) pending.push_back({text, keyCodes});
    platform.events.onIdle = [this] {
      if (pending.empty() || !ScreenShows(pending.front().first)) return;
      for (int key : pending.front().second) platform.keyboard.Press(key);
      pending.erase(pending.begin());
    };
  }
  ControlFileContents Saved() { return ReadControlFile(scratch.File("HOME.AUT")); }

  TempDirectory scratch;
  ImmediateDialler dialler;
  FileNames names;
  DirectoryState directory;
  RecordingFileHost host;
  AutoDialContext context;
  AutoDialSetUp setUp;
  int runs = 0;
  std::vector<std::pair<std::string, std::vector<int>>> pending;
};

std::vector<int> Repeat(std::vector<int> keys, int times) {
  std::vector<int> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), keys.begin(), keys.end());
  return all;
}

TEST_F(AutoDialSetUpTest, SevenTaggedEntriesGiveTheFirstFiveWithScriptsAfterError7) {
  std::vector<int> tagSeven = Repeat({' ', keys::kDown}, 7);
  tagSeven.push_back(keys::kUp);
  tagSeven.push_back(keys::kEnter);  // the highlighted seventh was tagged already
  Script({{"HOME.PHN", {keys::kEnter}},
          {"AUTO DIALLER CONTROL FILE CONSTRUCTION", tagSeven},
          {"AUTO DIALLER CONTROL FILE CONSTRUCTION", {keys::kEnter}},
          {"HOME AUTO DIALLER CONTROL FILE SET UP", {keys::kEscape}},
          {"Save these entries to control file? (Y/N)", {'y'}}});
  setUp.SetUpControlFile();
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(Reported(7));
  EXPECT_EQ(errors[0].second, "Board 2");
  ControlFileContents saved = Saved();
  ASSERT_EQ(saved.status, ControlFileStatus::kOk);
  const int expected[] = {1, 3, 4, 5, 6};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(saved.records[i].slot, expected[i]);
  EXPECT_EQ(FieldValue(saved.records[1].entry.name), "Board 3");
  EXPECT_EQ(names.Get(FileName::kDirectory), "KORVELT.PHN") << "the directory name is put back";
}

TEST_F(AutoDialSetUpTest, TheTimeFormStoresItsValuesAndAnHourLimitGetsItsFiveMinutes) {
  struct Case {
    const char* maxHours;
    int storedHours, storedMinutes;
  };
  for (Case c : {Case{"01", 1, 5}, Case{"00", 0, 5}}) {
    AutoDialRecords records{};
    records[0].slot = 1;
    records[0].entry = NamedEntry("Board 1");
    std::vector<int> keysTyped;
    for (std::string value : {"23", "45", "01", "00", c.maxHours, "00"}) {
      keysTyped.push_back(value[0]);
      keysTyped.push_back(value[1]);
      keysTyped.push_back(keys::kTab);
    }
    keysTyped.push_back(keys::F(10));
    Script({{"CURRENT TIME IS", keysTyped}});
    setUp.EditAutoDialEntry(records, 1);
    EXPECT_EQ(records[0].startHour, 23);
    EXPECT_EQ(records[0].startMinute, 45);
    EXPECT_EQ(records[0].finishHour, 1);
    EXPECT_EQ(records[0].maxHours, c.storedHours);
    EXPECT_EQ(records[0].maxMinutes, c.storedMinutes);
  }
}

TEST_F(AutoDialSetUpTest, TheFormsClockRunsAndOutOfRangeHoursAreRefused) {
  AutoDialRecords records{};
  records[0].slot = 1;
  records[0].entry = NamedEntry("Board 1");
  platform.clock.SetDateTime(2026, 12, 21, 1, 2, 3);
  std::string shownLater;
  pending.clear();
  platform.events.onIdle = [&] {
    if (!ScreenShows("CURRENT TIME IS")) return;
    if (platform.clock.SecondsSinceMidnight() < 3600 + 2 * 60 + 10) return;
    if (shownLater.empty()) {
      shownLater = platform.screen.RowText(22);
      for (int key : std::vector<int>{'2', '5', keys::F(10)}) platform.keyboard.Press(key);
    } else if (ScreenShows(" Input start time hours (24 hour format) ") && platform.keyboard.Waiting() == 0) {
      for (int key : std::vector<int>{keys::kEscape, 'y'}) platform.keyboard.Press(key);
    }
  };
  setUp.EditAutoDialEntry(records, 1);
  EXPECT_NE(shownLater.find("CURRENT TIME IS 01:02:"), std::string::npos) << shownLater;
  EXPECT_EQ(shownLater.find("01:02:03"), std::string::npos) << "the clock moved on: " << shownLater;
  EXPECT_EQ(records[0].startHour, 0) << "25 is no hour; abandoning stored nothing";
}

TEST_F(AutoDialSetUpTest, DeleteMovesRecordsUpAndFiveBlanksDeleteTheFile) {
  AutoDialRecords records{};
  for (int i = 0; i < 2; ++i) {
    records[static_cast<size_t>(i)].slot = static_cast<uint8_t>(i + 1);
    records[static_cast<size_t>(i)].entry = NamedEntry("Board " + std::to_string(i + 1));
  }
  WriteBytes(scratch.File("HOME.AUT"), std::vector<uint8_t>(590, 0));
  Script({{"Board 2", {keys::kDown, keys::kDelete}},
          {"Delete this entry - are you sure? (Y/N)", {'y'}},
          {"Board 1", {keys::kUp, keys::kDelete}},
          {"Delete this entry - are you sure? (Y/N)", {'Y'}},
          {"RETURN selects an entry and ESC quits.", {keys::kEscape}},
          {"Save these entries to control file? (Y/N)", {keys::kEnter}}});
  setUp.EditControlFile(records, scratch.File("HOME.AUT"));
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(records[0].IsBlank() && records[1].IsBlank());
  EXPECT_FALSE(std::filesystem::exists(scratch.File("HOME.AUT")));
}

TEST_F(AutoDialSetUpTest, TheMenuListsControlFilesAndRunsTheChosenOne) {
  WriteBytes(scratch.File("HOME.AUT"), std::vector<uint8_t>(590, 0));
  call.autoDialActive = true;
  Script({{" Auto Dial Using HOME Directory ", {keys::F(2)}}, {"AUTO DIALLER MENU", {keys::kEscape}}});
  setUp.AutoDialMenu();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(names.Get(FileName::kAutoDial), scratch.Path() + "HOME.AUT");
  EXPECT_FALSE(call.autoDialActive);
}

TEST_F(AutoDialSetUpTest, AShortControlFileIsDeletedWithError25) {
  WriteBytes(scratch.File("HOME.AUT"), std::vector<uint8_t>(589, 0));
  Script({{"HOME.PHN", {keys::kEnter}}});
  setUp.SetUpControlFile();
  EXPECT_TRUE(Reported(25));
  EXPECT_FALSE(std::filesystem::exists(scratch.File("HOME.AUT")));
}

TEST_F(AutoDialSetUpTest, AnImpossibleRecordIsShownBlankAndTheOthersKept) {
  AutoDialRecords records{};
  for (size_t i = 0; i < 2; ++i) {
    records[i].slot = static_cast<uint8_t>(i + 3);
    records[i].entry = NamedEntry("Board " + std::to_string(i + 3));
  }
  std::vector<uint8_t> bytes = EncodeControlFile(records);
  bytes[112] = 24;  // the first record starts at hour 24
  WriteBytes(scratch.File("HOME.AUT"), bytes);
  Script({{"HOME.PHN", {keys::kEnter}},
          {"1 DAMAGED RECORD OF HOME.AUT LEFT BLANK", {}},
          {"<BLANK ENTRY>", {}},
          {"Board 4", {}},
          {"RETURN selects an entry and ESC quits.", {keys::kEscape}},
          {"Save these entries to control file? (Y/N)", {'N'}}});
  setUp.SetUpControlFile();
  EXPECT_TRUE(pending.empty());
  EXPECT_FALSE(Reported(25));
  EXPECT_EQ(*ReadWholeFile(scratch.File("HOME.AUT")), bytes) << "the file is kept as it was";
}

}  // namespace
}  // namespace korvelt::testing
