// The configuration record against a fixture laid out by hand from the file's table,
// the upgrade of the previous version's record, and the services derived from settings.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "platform/clock.h"

namespace korvelt {
namespace {

// A new configuration's 3719 bytes, written field by field at the documented offsets.
std::vector<uint8_t> DefaultRecordFixture(const std::string& programPath) {
  std::vector<uint8_t> r(3719, 0);
  auto str = [&r](size_t offset, const std::string& text) {
    r[offset] = static_cast<uint8_t>(text.size());
    for (size_t i = 0; i < text.size(); ++i) r[offset + 1 + i] = static_cast<uint8_t>(text[i]);
  };
  auto u16 = [&r](size_t offset, unsigned value) {
    r[offset] = value & 0xFF;
    r[offset + 1] = (value >> 8) & 0xFF;
  };
  u16(0, 1);
  str(2, "ATZ^M");
  str(258, "AT S0=0^M");
  str(514, "~~~+++~~~AT H0^M");
  str(770, "ATDT");
  str(2050, "NO CARRIER, BUSY, RINGING");
  const char* connects[] = {"CONNECT^M",    "CONNECT 1200",  "CONNECT 2400",  "CONNECT 4800",  "CONNECT 7200",
                            "CONNECT 9600", "CONNECT 12000", "CONNECT 14400", "CONNECT 19200", "CONNECT 38400"};
  for (size_t i = 0; i < 10; ++i) str(2306 + i * 51, connects[i]);
  str(2816, "*.REP MAIL*.* FORTH*.*");
  str(3072, "YOUR NAME");
  str(3123, "131,5502716493");
  str(3174, programPath);
  str(3244, programPath + "UPLOAD");
  str(3314, programPath + "DOWNLOAD");
  str(3384, programPath + "PROTOCOL/");
  str(3454, programPath + "SCRIPTS/");
  r[3524] = 'A';
  r[3525] = 1;
  r[3526] = 1;
  u16(3527, 2400);
  r[3529] = 'N';
  u16(3530, 8);
  u16(3532, 1);
  r[3536] = 1;
  r[3540] = 1;
  r[3541] = 60;
  const uint8_t colours[19] = {1, 7, 15, 4, 11, 15, 12, 10, 11, 14, 0, 7, 1, 3, 15, 0, 1, 0, 7};
  for (size_t i = 0; i < 19; ++i) r[3542 + i] = colours[i];
  r[3561] = 2;
  u16(3562, 20);
  str(3565, "CONNECT 57600");
  const unsigned table[12] = {0x3F8, 4, 12, 0x2F8, 3, 11, 0x3E8, 4, 12, 0x2E8, 3, 11};
  for (size_t i = 0; i < 12; ++i) u16(3662 + i * 2, table[i]);
  return r;
}

TEST(SettingsRecord, DefaultsMatchTheDocumentedLayout) {
  Settings settings;
  ApplyDefaults(settings, "/home/user/korvelt");
  std::vector<uint8_t> record;
  EncodeSettings(settings, record);
  auto fixture = DefaultRecordFixture("/home/user/korvelt/");
  ASSERT_EQ(record.size(), 3719u);
  for (size_t i = 0; i < fixture.size(); ++i) ASSERT_EQ(record[i], fixture[i]) << "offset " << i;
  EXPECT_EQ(DecodeSettings(fixture), settings);
}

TEST(SettingsRecord, RereadAndRewrittenRecordKeepsEveryByte) {
  std::vector<uint8_t> record = DefaultRecordFixture("/x/");
  // Bytes the fields do not own: after a string's length, at 3564, and the reserved tail.
  record[2 + 10] = 0x55;
  record[3688] = 0xAA;
  record[3718] = 0x42;
  record[3564] = 9;
  std::vector<uint8_t> buffer = record;
  EncodeSettings(DecodeSettings(record), buffer);
  record[3564] = 0;  // always written as 0
  EXPECT_EQ(buffer, record);
}

TEST(SettingsRecord, StoredLengthsBeyondTheFieldAreCut) {
  std::vector<uint8_t> record = DefaultRecordFixture("/x/");
  record[3072] = 200;  // userName claims more than its 50 characters
  Settings settings = DecodeSettings(record);
  EXPECT_EQ(settings.userName.size(), 50u);
  record[3174] = 255;  // a path of 69 at most
  EXPECT_EQ(DecodeSettings(record).programPath.size(), 69u);
}

TEST(SettingsRecord, UpgradeFillsOnlyTheNewerFields) {
  std::vector<uint8_t> old = DefaultRecordFixture("/old/");
  old.resize(3565);
  old[3564] = 7;
  std::vector<uint8_t> record = old;
  UpgradeOldRecord(record);
  Settings settings = DecodeSettings(record);
  EXPECT_EQ(settings.connectStrings[10], "CONNECT 57600");
  EXPECT_EQ(settings.modemOk, "OK");
  EXPECT_EQ(settings.modemError, "ERROR");
  EXPECT_TRUE(settings.answerLineFeeds);
  EXPECT_TRUE(settings.answerLocalEcho);
  EXPECT_EQ(settings.portTable, kStandardPortTable);
  std::vector<uint8_t> written = record;
  EncodeSettings(settings, written);
  ASSERT_EQ(written.size(), 3719u);
  for (size_t i = 0; i < 3564; ++i) ASSERT_EQ(written[i], old[i]) << "offset " << i;
  EXPECT_EQ(written[3564], 0);
}

TEST(MailMasks, SplitCapAndCut) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"*.REP MAIL*.* FORTH*.*", {"*.REP", "MAIL*.*", "FORTH*.*"}},
      {"  A   B  ", {"A", "B"}},
      {"ABCDEFGHIJKLMNO X", {"ABCDEFGHIJKL", "X"}},
      {"1 2 3 4 5 6 7 8 9 10 11 12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    MailFileMasks masks = ParseMailMasks(c.text);
    for (size_t i = 0; i < masks.size(); ++i)
      EXPECT_EQ(masks[i], i < c.expected.size() ? c.expected[i] : "") << c.text << " mask " << i;
  }
}

TEST(SoundPolicy, VariesOnlyInWorkingHours) {
  Settings settings;
  FakeClock clock;
  struct Case {
    uint8_t mode;
    int hour, minute, second;
    bool allowed;
  } cases[] = {{0, 12, 0, 0, false}, {1, 3, 0, 0, true},   {2, 8, 59, 59, false}, {2, 9, 0, 0, true},
               {2, 17, 0, 0, true},  {2, 17, 0, 1, false}, {2, 23, 0, 0, false}};
  for (const auto& c : cases) {
    settings.soundMode = c.mode;
    clock.SetDateTime(2026, 12, 20, c.hour, c.minute, c.second);
    EXPECT_EQ(SoundAllowed(settings, clock), c.allowed) << int(c.mode) << " " << c.hour << ":" << c.minute;
  }
}

TEST(FileNamesTable, HoldsTheNineteenNamesInOrder) {
  FileNames names;
  EXPECT_EQ(names.Get(FileName::kProgram), "KORVELT.EXE");
  EXPECT_EQ(names.Get(FileName::kRunLock), "KORVELT.RUN");
  EXPECT_EQ(names.Get(FileName::kRawVt52), "RAWLOG.V52");
  EXPECT_EQ(names.Get(FileName::kOldConfig), "OLDCFG.ZUL");
  names.SetDirectory("WORK.PHN");
  EXPECT_EQ(names.Get(FileName::kDirectory), "WORK.PHN");
}

}  // namespace
}  // namespace korvelt
