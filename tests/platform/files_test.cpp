// Files written, copied, appended to and made writable with links planted in their place.
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fake_platform.h"
#include "support/temp_directory.h"
#include "terminal/recorder_file.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

std::string Slurp(const std::string& path) {
  auto data = ReadWholeFile(path);
  return data ? std::string(data->begin(), data->end()) : std::string("(unreadable)");
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class PlantedLinks : public ::testing::Test {
 protected:
  // An outside file that must stay as it is, read-only as a system file would be.
  void SetUp() override {
    Write(victim, "precious\n");
    ::chmod(victim.c_str(), 0444);
  }
  void TearDown() override { AllowLinksInto({}); }
  void ExpectVictimUntouched() {
    EXPECT_EQ(Slurp(victim), "precious\n");
    EXPECT_EQ(ModeOf(victim), 0444u);
  }

  TempDirectory outside;
  const std::string victim = outside.File("passwd");
  TempDirectory dir;  // the current directory from here on
};

TEST_F(PlantedLinks, ReplacingWriteNeverWritesThroughItsTemporaryName) {
  for (bool privateFile : {true, false}) {
    const std::string target = dir.File("KORVELT.PHN");
    fs::remove(target);
    fs::remove(target + ".new~");
    fs::create_symlink(victim, target + ".new~");
    ASSERT_EQ(WriteFileReplacing(target, Bytes("secrets"), privateFile), WriteResult::kOk);
    ExpectVictimUntouched();
    EXPECT_FALSE(IsLink(target));
    EXPECT_EQ(Slurp(target), "secrets");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(ModeOf(target), privateFile ? 0600u : (0644u & ~mask));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".new~")));
  }
}

TEST_F(PlantedLinks, ReplacingWriteOverALinkReplacesTheLinkItself) {
  const std::string target = dir.File("KORVELT.CFG");
  fs::create_symlink(victim, target);
  ASSERT_EQ(WriteFileReplacing(target, Bytes("new"), false), WriteResult::kOk);
  ExpectVictimUntouched();
  EXPECT_FALSE(IsLink(target));
  EXPECT_EQ(Slurp(target), "new");
}

TEST_F(PlantedLinks, DirectoryInThePlaceOfTheFileCannotBeCreated) {
  fs::create_directory(dir.File("KORVELT.CFG"));
  EXPECT_EQ(WriteFileReplacing(dir.File("KORVELT.CFG"), Bytes("x"), false), WriteResult::kCannotCreate);
  EXPECT_TRUE(fs::is_directory(dir.File("KORVELT.CFG")));
  EXPECT_FALSE(fs::exists(dir.File("KORVELT.CFG.new~")));
}

TEST_F(PlantedLinks, CopyRefusesALinkAtItsDestination) {
  Write(dir.File("KORVELT.CFG"), "damaged");
  fs::create_symlink(victim, dir.File("OLDCFG.ZUL"));
  EXPECT_EQ(CopyFile(dir.File("KORVELT.CFG"), dir.File("OLDCFG.ZUL")), 3);
  ExpectVictimUntouched();
  fs::remove(dir.File("OLDCFG.ZUL"));
  ::chmod(victim.c_str(), 0644);  // writable, so that only the link rule stops it
  std::error_code linked;
  fs::create_hard_link(victim, dir.File("OLDCFG.ZUL"), linked);
  if (!linked) {
    EXPECT_EQ(CopyFile(dir.File("KORVELT.CFG"), dir.File("OLDCFG.ZUL")), 3) << "a hard link";
  }
  EXPECT_EQ(Slurp(victim), "precious\n");
  ::chmod(victim.c_str(), 0444);
  // A plain file there is replaced, a directory receives the copy under the source's name.
  fs::remove(dir.File("OLDCFG.ZUL"));
  Write(dir.File("OLDCFG.ZUL"), "older and longer");
  EXPECT_EQ(CopyFile(dir.File("KORVELT.CFG"), dir.File("OLDCFG.ZUL")), 0);
  EXPECT_EQ(Slurp(dir.File("OLDCFG.ZUL")), "damaged");
  fs::create_directory(dir.File("SAVED"));
  EXPECT_EQ(CopyFile(dir.File("KORVELT.CFG"), dir.File("SAVED")), 0);
  EXPECT_EQ(Slurp(dir.File("SAVED/KORVELT.CFG")), "damaged");
}

TEST_F(PlantedLinks, MakeWritableLeavesLinkedFilesAlone) {
  fs::create_symlink(victim, dir.File("KORVELT.CFG"));
  MakeWritable(dir.File("KORVELT.CFG"));
  ExpectVictimUntouched();
  Write(dir.File("KORVELT.MAC"), "");
  ::chmod(dir.File("KORVELT.MAC").c_str(), 0444);
  MakeWritable(dir.File("KORVELT.MAC"));
  EXPECT_EQ(ModeOf(dir.File("KORVELT.MAC")), 0644u);
}

// Every append-only file of the program, a hard link to the outside file in its place:
// refused like a symbolic link, by the recorders and by the plain appends alike.
TEST_F(PlantedLinks, AHardLinkAtAnAppendOnlyFileIsRefused) {
  ::chmod(victim.c_str(), 0644);  // writable, so that only the link rule stops it
  const char* const appended[] = {"KORVELT.LOG", "CALLS.CAP",  "RAWLOG.TXT",  "RAWLOG.ANS",
                                  "RAWLOG.AVT",  "RAWLOG.V52", "KORVELT.SNP", "KORVELT.BIN",
                                  "SAVED.BUF",   "AUTO.BUF",   "KORVELT.DIA", "KORVELT.ERF"};
  FakeClock clock;
  for (const char* name : appended) {
    std::error_code linked;
    fs::create_hard_link(victim, dir.File(name), linked);
    if (linked) GTEST_SKIP() << "no hard link to " << victim << " from here: " << linked.message();
    RecorderFile recorder(clock, 0);
    EXPECT_EQ(recorder.Open(dir.File(name)), RecorderFile::OpenResult::kCannotAppend) << name;
    EXPECT_FALSE(AppendToFile(dir.File(name), "appended\n")) << name;
    EXPECT_EQ(OpenForAppending(dir.File(name), true), -1) << name;
    EXPECT_EQ(errno, EMLINK) << name;
  }
  EXPECT_EQ(Slurp(victim), "precious\n");
  // A file of one name is appended to as ever.
  Write(dir.File("ONE.LOG"), "old\n");
  EXPECT_TRUE(AppendToFile(dir.File("ONE.LOG"), "new\n"));
  EXPECT_EQ(Slurp(dir.File("ONE.LOG")), "old\nnew\n");
}

TEST_F(PlantedLinks, AppendsFollowLinksOnlyIntoTheProgramsOwnDirectories) {
  ::chmod(victim.c_str(), 0644);  // writable, so that only the link rule stops it
  fs::create_symlink(victim, dir.File("KORVELT.ERF"));
  fs::create_symlink(outside.File("missing"), dir.File("KORVELT.DIA"));
  AllowLinksInto({dir.Path()});
  EXPECT_FALSE(AppendToFile(dir.File("KORVELT.ERF"), "error line\n"));
  EXPECT_FALSE(AppendToFile(dir.File("KORVELT.DIA"), "report\n"));
  EXPECT_FALSE(fs::exists(outside.File("missing")));
  EXPECT_EQ(Slurp(victim), "precious\n");

  FakeClock clock;
  RecorderFile recorder(clock, 0);
  fs::create_symlink(victim, dir.File("KORVELT.LOG"));
  EXPECT_EQ(recorder.Open(dir.File("KORVELT.LOG")), RecorderFile::OpenResult::kCannotAppend);
  EXPECT_EQ(Slurp(victim), "precious\n");

  // A log kept in another of the program's directories on purpose.
  fs::create_directory(dir.File("logs"));
  Write(dir.File("logs/session.log"), "old\n");
  fs::create_symlink(dir.File("logs/session.log"), dir.File("CALLS.CAP"));
  ASSERT_EQ(recorder.Open(dir.File("CALLS.CAP")), RecorderFile::OpenResult::kOk);
  EXPECT_TRUE(recorder.Write("new\n"));
  EXPECT_TRUE(recorder.Close());
  EXPECT_TRUE(AppendToFile(dir.File("CALLS.CAP"), "more\n"));
  EXPECT_EQ(Slurp(dir.File("logs/session.log")), "old\nnew\nmore\n");

  fs::create_symlink("/dev/null", dir.File("RAWLOG.TXT"));
  EXPECT_TRUE(AppendToFile(dir.File("RAWLOG.TXT"), "kept as nothing\n"));

  AllowLinksInto({outside.Path()});
  EXPECT_TRUE(AppendToFile(dir.File("KORVELT.ERF"), "allowed\n"));
  EXPECT_EQ(Slurp(victim), "precious\nallowed\n");
}

}  // namespace
}  // namespace korvelt
