// Files as the program sees them: names found whatever their case, wildcard masks,
// whole-file reads, writes that replace a file safely, appends, copies and sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt {

// The path of an existing file or directory whose name matches path's last component
// without regard to case; path itself when it exists as written or nothing matches.
std::string ResolvePath(const std::string& path);

// DOS-style wildcard match without regard to case: '*' any run, '?' any one character.
// "*.*" matches every name, also one without a dot.
bool MatchesMask(std::string_view name, std::string_view mask);

// The names (not paths) of the regular files in directory matching mask, sorted.
std::vector<std::string> ListMatching(const std::string& directory, std::string_view mask);

// Size in bytes, or -1 when the file cannot be opened.
int64_t FileSize(const std::string& path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

enum class WriteResult : uint8_t { kOk, kCannotCreate, kWriteFailed, kCannotReplace };
// Writes the bytes to a temporary name beside path, then renames it over path, so that a
// failure never leaves a truncated file. privateFile makes it readable by its owner only.
WriteResult WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& data, bool privateFile = false);

// Appends to the file, creating it when missing.
bool AppendToFile(const std::string& path, std::string_view data);

// 0 copied; 1 same name; 2 source cannot be opened; 3 destination cannot be created;
// 4 a block could not be written whole. A destination that is a directory receives the
// file under the source's name.
int CopyFile(const std::string& source, const std::string& destination);

// Clears the read-only state (gives the owner write permission); missing files are skipped.
void MakeWritable(const std::string& path);

// The path with one "/" at its end (an empty path stays empty).
std::string WithSlash(std::string path);
// The last component of a path.
std::string FileNameOf(const std::string& path);

// The process's current directory, ending in "/".
std::string CurrentDirectory();

}  // namespace korvelt
