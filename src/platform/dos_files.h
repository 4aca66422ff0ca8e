// DOS-style file helpers: case-insensitive names, wildcard masks, sizes and safe replacement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt {

// The name of an existing file whose name matches path's last part whatever its case;
// path itself when there is none (a new file gets the name as written).
std::string ResolveExistingName(const std::string& path);
bool FileExistsNoCase(const std::string& path);
// The size in bytes of a regular file, or -1 when it cannot be opened.
int64_t FileSizeOf(const std::string& path);
// Whether a DOS mask with * and ? matches the name, without regard to case.
bool MatchesMask(std::string_view name, std::string_view mask);
// The regular files of a directory ("" = current) whose names match the mask, sorted.
std::vector<std::string> ListMatchingFiles(const std::string& directory, std::string_view mask);

enum class ReplaceResult : uint8_t { kDone, kCannotCreate, kCannotWrite, kCannotClose, kCannotRename };
// Writes bytes to a temporary name beside path and renames it over path, so that a failure
// never leaves path truncated. The new file is readable by its owner only. A read-only
// existing file (the DOS read-only attribute) is not replaced.
ReplaceResult ReplaceFileContents(const std::string& path, const std::vector<uint8_t>& bytes);
// Creates a file that must not exist yet, owner-only, and writes bytes to it.
bool CreateNewFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace korvelt
