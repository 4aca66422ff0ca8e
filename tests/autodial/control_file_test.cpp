// The control file: its record layout against a byte fixture, bad files, the save order
// and the name rules.
#include "autodial/control_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "directory/directory_test_support.h"

namespace korvelt::testing {
namespace {

// Five records laid out by hand: record 1 is slot 3, "Demo Board", 555-1234, script
// DEMO, 02:00 to 03:30, at most 1:05; the others blank.
std::vector<uint8_t> Fixture() {
  std::vector<uint8_t> bytes(590, 0);
  bytes[0] = 3;
  const std::string name = "Demo Board", number = "555-1234", script = "DEMO";
  std::copy(name.begin(), name.end(), bytes.begin() + 1);           // entry name at 0
  std::copy(number.begin(), number.end(), bytes.begin() + 1 + 30);  // number at 30
  std::copy(script.begin(), script.end(), bytes.begin() + 1 + 65);  // script at 65
  bytes[1 + 73] = 0x60;                                             // baud 2400, low byte
  bytes[1 + 74] = 0x09;
  bytes[112] = 2, bytes[113] = 0, bytes[114] = 3, bytes[115] = 30, bytes[116] = 1, bytes[117] = 5;
  return bytes;
}

TEST(ControlFile, RecordsDecodeFromTheLayoutAndEncodeBackByteForByte) {
  ControlFileContents contents = DecodeControlFile(Fixture());
  ASSERT_EQ(contents.status, ControlFileStatus::kOk);
  const AutoDialEntry& first = contents.records[0];
  EXPECT_EQ(first.slot, 3);
  EXPECT_EQ(FieldValue(first.entry.name), "Demo Board");
  EXPECT_EQ(FieldValue(first.entry.number), "555-1234");
  EXPECT_EQ(FieldValue(first.entry.script), "DEMO");
  EXPECT_EQ(first.entry.baud, 2400);
  EXPECT_EQ(first.StartSeconds(), 2 * 3600);
  EXPECT_EQ(first.FinishSeconds(), 3 * 3600 + 30 * 60);
  EXPECT_EQ(first.MaxCallSeconds(), 3600 + 5 * 60);
  for (size_t i = 1; i < 5; ++i) EXPECT_TRUE(contents.records[i].IsBlank());
  EXPECT_EQ(EncodeControlFile(contents.records), Fixture());
}

TEST(ControlFile, ShortFilesAreUnreadableAndImpossibleRecordsReadAsBlank) {
  struct Case {
    const char* what;
    size_t size;
    size_t pokeAt;
    uint8_t value;
    ControlFileStatus expected;
    int damaged;
  };
  const Case cases[] = {
      {"empty", 0, 0, 0, ControlFileStatus::kUnreadable, 0},
      {"one byte short", 589, 0, 3, ControlFileStatus::kUnreadable, 0},
      {"one byte long: five records read", 591, 0, 3, ControlFileStatus::kOk, 0},
      {"ten times as long: five records read", 5900, 0, 3, ControlFileStatus::kOk, 0},
      {"start hour 24", 590, 112, 24, ControlFileStatus::kOk, 1},
      {"finish minute 61", 590, 115, 61, ControlFileStatus::kOk, 1},
      {"longest call 24 hours", 590, 116, 24, ControlFileStatus::kOk, 1},
      {"slot past any directory", 590, 0, 101, ControlFileStatus::kOk, 1},
      {"a blank record's bytes are not looked at", 590, 2 * 118 + 112, 99, ControlFileStatus::kOk, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Fixture();
    // A second good record, which a damaged first one must not take with it.
    bytes[118] = 4;
    bytes[118 + 1] = 'B';
    bytes.resize(c.size, 0);
    if (c.pokeAt < bytes.size()) bytes[c.pokeAt] = c.value;
    ControlFileContents contents = DecodeControlFile(bytes);
    EXPECT_EQ(contents.status, c.expected) << c.what;
    EXPECT_EQ(contents.damagedRecords, c.damaged) << c.what;
    if (c.expected != ControlFileStatus::kOk) continue;
    EXPECT_EQ(contents.records[0] == AutoDialEntry{}, c.damaged == 1) << c.what;
    EXPECT_EQ(contents.records[2], AutoDialEntry{}) << c.what << ": blank records are all zero";
    EXPECT_EQ(contents.records[1].slot, 4) << c.what;
  }
}

TEST(ControlFile, RandomBytesGiveUsableRecords) {
  std::mt19937 random(20);
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> bytes(590);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    ControlFileContents contents = DecodeControlFile(bytes);
    ASSERT_EQ(contents.status, ControlFileStatus::kOk);
    for (const AutoDialEntry& record : contents.records) {
      EXPECT_TRUE(record.Valid());
      EXPECT_LT(record.StartSeconds(), kSecondsPerDay);
    }
  }
}

AutoDialEntry Timed(const char* name, int slot, int hour, int minute) {
  AutoDialEntry record;
  record.slot = static_cast<uint8_t>(slot);
  record.entry = NamedEntry(name);
  record.startHour = static_cast<uint8_t>(hour);
  record.startMinute = static_cast<uint8_t>(minute);
  return record;
}

TEST(ControlFile, SaveOrderSortsByStartKeepsEqualStartsAndPutsBlanksLastAsZeros) {
  AutoDialRecords records{Timed("Late", 1, 22, 0), AutoDialEntry{}, Timed("Early A", 2, 6, 30),
                          Timed("Early B", 3, 6, 30), AutoDialEntry{}};
  records[1].startHour = 1;  // a blank record's stray bytes go too
  AutoDialRecords saved = OrderForSave(records);
  EXPECT_EQ(FieldValue(saved[0].entry.name), "Early A");
  EXPECT_EQ(FieldValue(saved[1].entry.name), "Early B");
  EXPECT_EQ(FieldValue(saved[2].entry.name), "Late");
  EXPECT_EQ(saved[3], AutoDialEntry{});
  EXPECT_EQ(saved[4], AutoDialEntry{});
  EXPECT_EQ(EncodeAutoDialEntry(saved[4]), std::vector<uint8_t>(118, 0));
}

TEST(ControlFile, RemovingARecordMovesTheLaterOnesUp) {
  AutoDialRecords records{Timed("1", 1, 1, 0), Timed("2", 2, 2, 0), Timed("3", 3, 3, 0), Timed("4", 4, 4, 0),
                          Timed("5", 5, 5, 0)};
  RemoveRecord(records, 1);
  EXPECT_EQ(FieldValue(records[1].entry.name), "3");
  EXPECT_EQ(FieldValue(records[3].entry.name), "5");
  EXPECT_TRUE(records[4].IsBlank());
}

TEST(ControlFile, NamesFollowTheDirectoryFileNotADottedFolder) {
  EXPECT_EQ(WithExtension("HOME.PHN", ".AUT"), "HOME.AUT");
  EXPECT_EQ(WithExtension("/bbs/.korvelt/HOME.PHN", ".AUT"), "/bbs/.korvelt/HOME.AUT");
  EXPECT_EQ(WithExtension("/bbs/FRIDAY", ".PHN"), "/bbs/FRIDAY.PHN");
  EXPECT_EQ(UpperNamePart("/bbs/home.phn"), "HOME");
}

TEST(ControlFile, WritesWholeFilesAndNeverThroughAPlantedLink) {
  ScratchDirectory scratch;
  AutoDialRecords records = DecodeControlFile(Fixture()).records;
  ASSERT_EQ(WriteControlFile(scratch.File("HOME.AUT"), records), ControlFileWrite::kOk);
  EXPECT_EQ(ReadBytes(scratch.File("HOME.AUT")), Fixture());
  auto permissions = std::filesystem::status(scratch.File("HOME.AUT")).permissions();
  EXPECT_EQ(permissions & std::filesystem::perms::others_read, std::filesystem::perms::none);

  WriteBytes(scratch.File("victim"), {1, 2, 3});
  std::filesystem::create_symlink(scratch.File("victim"), scratch.File("LINK.AUT"));
  WriteControlFile(scratch.File("LINK.AUT"), records);
  EXPECT_EQ(ReadBytes(scratch.File("victim")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(WriteControlFile(scratch.File("missing/dir/X.AUT"), records), ControlFileWrite::kCannotCreate);
}

TEST(ControlFile, TimesOnTheDial) {
  EXPECT_EQ(SecondsForward(23 * 3600, 3600), 2 * 3600);
  EXPECT_EQ(SecondsForward(100, 100), 0);
  EXPECT_EQ(TwoDigitTime(6, 5), "06:05");
}

TEST(ControlFile, TheLongestCallIsTheRecordsHoursAndMinutesAndNoneIsFiveMinutes) {
  struct Case {
    uint8_t hours, minutes;
    int32_t seconds;
  } cases[] = {{0, 1, 60}, {0, 4, 240}, {0, 0, 300}, {1, 0, 3600}, {23, 59, 23 * 3600 + 59 * 60}};
  for (const Case& c : cases) {
    AutoDialEntry record;
    record.maxHours = c.hours;
    record.maxMinutes = c.minutes;
    EXPECT_EQ(record.MaxCallSeconds(), c.seconds) << int(c.hours) << ":" << int(c.minutes);
  }
}

}  // namespace
}  // namespace korvelt::testing
