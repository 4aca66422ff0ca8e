// The twenty keyboard macros and their file KORVELT.MAC.
#include "automation/macro_file.h"

#include <algorithm>

#include "core/errors.h"
#include "platform/files.h"

namespace korvelt {
namespace {

const std::string kUnassigned;

// A macro file that cannot be written ends the program as a disk write fault.
[[noreturn]] void ThrowWriteFault(const char* where) { throw RuntimeFault(where, kFaultDiskWrite); }

// Macros may hold passwords typed in the clear: the file is its owner's alone.
constexpr bool kPrivateFile = true;

}  // namespace

const std::string& MacroSet::Get(int number) const {
  if (number < 1 || number > kCount) return kUnassigned;
  return texts_[static_cast<size_t>(number - 1)];
}

void MacroSet::Set(int number, std::string_view text) {
  if (number < 1 || number > kCount) return;
  texts_[static_cast<size_t>(number - 1)] = std::string(text.substr(0, kMaxLength));
}

std::string MacroLabel(int number) {
  return (number <= 10 ? "ALT-F" : "CTRL-F") + std::to_string(number <= 10 ? number : number - 10);
}

std::vector<uint8_t> EncodeMacroFile(const MacroSet& macros) {
  std::vector<uint8_t> bytes(kMacroFileSize, 0);
  for (int number = 1; number <= MacroSet::kCount; ++number) {
    const std::string& text = macros.Get(number);
    size_t record = static_cast<size_t>(number - 1) * kMacroRecordSize;
    bytes[record] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(record + 1));
  }
  return bytes;
}

MacroSet DecodeMacroFile(const std::vector<uint8_t>& bytes) {
  MacroSet macros;
  for (size_t index = 0; index < MacroSet::kCount; ++index) {
    size_t record = index * kMacroRecordSize;
    if (record >= bytes.size()) break;
    size_t charactersThere = std::min(bytes.size() - record - 1, MacroSet::kMaxLength);
    size_t length = std::min<size_t>({bytes[record], MacroSet::kMaxLength, charactersThere});
    const char* text = reinterpret_cast<const char*>(bytes.data() + record + 1);
    macros.Set(static_cast<int>(index) + 1, std::string_view(text, length));
  }
  return macros;
}

MacroSet LoadMacros(const std::filesystem::path& programDirectory, const ErrorReporter& report) {
  std::string path = ResolvePath((programDirectory / kMacroFileName).string());
  if (!FileExists(path)) {
    switch (WriteFileReplacing(path, EncodeMacroFile(MacroSet{}), kPrivateFile)) {
      case WriteResult::kOk: break;
      case WriteResult::kCannotCreate:
      case WriteResult::kCannotReplace: report(ErrorNumber::kCannotCreateMacroFile, ""); return {};
      case WriteResult::kWriteFailed: ThrowWriteFault("LoadMacros");
    }
  }
  BoundedRead read = ReadRegularFile(path, kMacroFileSize);
  if (!read.Read()) {
    report(ErrorNumber::kMacroFileUnreadable, "");
    return {};
  }
  // A short file keeps the macros as far as they are there; only the editor rewrites it.
  // What a longer one holds past its twenty records is not read.
  if (read.bytes.size() < kMacroFileSize) report(ErrorNumber::kCannotReadFrom, kMacroFileName);
  return DecodeMacroFile(read.bytes);
}

void SaveMacros(const std::filesystem::path& programDirectory, const MacroSet& macros, const ErrorReporter& report) {
  std::string path = ResolvePath((programDirectory / kMacroFileName).string());
  switch (WriteFileReplacing(path, EncodeMacroFile(macros), kPrivateFile)) {
    case WriteResult::kOk: return;
    case WriteResult::kCannotCreate:
    case WriteResult::kWriteFailed: ThrowWriteFault("SaveMacros");
    case WriteResult::kCannotReplace: report(ErrorNumber::kCannotClose, "MACRO FILE"); return;
  }
}

}  // namespace korvelt
