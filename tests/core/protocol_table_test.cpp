// KORVELT.PTL's header rules and records, the command-line variables.
#include "core/protocol_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/byte_fields.h"
#include "core/errors.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "toolkit/widget_test_support.h"

namespace korvelt {
namespace {

std::vector<uint8_t> Record(char hotKey, const std::string& name, const std::string& upload,
                            const std::string& download) {
  std::vector<uint8_t> record(kProtocolRecordSize, 0);
  record[1] = static_cast<uint8_t>(hotKey);
  bytes::PutString(record, 2, 15, name);
  bytes::PutString(record, 18, 255, upload);
  bytes::PutString(record, 274, 255, download);
  return record;
}

class ProtocolFile : public ::testing::Test {
 protected:
  std::string directory = ::testing::TempDir() + "ptl_" + std::to_string(getpid()) + "/";
  std::string path = directory + "KORVELT.PTL";
  std::vector<int> errors;
  ErrorReporter report = [this](ErrorNumber error, std::string_view) { errors.push_back(NumberOf(error)); };

  void SetUp() override { std::filesystem::create_directories(directory); }
  void TearDown() override { std::filesystem::remove_all(directory); }
  void Write(uint8_t count, int records, std::vector<uint8_t> header = {}) {
    if (header.empty()) header.assign(kProtocolRecordSize, 0);
    header[1] = count;
    std::vector<uint8_t> data = header;
    for (int i = 0; i < records; ++i) {
      auto record = Record(static_cast<char>('P' + i), "Ext" + std::to_string(7 + i), "sz *FNAME", "rz");
      data.insert(data.end(), record.begin(), record.end());
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
  }
};

TEST_F(ProtocolFile, HeaderCountRules) {
  struct Case {
    uint8_t stored;
    int records;
    int expected;
    bool error;
  } cases[] = {{3, 3, 9, false}, {0, 0, 6, false}, {8, 2, 8, false}, {200, 9, 15, false}, {9, 1, 7, true}};
  for (const Case& c : cases) {
    errors.clear();
    Write(c.stored, c.records);
    ProtocolTable table = LoadProtocols(path, report);
    EXPECT_EQ(table.protocolCount, c.expected) << int(c.stored);
    EXPECT_EQ(!errors.empty(), c.error) << int(c.stored);
    if (c.error) {
      EXPECT_EQ(errors.front(), 18);
    }
    if (c.expected > 6) {
      EXPECT_EQ(table.Slot(7).name, "Ext7");
    }
    EXPECT_EQ(table.Slot(6).name, "(I) Zmodem");
    EXPECT_EQ(table.Slot(4).download, "*PATH");
  }
}

TEST_F(ProtocolFile, AFileCutShortKeepsWhatItHoldsOfItsLastRecord) {
  Write(9, 3);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(4 * kProtocolRecordSize - 1)), 0);
  ProtocolTable table = LoadProtocols(path, report);
  EXPECT_EQ(table.protocolCount, 9);
  EXPECT_EQ(table.Slot(9).name, "Ext9");
  EXPECT_EQ(table.Slot(9).download, "rz");
  EXPECT_EQ(errors, std::vector<int>{18});
}

TEST_F(ProtocolFile, MissingFileGivesTheBuiltInsWithoutAnError) {
  ProtocolTable table = LoadProtocols(path, report);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(table.protocolCount, 6);
  EXPECT_EQ(table.SlotOfLetter('A'), 1);
  EXPECT_EQ(table.SlotOfLetter('@'), 0);
  EXPECT_EQ(table.SlotOfLetter('G'), 0);
}

TEST_F(ProtocolFile, SaveKeepsBytesTheFieldsDoNotOwnAndWritesThroughATemporaryName) {
  std::vector<uint8_t> header(kProtocolRecordSize, 0);
  header[300] = 0xAB;
  Write(1, 1, header);
  {  // a byte after the name's text, not owned by any field
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(kProtocolRecordSize + 2 + 1 + 10);
    file.put('\x77');
  }
  ProtocolTable table = LoadProtocols(path, report);
  ASSERT_EQ(table.protocolCount, 7);
  table.slots[7].name = "Short";
  std::filesystem::create_symlink(directory + "elsewhere", directory + "KORVELT.PTL.tmp");
  SaveProtocols(table, path);
  auto data = *ReadWholeFile(path);
  ASSERT_EQ(data.size(), 2 * kProtocolRecordSize);
  EXPECT_EQ(data[1], 7);
  EXPECT_EQ(data[300], 0xAB);
  EXPECT_EQ(data[kProtocolRecordSize + 2], 5);
  EXPECT_EQ(data[kProtocolRecordSize + 2 + 1 + 10], 0x77);
  EXPECT_FALSE(std::filesystem::exists(directory + "elsewhere"));
  EXPECT_EQ(LoadProtocols(path, report).Slot(7).name, "Short");
}

TEST(ProtocolFileSave, AFailedWriteIsARunTimeFault) {
  ProtocolTable table;
  EXPECT_THROW(SaveProtocols(table, "/nonexistent-dir/KORVELT.PTL"), RuntimeFault);
}

TEST(CommandVariables, FirstOccurrenceOnlyWithoutRegardToCase) {
  CommandVariables values{19200, 2, 33600, "/up", "/up/FOO.ZIP"};
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"port *COMPORT sz *FNAME", "port 2 sz /up/FOO.ZIP"},
      {"*baud *BAUD", "19200 *BAUD"},
      {"-b *CallSpeed *path", "-b 33600 /up"},
      {"*FNAME *FNAME", "/up/FOO.ZIP *FNAME"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceCommandVariables(c.line, values), c.expected) << c.line;
  values.baud = 12345678;
  EXPECT_EQ(ReplaceCommandVariables("*BAUD", values), "123456");
}

TEST(ProtocolMenuKeys, ALetterChoosesTheNextSlotItBeginsAndOtherKeysOnlyMove) {
  ProtocolTable table;
  table.FillBuiltIns();  // hot keys X K M Y G Z
  table.protocolCount = 8;
  table.slots[7] = {'Z', "lrzsz Zmodem", "sz *FNAME", "rz"};
  table.slots[8] = {'S', "Sealink", "s *FNAME", "s"};
  struct Case {
    const char* what;
    int preselected;
    std::vector<int> keys;
    int slot;
  } cases[] = {
      {"a letter chooses at once", 1, {'y'}, 4},
      {"from the highlighted one on", 6, {'Z'}, 7},
      {"wrapping round", 7, {'Z'}, 6},
      {"an only match that is highlighted", 8, {'s'}, 8},
      {"no item begins with it", 2, {'Q', keys::kEnter}, 2},
      {"the cursor keys only move", 1, {keys::kDown, keys::kDown, keys::kEnter}, 3},
      {"ESC", 3, {keys::kEscape}, 0},
  };
  for (const Case& c : cases) {
    testing::WidgetBench bench;
    for (int key : c.keys) bench.Press(key);
    EXPECT_EQ(ProtocolMenu(bench.ui, table, ProtocolMenuKind::kDownload, c.preselected), c.slot) << c.what;
  }
}

}  // namespace
}  // namespace korvelt
