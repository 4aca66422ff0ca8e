// The file list: up to 20 file names typed to the remote system on request.
#include "automation/file_list.h"

#include <cctype>

#include "platform/files.h"

namespace korvelt {

std::optional<FileList> LoadFileList(const std::string& path) {
  auto data = ReadWholeFile(path);
  if (!data) return std::nullopt;
  FileList list;
  std::string line;
  auto take = [&list, &line]() {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && list.size() < kFileListEntries) {
      if (line.size() > kFileListNameLength) line.resize(kFileListNameLength);
      for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      list.push_back(line);
    }
    line.clear();
  };
  for (uint8_t byte : *data) {
    if (byte == '\n') take();
    else if (byte != 0x1A) line.push_back(static_cast<char>(byte));
  }
  take();
  return list;
}

}  // namespace korvelt
