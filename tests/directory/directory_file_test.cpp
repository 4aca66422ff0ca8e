// The directory record's bytes, loading, saving, conversion of old files and the display formats.
#include "directory/directory_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/settings.h"
#include "directory/directory_test_support.h"
#include "platform/files.h"

namespace korvelt {
namespace {

using testing::NamedEntry;
using testing::ReadBytes;
using testing::RecordingFileHost;
using testing::Report;
using testing::ScratchDirectory;
using testing::WriteBytes;
using testing::WriteDirectory;

void PutText(std::vector<uint8_t>& bytes, size_t offset, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) bytes[offset + i] = static_cast<uint8_t>(text[i]);
}

// A 94-byte record of the previous version, laid out by hand from the record table.
std::vector<uint8_t> OldRecordFixture(char protocol) {
  std::vector<uint8_t> bytes(94, 0);
  PutText(bytes, 0, "OLD BOARD");
  PutText(bytes, 30, "5551234");
  PutText(bytes, 50, "SECRET");
  PutText(bytes, 65, "LOGON");
  bytes[73] = 0x60, bytes[74] = 0x09;  // 2400
  bytes[75] = 'E';
  bytes[76] = 1;
  bytes[78] = 7;
  bytes[80] = 2, bytes[81] = 3, bytes[82] = 1;
  bytes[83] = static_cast<uint8_t>(protocol);
  bytes[84] = 1, bytes[85] = 0, bytes[86] = 1, bytes[87] = 45;
  bytes[88] = 0x10, bytes[89] = 0x0E;  // 3600 seconds
  bytes[92] = 7;
  return bytes;
}

TEST(DirectoryEntryBytes, FullFieldsLandAtTheirOffsetsWithoutNuls) {
  DirectoryEntry entry;
  SetField(entry.name, std::string(30, 'N'));
  SetField(entry.number, std::string(20, '9'));
  SetField(entry.password, std::string(15, 'P'));
  SetField(entry.script, std::string(8, 'S'));
  entry.baud = 57600;
  entry.parity = 'S';
  entry.stopBits = 2;
  entry.dataBits = 7;
  entry.handshake = 1;
  entry.prefix = 5;
  entry.terminal = 3;
  entry.protocol = 'O';
  entry.localEcho = 1;
  entry.addLineFeeds = 1;
  entry.destructiveBackspace = 0;
  entry.dialTime = 255;
  entry.totalTime = 0x01020304;
  entry.calls = 0xBEEF;
  entry.lastOn = 0xA1B2C3D4;
  entry.iemsiPacket = 10;
  entry.iceColours = 1;
  entry.reserved[10] = 0x77;

  std::vector<uint8_t> expected(111, 0);
  PutText(expected, 0, std::string(30, 'N'));
  PutText(expected, 30, std::string(20, '9'));
  PutText(expected, 50, std::string(15, 'P'));
  PutText(expected, 65, std::string(8, 'S'));
  expected[73] = 0x00, expected[74] = 0xE1;
  expected[75] = 'S';
  expected[76] = 2, expected[78] = 7;
  expected[80] = 1, expected[81] = 5, expected[82] = 3, expected[83] = 'O';
  expected[84] = 1, expected[85] = 1, expected[86] = 0, expected[87] = 255;
  expected[88] = 0x04, expected[89] = 0x03, expected[90] = 0x02, expected[91] = 0x01;
  expected[92] = 0xEF, expected[93] = 0xBE;
  expected[94] = 0xD4, expected[95] = 0xC3, expected[96] = 0xB2, expected[97] = 0xA1;
  expected[98] = 10, expected[99] = 1;
  expected[110] = 0x77;

  EXPECT_EQ(EncodeEntry(entry), expected);
  EXPECT_EQ(DecodeEntry(expected), entry);
  EXPECT_EQ(FieldText(entry.name), std::string(30, 'N'));
}

TEST(DirectoryEntryBytes, ShortFieldsArePaddedWithNuls) {
  DirectoryEntry entry;
  SetField(entry.name, "ALPHA");
  EXPECT_EQ(FieldText(entry.name), "ALPHA" + std::string(25, '\0'));
  EXPECT_EQ(FieldValue(entry.name), "ALPHA");
  SetField(entry.name, "BETA ");
  EXPECT_EQ(FieldTrimmed(entry.name), "BETA");
  EXPECT_EQ(NulsAsBlanks(FieldText(entry.name)), "BETA" + std::string(26, ' '));
}

TEST(OldDirectoryRecord, ProtocolLettersMoveOnOrBecomeZmodem) {
  const std::pair<char, char> cases[] = {{'A', 'G'}, {'C', 'I'}, {'I', 'O'}, {'J', 'F'}, {'K', 'F'}, {'Z', 'F'}};
  for (auto [from, to] : cases) {
    std::vector<uint8_t> converted = ConvertOldRecord(OldRecordFixture(from));
    EXPECT_EQ(converted[83], static_cast<uint8_t>(to)) << from;
  }
}

class DirectoryFileTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
  RecordingFileHost host;
  DirectoryList list;
  Settings settings;
};

TEST_F(DirectoryFileTest, ConvertsAnOldFileAndKeepsItsBytesAsBackup) {
  std::vector<uint8_t> old = OldRecordFixture('B');
  WriteBytes("KORVELT.PHN", old);
  LoadDirectory(list, host);

  EXPECT_EQ(ReadBytes("KORVELT.150"), old);
  std::vector<uint8_t> now = ReadBytes("KORVELT.PHN");
  ASSERT_EQ(now.size(), 111u);
  for (size_t i = 0; i < 94; ++i)
    if (i != 83) {
      EXPECT_EQ(now[i], old[i]) << i;
    }
  EXPECT_EQ(now[83], 'H');
  EXPECT_EQ(std::vector<uint8_t>(now.begin() + 94, now.end()), std::vector<uint8_t>(17, 0));
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(FieldValue(list.Slot(1).name), "OLD BOARD");
  EXPECT_EQ(list.Slot(1).calls, 7);
  EXPECT_EQ(host.advisories, std::vector<std::string>{" CONVERTING OLD VERSION OF DIALLING DIRECTORY! "});
}

TEST_F(DirectoryFileTest, ConversionNeverOverwritesAnEarlierBackup) {
  WriteBytes("KORVELT.150", {1, 2, 3});
  WriteBytes("KORVELT.PHN", OldRecordFixture('A'));
  LoadDirectory(list, host);
  EXPECT_EQ(ReadBytes("KORVELT.150"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadBytes("KORVELT.151"), OldRecordFixture('A'));
  EXPECT_EQ(ReadBytes("KORVELT.PHN").size(), 111u);
}

TEST_F(DirectoryFileTest, BackupNameIsTheBareNamePart) {
  EXPECT_EQ(OldDirectoryBackupName("/home/u/COMMS/BBS.PHN"), "BBS.150");
  EXPECT_EQ(OldDirectoryBackupName("KORVELT.PHN"), "KORVELT.150");
  EXPECT_EQ(OldDirectoryBackupName("LONGERNAME.PHN"), "LONGERNA.150");
}

TEST_F(DirectoryFileTest, LoadsByRecordCount) {
  struct Case {
    int records;
    int expectedCount;
  };
  for (Case c : {Case{1, 1}, Case{94, 94}, Case{100, 100}}) {
    std::vector<DirectoryEntry> entries;
    for (int i = 1; i <= c.records; ++i) entries.push_back(NamedEntry("BOARD " + std::to_string(i)));
    WriteDirectory("KORVELT.PHN", entries);
    LoadDirectory(list, host);
    EXPECT_EQ(list.count, c.expectedCount);
    EXPECT_EQ(FieldValue(list.Slot(list.count).name), "BOARD " + std::to_string(c.records));
    EXPECT_FALSE(FileExists("KORVELT.150")) << c.records;  // 10434 bytes is not old
  }
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(DirectoryFileTest, RecordsBeyondTheHundredthAreKeptButNotLoaded) {
  std::vector<DirectoryEntry> entries;
  for (int i = 1; i <= 102; ++i) entries.push_back(NamedEntry("BOARD " + std::to_string(i)));
  WriteDirectory("KORVELT.PHN", entries);
  std::vector<uint8_t> before = ReadBytes("KORVELT.PHN");
  LoadDirectory(list, host);
  EXPECT_EQ(list.count, 100);
  EXPECT_EQ(host.advisories.size(), 1u);
  ASSERT_TRUE(SaveDirectory(list, host));
  EXPECT_EQ(ReadBytes("KORVELT.PHN"), before);
}

TEST_F(DirectoryFileTest, TruncatedRecordKeepsTheWholeOnesAndReports25) {
  WriteDirectory("KORVELT.PHN", {NamedEntry("ONE"), NamedEntry("TWO")});
  std::vector<uint8_t> bytes = ReadBytes("KORVELT.PHN");
  bytes.resize(111 + 50);
  WriteBytes("KORVELT.PHN", bytes);
  LoadDirectory(list, host);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(host.reports, (std::vector<Report>{{25, "KORVELT.PHN"}}));
}

TEST_F(DirectoryFileTest, EmptyOrMissingFileIsFatal) {
  WriteBytes("KORVELT.PHN", {});
  EXPECT_THROW(LoadDirectory(list, host), DirectoryFatal);
  list.fileName = "NOSUCH.PHN";
  EXPECT_THROW(LoadDirectory(list, host), DirectoryFatal);
  EXPECT_EQ(host.reports, (std::vector<Report>{{1, " CANNOT READ DIRECTORY! ABORTING PROGRAM! "},
                                               {1, " CANNOT READ DIRECTORY! ABORTING PROGRAM! "}}));
  EXPECT_TRUE(ReadBytes("KORVELT.PHN").empty());
}

TEST_F(DirectoryFileTest, FindsTheFileWhateverItsCase) {
  WriteDirectory("korvelt.phn", {NamedEntry("LOWER")});
  LoadDirectory(list, host);
  EXPECT_EQ(FieldValue(list.Slot(1).name), "LOWER");
  list.Slot(1).calls = 3;
  ASSERT_TRUE(SaveDirectory(list, host));
  EXPECT_FALSE(std::filesystem::exists("KORVELT.PHN"));
  EXPECT_EQ(DecodeEntry(ReadBytes("korvelt.phn")).calls, 3);
}

TEST_F(DirectoryFileTest, SaveWritesEverySlotOwnerOnly) {
  list.count = 3;
  for (int slot = 1; slot <= 3; ++slot) list.Slot(slot) = NamedEntry("S" + std::to_string(slot));
  ASSERT_TRUE(SaveDirectory(list, host));
  std::vector<uint8_t> bytes = ReadBytes("KORVELT.PHN");
  ASSERT_EQ(bytes.size(), 333u);
  EXPECT_EQ(DecodeEntry(bytes, 222), list.Slot(3));
  struct stat info {};
  ASSERT_EQ(::stat("KORVELT.PHN", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DirectoryFileTest, FailedSaveLeavesTheFileAsItWas) {
  WriteDirectory("KORVELT.PHN", {NamedEntry("KEEP"), NamedEntry("ME")});
  std::vector<uint8_t> before = ReadBytes("KORVELT.PHN");
  LoadDirectory(list, host);
  list.count = 1;

  std::filesystem::permissions("KORVELT.PHN", std::filesystem::perms::owner_read);  // DOS read-only
  EXPECT_FALSE(SaveDirectory(list, host));
  std::filesystem::permissions("KORVELT.PHN", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  DirectoryList elsewhere = list;
  elsewhere.fileName = "NO/SUCH/FOLDER.PHN";
  EXPECT_FALSE(SaveDirectory(elsewhere, host));

  EXPECT_EQ(ReadBytes("KORVELT.PHN"), before);
  EXPECT_EQ(host.reports, (std::vector<Report>{{3, ""}, {3, ""}}));
}

TEST_F(DirectoryFileTest, EnsureCreatesOneBlankEntryFromTheDefaults) {
  settings.defaultBaud = 9600;
  settings.defaultParity = 'N';
  settings.defaultDataBits = 8;
  settings.defaultStopBits = 1;
  settings.defaultPrefix = 2;
  settings.defaultProtocol = 'F';
  settings.defaultDialTime = 40;
  settings.defaultLocalEcho = true;
  settings.defaultIemsiPacket = 3;
  EnsureDirectoryFile(list, settings, host);
  std::vector<uint8_t> bytes = ReadBytes("KORVELT.PHN");
  ASSERT_EQ(bytes.size(), 111u);
  DirectoryEntry entry = DecodeEntry(bytes);
  EXPECT_EQ(entry, MakeBlankEntry(settings));
  EXPECT_TRUE(entry.IsBlank());
  EXPECT_EQ(entry.baud, 9600);
  EXPECT_EQ(entry.dialTime, 40);
  EXPECT_EQ(entry.localEcho, 1);
  EXPECT_EQ(entry.iemsiPacket, 3);

  WriteDirectory("KORVELT.PHN", {NamedEntry("A"), NamedEntry("B")});
  EnsureDirectoryFile(list, settings, host);
  EXPECT_EQ(ReadBytes("KORVELT.PHN").size(), 222u);
}

TEST(DirectoryFormats, HmsAndLastOn) {
  const std::pair<int32_t, const char*> hms[] = {
      {0, "00:00:00"}, {3599, "00:59:59"}, {3909, "01:05:09"}, {14525, "04:02:05"}, {360000, "100:00:00"}};
  for (auto [seconds, text] : hms) EXPECT_EQ(FormatHms(seconds), text) << seconds;
  EXPECT_EQ(FormatLastOn(PackDosDateTime(1993, 3, 7, 14, 32, 10)), "14:32 07/03/1993");
  EXPECT_EQ(FormatLastOn(PackDosDateTime(2026, 12, 31, 9, 5, 58)), "09:05 31/12/2026");
}

}  // namespace
}  // namespace korvelt
