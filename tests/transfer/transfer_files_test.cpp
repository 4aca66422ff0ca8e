// Received-name safety, the receiving directory's rules and the file header.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "transfer/file_names.h"
#include "transfer/transfer_files.h"
#include "transfer/transfer_test_support.h"

namespace korvelt {
namespace {

using testing::ScratchDirectory;

TEST(SafeReceivedName, KeepsOnlyAHarmlessLastComponent) {
  const struct {
    std::string remote;
    std::string local;
  } cases[] = {
      {"report.txt", "report.txt"},
      {"../../x", "x"},
      {"/etc/x", "x"},
      {"C:\\DOS\\X.EXE", "X.EXE"},
      {"C:x", "x"},
      {"..", "UNNAMED"},
      {".", "UNNAMED"},
      {"", "UNNAMED"},
      {"dir/", "UNNAMED"},
      {"a\x01"
       "b\x7f",
       "a_b_"},
      {"sub\\..\\..", "UNNAMED"},
      {std::string(296, 'L') + ".TXT", std::string(251, 'L') + ".TXT"},
      {std::string(300, 'L'), std::string(255, 'L')},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeReceivedName(c.remote), c.local) << c.remote;
}

TEST(DirectorySink, NeverOverwritesAnExistingFileWhateverItsCase) {
  ScratchDirectory dir;
  dir.Write("DATA.TXT", "old");
  DirectorySink sink(dir.Path());
  const Acceptance first = sink.Open({"data.txt", 3}, {});
  ASSERT_EQ(first.kind, Acceptance::Kind::kAccept);
  EXPECT_EQ(first.localName, "data_1.txt");
  ASSERT_TRUE(sink.Write(reinterpret_cast<const uint8_t*>("new"), 3));
  ASSERT_TRUE(sink.Close(0));
  EXPECT_EQ(sink.Open({"data.txt", 3}, {}).localName, "data_2.txt");
  sink.Close(0);
  EXPECT_EQ(dir.Read("DATA.TXT"), "old");
  EXPECT_EQ(dir.Read("data_1.txt"), "new");
}

// A name at the system's longest is renamed within that length, extension kept.
TEST(DirectorySink, ALongestNameThatExistsIsRenamedWithinTheLimit) {
  ScratchDirectory dir;
  const std::string offered = std::string(296, 'L') + ".TXT";
  DirectorySink sink(dir.Path());
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const Acceptance answer = sink.Open({offered, 1}, {});
    ASSERT_EQ(answer.kind, Acceptance::Kind::kAccept) << i;
    sink.Close(0);
    names.push_back(answer.localName);
  }
  EXPECT_EQ(names[0], std::string(251, 'L') + ".TXT");
  EXPECT_EQ(names[1], std::string(249, 'L') + "_1.TXT");
  EXPECT_EQ(names[2], std::string(249, 'L') + "_2.TXT");
  for (const std::string& name : names) EXPECT_TRUE(dir.Exists(name)) << name.size();
}

TEST(DirectorySink, DoesNotFollowASymlinkNamedLikeTheIncomingFile) {
  ScratchDirectory dir, outside;
  outside.Write("target", "safe");
  std::filesystem::create_symlink(outside.Path() / "target", dir.Path() / "x");
  DirectorySink sink(dir.Path());
  const Acceptance answer = sink.Open({"x", 4}, {});
  ASSERT_EQ(answer.kind, Acceptance::Kind::kAccept);
  EXPECT_EQ(answer.localName, "x_1");
  sink.Write(reinterpret_cast<const uint8_t*>("evil"), 4);
  sink.Close(0);
  EXPECT_EQ(outside.Read("target"), "safe");
}

TEST(DirectorySink, ResumesSkipsOrRenamesAsThePolicySays) {
  ScratchDirectory dir;
  dir.Write("part", "abc");
  std::filesystem::last_write_time(dir.Path() / "part", std::filesystem::file_time_type::clock::now());
  DirectorySink sink(dir.Path());
  ReceivePolicy resume;
  resume.allowResume = true;

  IncomingFile offer{"part", 6, 0, true};
  Acceptance answer = sink.Open(offer, resume);
  EXPECT_EQ(answer.kind, Acceptance::Kind::kAccept);
  EXPECT_EQ(answer.offset, 3);
  EXPECT_EQ(answer.code, TransferCode::kResuming);
  sink.Write(reinterpret_cast<const uint8_t*>("def"), 3);
  sink.Close(0);
  EXPECT_EQ(dir.Read("part"), "abcdef");

  EXPECT_EQ(sink.Open({"part", 6, 0, true}, resume).kind, Acceptance::Kind::kSkip);  // already whole
  ReceivePolicy newer;
  newer.skipIfNotNewer = true;
  EXPECT_EQ(sink.Open({"part", 6, 1000, false}, newer).kind, Acceptance::Kind::kSkip);  // ours is newer
  ReceivePolicy onlyExisting;
  onlyExisting.skipIfAbsent = true;
  EXPECT_EQ(sink.Open({"absent", 1}, onlyExisting).kind, Acceptance::Kind::kSkip);
  // Without a resume request a shorter copy is kept and the new file renamed.
  answer = sink.Open({"part", 9, 0, false}, resume);
  EXPECT_EQ(answer.localName, "part_1");
  EXPECT_EQ(answer.offset, 0);
  sink.Close(0);
}

TEST(FileHeader, FormatsAndParsesTheSharedLayout) {
  const std::string header = FormatFileHeader({"a.zip", 1025, 01234567, 0100644}, 2, 3000);
  EXPECT_EQ(header, std::string("a.zip\0"
                                "1025 1234567 100644 0 2 3000\0",
                                35));
  const IncomingFile parsed = ParseFileHeader(reinterpret_cast<const uint8_t*>(header.data()), header.size());
  EXPECT_EQ(parsed.name, "a.zip");
  EXPECT_EQ(parsed.size, 1025);
  EXPECT_EQ(parsed.mtime, 01234567);
}

TEST(FileHeader, NumbersThatCannotBeTrustedAreNotGiven) {
  const struct {
    std::string bytes;
    int64_t size, mtime;
  } cases[] = {
      {std::string("f\0", 2), -1, 0},
      {std::string("f\0-5 0", 6), -1, 0},
      {std::string("f\0"
                   "12x 0",
                   7),
       -1, 0},
      {std::string("f\0"
                   "99999999999999999999 0",
                   23),
       -1, 0},
      {std::string("f\0"
                   "12 89",
                   7),
       12, 0},  // 8 and 9 are not octal
      {std::string("f\0"
                   "12 777\0garbage",
                   14),
       12, 0777},
      {std::string("no terminator"), -1, 0},
  };
  for (const auto& c : cases) {
    const IncomingFile file = ParseFileHeader(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(file.size, c.size) << c.bytes;
    EXPECT_EQ(file.mtime, c.mtime) << c.bytes;
  }
}

}  // namespace
}  // namespace korvelt
