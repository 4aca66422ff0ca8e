// Received-name reduction and free-name search.
#include "transfer/file_names.h"

#include <cctype>
#include <system_error>

namespace korvelt {

std::string SafeReceivedName(std::string_view remoteName) {
  const size_t cut = remoteName.find_last_of("/\\:");
  std::string_view last = cut == std::string_view::npos ? remoteName : remoteName.substr(cut + 1);
  std::string safe;
  for (unsigned char c : last) safe += (c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
  if (safe.size() > 255) safe.resize(255);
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
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  for (int n = 1;; ++n) {
    std::string candidate = stem + "_" + std::to_string(n) + extension;
    if (!FindWithoutCase(directory, candidate)) return candidate;
  }
}

}  // namespace korvelt
