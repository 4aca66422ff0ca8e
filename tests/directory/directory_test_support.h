// Shared helpers for the directory tests: a scratch directory and a host that records reports.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "directory/directory_context.h"
#include "directory/directory_file.h"
#include "support/temp_directory.h"

namespace korvelt::testing {

using ScratchDirectory = TempDirectory;

inline std::vector<uint8_t> ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Report {
  int number;
  std::string text;
  bool operator==(const Report&) const = default;
};

// A dialler whose every call ends at once, unanswered: the entry leaves the queue.
class ImmediateDialler : public Dialler {
 public:
  DialOutcome DialEntry(DirectoryEntry&, int slot, TagSet& tags) override {
    if (slot >= 1 && slot <= kMaxEntries) tags[static_cast<size_t>(slot - 1)] = false;
    return {DialOutcome::Ending::kFailed, false};
  }
};

class RecordingFileHost : public DirectoryFileHost {
 public:
  void ReportError(ErrorNumber error, std::string_view text) override {
    reports.push_back({NumberOf(error), std::string(text)});
  }
  void ShowAdvisory(std::string_view text, int milliseconds) override { advisories.emplace_back(text); }
  std::vector<Report> reports;
  std::vector<std::string> advisories;
};

// An entry with a name and number, the rest as given by the caller.
inline DirectoryEntry NamedEntry(std::string_view name, std::string_view number = "555") {
  DirectoryEntry entry;
  SetField(entry.name, name);
  SetField(entry.number, number);
  entry.baud = 2400;
  entry.parity = 'N';
  entry.dataBits = 8;
  entry.stopBits = 1;
  entry.prefix = 1;
  entry.protocol = 'F';
  return entry;
}

inline void WriteDirectory(const std::string& fileName, const std::vector<DirectoryEntry>& entries) {
  std::vector<uint8_t> bytes;
  for (const auto& entry : entries) {
    std::vector<uint8_t> record = EncodeEntry(entry);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  WriteBytes(fileName, bytes);
}

}  // namespace korvelt::testing
