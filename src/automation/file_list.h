// The file list: up to 20 file names typed to the remote system on request.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvelt {

constexpr size_t kFileListEntries = 20;
constexpr size_t kFileListNameLength = 12;

using FileList = std::vector<std::string>;

// Up to 20 non-empty lines of the file, each cut to 12 characters and upper-cased;
// nothing when the file does not exist.
std::optional<FileList> LoadFileList(const std::string& path);

}  // namespace korvelt
