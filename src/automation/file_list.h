// The file list: up to 20 file names typed to the remote system on request, its
// loading from a FILE= listing, its editor, and its typing into the pending keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvelt {

class Ui;

constexpr size_t kFileListEntries = 20;
constexpr size_t kFileListNameLength = 12;

// The names in their order, compacted: the count is the size.
using FileList = std::vector<std::string>;

// Up to 20 non-empty lines of the file, each cut to 12 characters and upper-cased;
// nothing when the file does not exist.
std::optional<FileList> LoadFileList(const std::string& path);

// TypeFileList: each name and a return, then one more return, cut to 255 characters.
std::string TypeFileList(const FileList& list);
void ClearFileList(FileList& list);

// Twenty entries, empty ones included, as the editor binds them.
std::vector<std::string> FileListFields(const FileList& list);
// The fields back as a list: empty ones left out, or nothing at all when the first
// reads DEL.
FileList FileListFromFields(const std::vector<std::string>& fields);

// EditFileList: the framed editor of twenty fields (F10 or ESC end it; what was typed
// stays either way).
void EditFileList(Ui& ui, FileList& list);

}  // namespace korvelt
