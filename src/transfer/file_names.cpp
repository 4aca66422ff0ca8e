// Received-name reduction and free-name search.
#include "transfer/file_names.h"

#include <cctype>
#include <system_error>

namespace korvelt {
namespace {
constexpr size_t kLongestName = 255;  // bytes in one component of a path
}  // namespace

std::string SafeReceivedName(std::string_view remoteName) {
  const size_t cut = remoteName.find_last_of("/\\:");
  std::string_view last = cut == std::string_view::npos ? remoteName : remoteName.substr(cut + 1);
  std::string safe;
  for (unsigned char c : last) safe += (c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
  if (safe.size() > kLongestName) {
    // Shortened before its extension, which tells what the file is.
    const size_t dot = safe.find_last_of('.');
    const size_t extension = dot == std::string::npos ? 0 : safe.size() - dot;
    safe = extension > 0 && extension <= kLongestName / 2 ? safe.substr(0, kLongestName - extension) + safe.substr(dot)
                                                          : safe.substr(0, kLongestName);
  }
  if (safe.empty() || safe == "." || safe == "..") return "UNNAMED";
  return safe;
}

namespace {
bool SameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

std::optional<std::filesystem::path> FindWithoutCase(const std::filesystem::path& directory, std::string_view name) {
  std::error_code error;
  const auto exact = directory / std::string(name);
  if (std::filesystem::exists(std::filesystem::symlink_status(exact, error))) return exact;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    if (SameWithoutCase(entry.path().filename().string(), name)) return entry.path();
  return std::nullopt;
}

std::string FreeNameFor(const std::filesystem::path& directory, const std::string& name) {
  if (!FindWithoutCase(directory, name)) return name;
  const size_t dot = name.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= kLongestName / 2;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  for (int n = 1;; ++n) {
    // The stem gives way so that a long name still has a free form the system takes.
    const std::string tail = "_" + std::to_string(n) + extension;
    std::string candidate = stem.substr(0, kLongestName - tail.size()) + tail;
    if (!FindWithoutCase(directory, candidate)) return candidate;
  }
}

}  // namespace korvelt
