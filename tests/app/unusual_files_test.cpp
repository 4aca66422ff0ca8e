// Every file the program loads, with a device or a FIFO in its place (and a file larger
// than its format at the fixed-size ones): refused at once, never read until the memory
// runs out, never waited on; the loader goes on as with a file it cannot read.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "autodial/control_file.h"
#include "automation/file_list.h"
#include "automation/macro_file.h"
#include "core/errors.h"
#include "core/protocol_table.h"
#include "directory/directory_file.h"
#include "iemsi/iemsi_packet.h"
#include "platform/files.h"
#include "platform/modem/dial_target.h"
#include "support/temp_directory.h"
#include "transfer/transfer_files.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

class RecordingHost : public DirectoryFileHost {
 public:
  void ReportError(ErrorNumber error, std::string_view) override { errors.push_back(NumberOf(error)); }
  void ShowAdvisory(std::string_view, int) override {}
  std::vector<int> errors;
};

struct Loader {
  const char* file;
  // Loads the file in directory; true when it was refused with a numbered error (or,
  // for the loaders that report none, with nothing taken from it).
  std::function<bool(const std::string& directory)> refused;
};

std::vector<int> errors;
const ErrorReporter kReport = [](ErrorNumber error, std::string_view) { errors.push_back(NumberOf(error)); };

const Loader kLoaders[] = {
    {"KORVELT.IEM", [](const std::string& d) { return !LoadIemsiPackets(d, kReport)[0].Defined() && !errors.empty(); }},
    {"KORVELT.MAC", [](const std::string& d) { return LoadMacros(d, kReport) == MacroSet{} && !errors.empty(); }},
    {"KORVELT.PTL",
     [](const std::string& d) {
       return LoadProtocols(d + "KORVELT.PTL", kReport).protocolCount == kBuiltInProtocols && !errors.empty();
     }},
    {"KORVELT.PHN",
     [](const std::string& d) {
       RecordingHost host;
       DirectoryList list;
       list.fileName = d + "KORVELT.PHN";
       try {
         LoadDirectory(list, host);
       } catch (const DirectoryFatal&) {
         return host.errors == std::vector<int>{1};
       }
       return false;
     }},
    {"NIGHT.AUT",
     [](const std::string& d) { return ReadControlFile(d + "NIGHT.AUT").status == ControlFileStatus::kCannotOpen; }},
    {"FILES.LST", [](const std::string& d) { return !LoadFileList(d + "FILES.LST").has_value(); }},
    {"KORVELT.NUM", [](const std::string& d) { return NumberFile::Load(d + "KORVELT.NUM").Size() == 0; }},
};

TEST(UnusualFiles, ADeviceOrAFifoAtEachLoadedFileIsRefusedAtOnce) {
  for (const Loader& loader : kLoaders) {
    for (const char* kind : {"/dev/zero", "fifo", "directory"}) {
      TempDirectory directory;
      std::string path = directory.File(loader.file);
      if (std::string(kind) == "fifo") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      } else if (std::string(kind) == "directory") {
        fs::create_directory(path);
      } else {
        fs::create_symlink(kind, path);
      }
      errors.clear();
      EXPECT_TRUE(loader.refused(directory.Path())) << loader.file << " as " << kind;
    }
  }
}

TEST(UnusualFiles, AnUploadThatIsAFifoIsRefusedNotWaitedOn) {
  TempDirectory directory;
  ASSERT_EQ(::mkfifo(directory.File("UPLOAD.ZIP").c_str(), 0600), 0);
  DiskFileList files({directory.File("UPLOAD.ZIP")});
  ASSERT_EQ(files.Count(), 1u);
  TransferCode error = TransferCode::kOk;
  EXPECT_FALSE(files.Next(error).has_value());
  EXPECT_EQ(error, TransferCode::kCannotOpenFile);
}

TEST(UnusualFiles, AFixedSizeFileIsReadNoFurtherThanItsFormat) {
  struct Case {
    const char* file;
    size_t formatSize;
    std::function<void(const std::string& directory)> load;
  } cases[] = {
      {"KORVELT.IEM", kIemsiFileSize, [](const std::string& d) { LoadIemsiPackets(d, kReport); }},
      {"KORVELT.MAC", kMacroFileSize, [](const std::string& d) { LoadMacros(d, kReport); }},
      {"NIGHT.AUT", kControlFileSize, [](const std::string& d) { ReadControlFile(d + "NIGHT.AUT"); }},
  };
  for (const Case& c : cases) {
    TempDirectory directory;
    std::string path = directory.File(c.file);
    // Sparse: 4 GB on the file system's word, nothing on the disk; read whole it would
    // take all the memory a test may have.
    { std::ofstream(path, std::ios::binary).put('x'); }
    ASSERT_EQ(::truncate(path.c_str(), int64_t{4} << 30), 0);
    errors.clear();
    c.load(directory.Path());
    EXPECT_EQ(FileSize(path), int64_t{4} << 30) << c.file << " is left as it was";
  }
}

TEST(RegularFileReads, TakeAtMostTheirBoundAndRefuseEverythingElse) {
  TempDirectory directory;
  std::ofstream(directory.File("TEN"), std::ios::binary) << "0123456789";
  ASSERT_EQ(::mkfifo(directory.File("FIFO").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", directory.File("ZERO"));
  fs::create_symlink(directory.File("TEN"), directory.File("LINK"));
  struct Case {
    const char* name;
    size_t most;
    ReadRefusal refusal;
    std::string bytes;
  } cases[] = {
      {"TEN", 10, ReadRefusal::kNone, "0123456789"}, {"TEN", 4, ReadRefusal::kTooLarge, "0123"},
      {"ten", 64, ReadRefusal::kNone, "0123456789"}, {"LINK", 64, ReadRefusal::kNone, "0123456789"},
      {"FIFO", 64, ReadRefusal::kNotRegular, ""},    {"ZERO", 64, ReadRefusal::kNotRegular, ""},
      {"MISSING", 64, ReadRefusal::kMissing, ""},
  };
  for (const Case& c : cases) {
    BoundedRead read = ReadRegularFile(directory.File(c.name), c.most);
    EXPECT_EQ(read.refusal, c.refusal) << c.name;
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), c.bytes) << c.name;
  }
  EXPECT_EQ(FileSize(directory.File("FIFO")), -1);
  EXPECT_FALSE(ReadWholeFile(directory.File("ZERO")).has_value());
}

}  // namespace
}  // namespace korvelt
