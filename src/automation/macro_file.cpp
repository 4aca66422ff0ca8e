// The twenty keyboard macros and their file KORVELT.MAC.
#include "automation/macro_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace korvelt {
namespace {

const std::string kUnassigned;

enum class WriteOutcome : uint8_t { kWritten, kCannotCreate, kCannotClose };
struct WriteResult {
  WriteOutcome outcome;
  int errorNumber = 0;
};

// The directory entry whose name matches ignoring case, else directory/name as written.
std::filesystem::path FileIgnoringCase(const std::filesystem::path& directory, std::string_view name) {
  std::error_code error;
  std::filesystem::path exact = directory / std::string(name);
  if (std::filesystem::exists(exact, error)) return exact;
  auto sameName = [name](const std::string& other) {
    return std::equal(other.begin(), other.end(), name.begin(), name.end(), [](char a, char b) {
      return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
  };
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    if (sameName(entry.path().filename().string())) return entry.path();
  return exact;
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes, const std::filesystem::path& target) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      std::error_code cause(written < 0 ? errno : ENOSPC, std::generic_category());
      throw std::system_error(cause, "writing " + target.string());
    }
    done += static_cast<size_t>(written);
  }
}

// Writes bytes to target through target + ".tmp" and a rename. Throws when the bytes
// cannot be written; the temporary file never outlives a failure.
WriteResult ReplaceFile(const std::filesystem::path& target, const std::vector<uint8_t>& bytes) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  auto failed = [&temporary](WriteOutcome outcome) {
    int cause = errno;
    ::unlink(temporary.c_str());
    return WriteResult{outcome, cause};
  };
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failed(WriteOutcome::kCannotCreate);
  try {
    WriteAll(fd, bytes, target);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  bool synced = ::fsync(fd) == 0;
  if (::close(fd) != 0 || !synced) return failed(WriteOutcome::kCannotClose);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return failed(WriteOutcome::kCannotCreate);
  return WriteResult{WriteOutcome::kWritten};
}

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
  size_t records = std::min<size_t>(bytes.size() / kMacroRecordSize, MacroSet::kCount);
  for (size_t index = 0; index < records; ++index) {
    size_t record = index * kMacroRecordSize;
    size_t length = std::min<size_t>(bytes[record], MacroSet::kMaxLength);
    const char* text = reinterpret_cast<const char*>(bytes.data() + record + 1);
    macros.Set(static_cast<int>(index) + 1, std::string_view(text, length));
  }
  return macros;
}

MacroSet LoadMacros(const std::filesystem::path& programDirectory, const ErrorReporter& report) {
  std::filesystem::path path = FileIgnoringCase(programDirectory, kMacroFileName);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    switch (ReplaceFile(path, EncodeMacroFile(MacroSet{})).outcome) {
      case WriteOutcome::kWritten: break;
      case WriteOutcome::kCannotCreate: report(14, ""); return {};
      case WriteOutcome::kCannotClose: report(21, "MACRO FILE"); return {};
    }
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    report(23, "");
    return {};
  }
  // One byte more than a whole file tells a long file from a good one.
  std::vector<uint8_t> bytes(kMacroFileSize + 1);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(file.gcount()));
  if (file.bad() || bytes.size() != kMacroFileSize) {
    report(25, kMacroFileName);
    return {};
  }
  return DecodeMacroFile(bytes);
}

void SaveMacros(const std::filesystem::path& programDirectory, const MacroSet& macros,
                const ErrorReporter& report) {
  std::filesystem::path path = FileIgnoringCase(programDirectory, kMacroFileName);
  WriteResult result = ReplaceFile(path, EncodeMacroFile(macros));
  switch (result.outcome) {
    case WriteOutcome::kWritten: return;
    case WriteOutcome::kCannotCreate:
      throw std::system_error(std::error_code(result.errorNumber, std::generic_category()),
                              "creating " + path.string());
    case WriteOutcome::kCannotClose: report(21, "MACRO FILE"); return;
  }
}

}  // namespace korvelt
