// Writes seeds for the file-loader fuzz target: each of the program's files as the
// program itself writes it, whole, short and in the previous version's layout, each
// prefixed with its loader's row number in fuzz/file_loader_fuzz.cpp.
//
//   loader_seeds DIRECTORY
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "autodial/control_file.h"
#include "automation/macro_file.h"
#include "core/protocol_table.h"
#include "core/settings.h"
#include "directory/directory_file.h"
#include "iemsi/iemsi_packet.h"

namespace korvelt {
namespace {

using Bytes = std::vector<uint8_t>;

// The rows of kLoaders in fuzz/file_loader_fuzz.cpp.
enum class LoaderRow : uint8_t {
  kConfiguration = 0,
  kDirectory = 1,
  kMacros = 2,
  kProtocols = 3,
  kIemsi = 4,
  kControlFile = 5,
  kFileList = 6
};

void WriteSeed(const std::filesystem::path& directory, const std::string& name, LoaderRow row, const Bytes& bytes) {
  std::ofstream out(directory / name, std::ios::binary);
  out.put(static_cast<char>(row));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

void ConfigurationSeeds(const std::filesystem::path& directory, const Settings& settings) {
  Bytes record(kConfigRecordSize, 0);
  EncodeSettings(settings, record);
  WriteSeed(directory, "cfg_defaults", LoaderRow::kConfiguration, record);
  WriteSeed(directory, "cfg_previous_version", LoaderRow::kConfiguration, Cut(record, kOldConfigRecordSize));
}

void DirectorySeeds(const std::filesystem::path& directory, const Settings& settings) {
  Bytes file;
  for (const char* name : {"A Board", "Another Board", "Third"}) {
    DirectoryEntry entry = MakeBlankEntry(settings);
    SetField(entry.name, name);
    SetField(entry.number, "bbs.example.org:23");
    SetField(entry.password, "secret");
    Bytes record = EncodeEntry(entry);
    file.insert(file.end(), record.begin(), record.end());
  }
  WriteSeed(directory, "phn_three_entries", LoaderRow::kDirectory, file);
  WriteSeed(directory, "phn_short_record", LoaderRow::kDirectory, Cut(file, 2 * kEntrySize + 40));
  Bytes old;
  for (size_t record = 0; record < 3; ++record) {
    Bytes current(file.begin() + static_cast<long>(record * kEntrySize),
                  file.begin() + static_cast<long>(record * kEntrySize + kOldEntrySize));
    old.insert(old.end(), current.begin(), current.end());
  }
  WriteSeed(directory, "phn_previous_version", LoaderRow::kDirectory, old);
}

void MacroSeeds(const std::filesystem::path& directory) {
  MacroSet macros;
  macros.Set(1, "ATZ#");
  macros.Set(2, "*NAME#~*PASSWORD#");
  macros.Set(11, "[ALT-D][@ls]^M");
  macros.Set(20, std::string(200, 'z'));
  Bytes file = EncodeMacroFile(macros);
  WriteSeed(directory, "mac_four_macros", LoaderRow::kMacros, file);
  WriteSeed(directory, "mac_short", LoaderRow::kMacros, Cut(file, 1000));
}

void ProtocolSeeds(const std::filesystem::path& directory) {
  ProtocolTable table;
  table.FillBuiltIns();
  table.protocolCount = kBuiltInProtocols + 2;
  table.slots[7].hotKey = 'K';
  table.slots[7].name = "Kermit";
  table.slots[7].upload = "kermit -s *FNAME";
  table.slots[7].download = "kermit -r";
  table.slots[8].hotKey = 'L';
  table.slots[8].name = "Lrzsz";
  table.slots[8].upload = "sz *FNAME";
  table.slots[8].download = "rz -b";
  std::filesystem::path path = directory / "KORVELT.PTL.seed";
  SaveProtocols(table, path.string());
  std::ifstream in(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  WriteSeed(directory, "ptl_two_protocols", LoaderRow::kProtocols, file);
  WriteSeed(directory, "ptl_one_byte_short", LoaderRow::kProtocols, Cut(file, file.size() - 1));
}

void IemsiSeeds(const std::filesystem::path& directory) {
  IemsiPackets packets;
  packets[0].title = "HOME BOARD";
  packets[0].name = "*NAME";
  packets[0].password = "*PASSWORD";
  packets[0].flags[2] = 1;
  packets[9].title = "LAST";
  Bytes file = EncodeIemsiFile(packets);
  WriteSeed(directory, "iem_two_packets", LoaderRow::kIemsi, file);
  WriteSeed(directory, "iem_cut_in_a_record", LoaderRow::kIemsi, Cut(file, kIemsiRecordSize + 40));
}

void ControlFileSeeds(const std::filesystem::path& directory, const Settings& settings) {
  AutoDialRecords records;
  records[0].slot = 1;
  records[0].entry = MakeBlankEntry(settings);
  SetField(records[0].entry.name, "A Board");
  records[0].startHour = 2;
  records[0].finishHour = 5;
  records[0].maxHours = 1;
  WriteSeed(directory, "aut_one_record", LoaderRow::kControlFile, EncodeControlFile(records));
}

void FileListSeeds(const std::filesystem::path& directory) {
  std::string text = "FIRST.ZIP\r\nsecond.txt\nA-NAME-TOO-LONG.ARJ  \r\n\r\nLAST\x1a";
  WriteSeed(directory, "lst_four_names", LoaderRow::kFileList, Bytes(text.begin(), text.end()));
}

}  // namespace
}  // namespace korvelt

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: loader_seeds DIRECTORY\n");
    return 2;
  }
  std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  korvelt::Settings settings;
  korvelt::ApplyDefaults(settings, "/home/user/korvelt/");
  korvelt::ConfigurationSeeds(directory, settings);
  korvelt::DirectorySeeds(directory, settings);
  korvelt::MacroSeeds(directory);
  korvelt::ProtocolSeeds(directory);
  korvelt::IemsiSeeds(directory);
  korvelt::ControlFileSeeds(directory, settings);
  korvelt::FileListSeeds(directory);
  return 0;
}
