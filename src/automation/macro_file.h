// The twenty keyboard macros and their file KORVELT.MAC.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_reporter.h"

namespace korvelt {

// Macros 1..10 are ALT-F1..ALT-F10, 11..20 CTRL-F1..CTRL-F10. An empty macro is unassigned.
class MacroSet {
 public:
  static constexpr int kCount = 20;
  static constexpr size_t kMaxLength = 200;

  // number 1..20; anything else reads as an unassigned macro and is not stored.
  const std::string& Get(int number) const;
  void Set(int number, std::string_view text);  // cut to kMaxLength
  bool operator==(const MacroSet&) const = default;

 private:
  std::array<std::string, kCount> texts_;
};

// "ALT-F1" .. "ALT-F10", "CTRL-F1" .. "CTRL-F10".
std::string MacroLabel(int number);

constexpr size_t kMacroRecordSize = 201;
constexpr size_t kMacroFileSize = kMacroRecordSize * MacroSet::kCount;
constexpr const char* kMacroFileName = "KORVELT.MAC";

// The whole file: 20 records of a length byte and 200 characters, zero after the length.
std::vector<uint8_t> EncodeMacroFile(const MacroSet& macros);
// Reads the records there are, the last one as far as it goes (a length above 200 is
// taken as 200); bytes past the twentieth record are ignored.
MacroSet DecodeMacroFile(const std::vector<uint8_t>& bytes);

// Reads programDirectory/KORVELT.MAC, creating it with 20 empty macros when it is missing.
// Failures are reported (#14, #23 give blank macros; a short file #25, keeping each macro
// as far as it was read); a file that is there is never rewritten. A failure to write the new file throws RuntimeFault.
MacroSet LoadMacros(const std::filesystem::path& programDirectory, const ErrorReporter& report);

// Replaces programDirectory/KORVELT.MAC through a temporary file, so the old file stays
// whole when anything fails. Throws RuntimeFault when the file cannot be created or
// written; a file that cannot be put in the old one's place reports #21 "MACRO FILE"
// and leaves the old file as it was.
void SaveMacros(const std::filesystem::path& programDirectory, const MacroSet& macros, const ErrorReporter& report);

}  // namespace korvelt
