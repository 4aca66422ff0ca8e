// Writes seeds for the file-loader fuzz target: each of the program's files as the
// program itself writes it, whole, short and in the previous version's layout, each
// prefixed with its loader's row number in fuzz/file_loader_fuzz.cpp.
//
//   loader_seeds DIRECTORY
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/macro_file.h"
#include "core/settings.h"
#include "directory/directory_file.h"

namespace korvelt {
namespace {

using Bytes = std::vector<uint8_t>;

// The rows of kLoaders in fuzz/file_loader_fuzz.cpp.
enum class LoaderRow : uint8_t { kConfiguration = 0, kDirectory = 1, kMacros = 2 };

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
  return 0;
}
