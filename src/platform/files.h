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
// A directory is read once and its names kept while its modification time stands (and,
// when it had changed just before it was read, until a few seconds have passed), so
// that looking up many missing names in a crowded directory reads it once; files made
// through this unit keep it current without a new reading.
std::string ResolvePath(const std::string& path);
// ::open with O_CREAT added, for a file the program creates itself (the look-up above
// learns the new name).
int OpenCreating(const std::string& path, int flags, unsigned mode);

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

// A descriptor reading the file at path (as written) when it is a regular file, opened
// without waiting on a FIFO or a device; -1 otherwise, with errno set (EINVAL: not a
// regular file).
int OpenRegularFile(const std::string& path);

// What tells one state of a file on disk from another: a file replaced or written since
// has another identity.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  int64_t size = 0, modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at path (as written, through a link); nothing when it is not
// there.
std::optional<FileIdentity> IdentityOfFile(const std::string& path);

enum class ReadRefusal : uint8_t { kNone, kMissing, kNotRegular, kTooLarge, kReadFailed };
struct [[nodiscard]] BoundedRead {
  std::vector<uint8_t> bytes;
  ReadRefusal refusal = ReadRefusal::kNone;
  FileIdentity identity;  // of the file as it was opened
  bool Read() const { return refusal == ReadRefusal::kNone || refusal == ReadRefusal::kTooLarge; }
};
// A regular file (found whatever its name's case) read up to maxBytes, the most its format
// holds: a larger one gives its first maxBytes and kTooLarge. Anything else (a FIFO, a
// device, a directory, a link to one) is refused unread: kNotRegular.
BoundedRead ReadRegularFile(const std::string& path, size_t maxBytes);
// The same for the file at path exactly as written (its case not looked up), for callers
// that have checked that very path.
BoundedRead ReadRegularFileAsWritten(const std::string& path, size_t maxBytes);
// The last count bytes of a regular file at path (as written) of at least that size;
// nothing for a shorter file or for anything but a regular file.
std::optional<std::vector<uint8_t>> ReadRegularFileTail(const std::string& path, size_t count);

enum class [[nodiscard]] WriteResult : uint8_t{kOk, kCannotCreate, kWriteFailed, kCannotReplace};
// Writes the bytes to a temporary name beside path (created afresh, never through a
// link), then renames it over path and syncs the directory, so that a failure never
// leaves a truncated file. privateFile makes it readable by its owner only. A directory
// at path cannot be created over: kCannotCreate.
WriteResult WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& data, bool privateFile = false);

// Removes the temporaries that WriteFileReplacing leaves when the program is killed in
// the middle of a save (files and links named *.new~ in directory; never what a link
// points to). Only while no other copy of the program may be saving.
void RemoveLeftTemporaries(const std::string& directory);

// The directories (the program's own) into which a link at an append-only file may
// point; any other link is refused. Replaces the earlier list.
void AllowLinksInto(std::vector<std::string> directories);
// A descriptor for appending, or -1 with errno set. A link at path is followed only
// when it points to a file inside a directory given to AllowLinksInto, or to /dev/null
// (ELOOP otherwise). A file with more than one name (a hard link) is refused (EMLINK).
int OpenForAppending(const std::string& path, bool create);
// Appends to the file, creating it when missing; through a link as OpenForAppending says.
[[nodiscard]] bool AppendToFile(const std::string& path, std::string_view data);

// 0 copied; 1 same name; 2 source cannot be opened; 3 destination cannot be created;
// 4 a block could not be written whole. A destination that is a directory receives the
// file under the source's name; a link at the destination is not followed (3).
int CopyFile(const std::string& source, const std::string& destination);

// Clears the read-only state (gives the owner write permission); missing files and links
// are skipped.
void MakeWritable(const std::string& path);

// The path with one "/" at its end (an empty path stays empty).
std::string WithSlash(std::string path);
// The last component of a path.
std::string FileNameOf(const std::string& path);

// The process's current directory, ending in "/".
std::string CurrentDirectory();

// Work is done in another directory for as long as this lives; the process then goes
// back to the directory given at the start, on every way out.
class WorkingDirectoryScope {
 public:
  explicit WorkingDirectoryScope(std::string back) : back_(std::move(back)) {}
  ~WorkingDirectoryScope();
  WorkingDirectoryScope(const WorkingDirectoryScope&) = delete;
  WorkingDirectoryScope& operator=(const WorkingDirectoryScope&) = delete;
  // False when the directory cannot be entered (the process stays where it was).
  [[nodiscard]] bool Enter(const std::string& directory);

 private:
  std::string back_;
};

}  // namespace korvelt
