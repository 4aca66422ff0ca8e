// libFuzzer target: hostile bytes as each of the program's own files, read by its loader.
// The first byte chooses the file (its row in kLoaders, so seeds stay valid as rows are
// added); the rest is its content, written to a private directory and loaded. Loading must never rewrite a file that is
// there, and what was loaded must come back the same after a save. A new loader is one more row in kLoaders.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "autodial/control_file.h"
#include "automation/file_list.h"
#include "automation/macro_file.h"
#include "core/protocol_table.h"
#include "core/settings.h"
#include "directory/directory_file.h"
#include "iemsi/iemsi_packet.h"
#include "platform/files.h"

namespace {

using namespace korvelt;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A directory of the fuzzer's own, also its current directory (bare names land there);
// in memory where the machine has /dev/shm, since every save syncs to the disk. It goes
// when the fuzzer ends.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern =
        fs::is_directory("/dev/shm") ? "/dev/shm/korvelt-loader-fuzz-XXXXXX" : "/tmp/korvelt-loader-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
    path_ = pattern + "/";
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const std::string& WorkDirectory() {
  static const ScratchDirectory directory;
  return directory.Path();
}

std::string Placed(const char* name, const Bytes& bytes) {
  for (const auto& entry : fs::directory_iterator(WorkDirectory())) fs::remove_all(entry.path());
  std::string path = WorkDirectory() + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  return path;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

// KORVELT.CFG: the record as the program reads it (an old one upgraded first); its
// settings survive being written and read again.
void LoadConfiguration(const Bytes& bytes) {
  Bytes record = bytes;
  if (record.size() == kOldConfigRecordSize) {
    record.resize(kConfigRecordSize, 0);
    UpgradeOldRecord(record);
  }
  if (record.size() != kConfigRecordSize) return;  // the program recovers through its menu
  Settings settings = DecodeSettings(record);
  ParseMailMasks(settings.mailMasks);
  EncodeSettings(settings, record);
  Require(record.size() == kConfigRecordSize);
  Require(DecodeSettings(record) == settings);
}

class QuietHost : public DirectoryFileHost {
 public:
  void ReportError(ErrorNumber, std::string_view) override {}
  void ShowAdvisory(std::string_view, int) override {}
};

// KORVELT.PHN: loaded (an old file converted first), saved, and loaded again the same.
void LoadDirectoryFile(const Bytes& bytes) {
  QuietHost host;
  DirectoryList list;
  list.fileName = Placed("KORVELT.PHN", bytes);
  try {
    LoadDirectory(list, host);
  } catch (const DirectoryFatal&) {
    return;
  }
  Require(list.count >= 1 && list.count <= kMaxEntries);
  if (!SaveDirectory(list, host)) return;
  DirectoryList again;
  again.fileName = list.fileName;
  LoadDirectory(again, host);
  Require(again.count == list.count && again.entries == list.entries);
  Require(again.recordsBeyondLast == list.recordsBeyondLast);
}

// KORVELT.MAC: loading leaves the file as it was; what was read saves and reads back.
void LoadMacroFile(const Bytes& bytes) {
  std::string path = Placed(kMacroFileName, bytes);
  MacroSet macros = LoadMacros(WorkDirectory(), [](ErrorNumber, std::string_view) {});
  Require(ReadWholeFile(path) == bytes);
  for (int number = 1; number <= MacroSet::kCount; ++number) Require(macros.Get(number).size() <= MacroSet::kMaxLength);
  Require(DecodeMacroFile(EncodeMacroFile(macros)) == macros);
}

const ErrorReporter kQuiet = [](ErrorNumber, std::string_view) {};

// KORVELT.PTL: loading leaves the file as it was; the table saves and loads again the same.
void LoadProtocolFile(const Bytes& bytes) {
  std::string path = Placed("KORVELT.PTL", bytes);
  ProtocolTable table = LoadProtocols(path, kQuiet);
  Require(ReadWholeFile(path) == bytes);
  Require(table.protocolCount >= kBuiltInProtocols && table.protocolCount <= kProtocolSlots);
  SaveProtocols(table, path);
  ProtocolTable again = LoadProtocols(path, kQuiet);
  Require(again.protocolCount == table.protocolCount);
  for (int slot = 1; slot <= table.protocolCount; ++slot) {
    const ProtocolEntry& before = table.Slot(slot);
    const ProtocolEntry& after = again.Slot(slot);
    Require(after.hotKey == before.hotKey && after.name == before.name && after.upload == before.upload &&
            after.download == before.download);
  }
}

// KORVELT.IEM: loading leaves the file as it was; the packets save and read back the same.
void LoadIemsiFile(const Bytes& bytes) {
  std::string path = Placed("KORVELT.IEM", bytes);
  IemsiPackets packets = LoadIemsiPackets(WorkDirectory(), kQuiet);
  Require(ReadWholeFile(path) == bytes);
  Require(DecodeIemsiFile(EncodeIemsiFile(packets)) == packets);
}

// An .AUT control file: what reads whole saves and reads back the same.
void LoadControlFile(const Bytes& bytes) {
  std::string path = Placed("NIGHT.AUT", bytes);
  ControlFileContents contents = ReadControlFile(path);
  Require(ReadWholeFile(path) == bytes);
  if (contents.status != ControlFileStatus::kOk) return;
  Require(DecodeControlFile(EncodeControlFile(contents.records)).records == contents.records);
}

// A FILE= list: at most its twenty names, each cut to its field.
void LoadFileListing(const Bytes& bytes) {
  std::optional<FileList> list = LoadFileList(Placed("FILES.LST", bytes));
  Require(list.has_value());
  Require(list->size() <= kFileListEntries);
  for (const std::string& name : *list) Require(!name.empty() && name.size() <= kFileListNameLength);
}

struct Loader {
  const char* file;
  void (*load)(const Bytes& bytes);
};

const Loader kLoaders[] = {
    {"KORVELT.CFG", LoadConfiguration}, {"KORVELT.PHN", LoadDirectoryFile}, {"KORVELT.MAC", LoadMacroFile},
    {"KORVELT.PTL", LoadProtocolFile},  {"KORVELT.IEM", LoadIemsiFile},     {"NIGHT.AUT", LoadControlFile},
    {"FILES.LST", LoadFileListing},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] >= std::size(kLoaders)) return 0;
  kLoaders[data[0]].load(Bytes(data + 1, data + size));
  return 0;
}
