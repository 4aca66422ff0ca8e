// KORVELT.IEM: the 230-byte records at their offsets, loading and saving in the program
// directory, the file's mode, and damaged or missing files.
#include "iemsi/iemsi_packet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/errors.h"
#include "platform/files.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;

std::string StringAt(const std::vector<uint8_t>& record, size_t offset) {
  return std::string(record.begin() + static_cast<long>(offset) + 1,
                     record.begin() + static_cast<long>(offset) + 1 + record[offset]);
}

TEST(IemsiRecord, FieldsStandAtTheirOffsets) {
  IemsiPacket p;
  p.title = "HOME BOARD";
  p.name = std::string(50, 'N');
  p.alias = "ALIAS";
  p.location = "LEEDS";
  p.dataPhone = "0113 4960000";
  p.voicePhone = "0113 4960001";
  p.password = "*PASSWORD";
  p.flags = {1, 0, 1, 0, 1, 0, 1, 1};
  std::vector<uint8_t> record = EncodeIemsiPacket(p);
  ASSERT_EQ(record.size(), 230u);
  const std::pair<size_t, std::string> strings[] = {
      {0, "HOME BOARD"},     {21, std::string(50, 'N')}, {72, "ALIAS"},     {123, "LEEDS"},
      {174, "0113 4960000"}, {190, "0113 4960001"},      {206, "*PASSWORD"}};
  for (const auto& [offset, text] : strings) EXPECT_EQ(StringAt(record, offset), text) << offset;
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 222, record.end()), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 1}));
  EXPECT_EQ(DecodeIemsiPacket(record), p);
  // A length byte above the field's size is taken as the size.
  record[0] = 200;
  EXPECT_EQ(DecodeIemsiPacket(record).title.size(), 20u);
}

class IemsiFile : public ::testing::Test {
 protected:
  void SetUp() override {
    programPath = scratch.Path() + "program/";
    fs::create_directory(programPath);
    fs::create_directory(scratch.Path() + "elsewhere");
    fs::current_path(scratch.Path() + "elsewhere");  // started from another directory
  }
  std::string File() const { return programPath + "KORVELT.IEM"; }
  unsigned Mode() const { return static_cast<unsigned>(fs::status(File()).permissions() & fs::perms::mask); }

  testing::TempDirectory scratch;
  std::string programPath;
  std::vector<std::pair<int, std::string>> errors;
  ErrorReporter report = [this](ErrorNumber error, std::string_view text) {
    errors.emplace_back(NumberOf(error), std::string(text));
  };
};

TEST_F(IemsiFile, MissingFileIsCreatedEmptyInTheProgramDirectoryWithoutAnError) {
  IemsiPackets packets = LoadIemsiPackets(programPath, report);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(ReadWholeFile(File()), std::vector<uint8_t>(2300, 0));
  EXPECT_EQ(Mode(), 0600u);
  EXPECT_FALSE(fs::exists("KORVELT.IEM"));
  EXPECT_FALSE(packets[0].Defined());
}

TEST_F(IemsiFile, SavedPacketsLoadAgainAndTheFileStaysPrivate) {
  IemsiPackets packets;
  packets[9].title = "LAST";
  packets[9].password = "SECRET";
  packets[9].flags[5] = 1;
  SaveIemsiPackets(programPath, packets, report);
  EXPECT_EQ(Mode(), 0600u);
  EXPECT_EQ(FileSize(File()), 2300);
  EXPECT_EQ(LoadIemsiPackets(programPath, report), packets);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(IemsiListTitle(packets, 10), "LAST");
  EXPECT_EQ(IemsiListTitle(packets, 1), "UNDEFINED");
}

TEST_F(IemsiFile, ShortFileKeepsItsWholeRecordsAndIsNotRewritten) {
  IemsiPackets packets;
  packets[0].title = "FIRST";
  packets[1].title = "CUT OFF";
  packets[1].name = "NAME PAST THE CUT";
  std::vector<uint8_t> bytes = EncodeIemsiFile(packets);
  bytes.resize(230 + 30);  // the second record ends in its name
  { std::ofstream(File(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 260); }
  IemsiPackets loaded = LoadIemsiPackets(programPath, report);
  EXPECT_EQ(loaded[0].title, "FIRST");
  EXPECT_EQ(loaded[1].title, "CUT OFF") << "what the file holds of a record is kept";
  EXPECT_EQ(loaded[1].name, "NAME PAS");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(FileSize(File()), 260);
}

TEST_F(IemsiFile, FileThatCannotBeCreatedOnSavingIsReported) {
  IemsiPackets packets;
  packets[0].title = "KEPT IN MEMORY";
  SaveIemsiPackets(scratch.Path() + "missing/", packets, report);
  EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{{26, "IEMSI DEFINITION FILE"}}));
  // Neither can a new file be made at start: that ends the program.
  EXPECT_THROW(LoadIemsiPackets(scratch.Path() + "missing/", report), RuntimeFault);
}

}  // namespace
}  // namespace korvelt
