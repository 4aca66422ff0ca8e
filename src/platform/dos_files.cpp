// DOS-style file helpers: case-insensitive names, wildcard masks, sizes and safe replacement.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

namespace korvelt {

namespace fs = std::filesystem;

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool MaskMatchesFrom(std::string_view name, std::string_view mask) {
  if (mask.empty()) return name.empty();
  if (mask[0] == '*') {
    for (size_t skip = 0; skip <= name.size(); ++skip)
      if (MaskMatchesFrom(name.substr(skip), mask.substr(1))) return true;
    return false;
  }
  if (name.empty()) return false;
  bool same = mask[0] == '?' || SameNoCase(name.substr(0, 1), mask.substr(0, 1));
  return same && MaskMatchesFrom(name.substr(1), mask.substr(1));
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string ResolveExistingName(const std::string& path) {
  std::error_code error;
  if (fs::exists(path, error)) return path;
  fs::path whole(path);
  fs::path parent = whole.parent_path();
  std::string wanted = whole.filename().string();
  for (const auto& item : fs::directory_iterator(parent.empty() ? fs::path(".") : parent, error)) {
    std::string found = item.path().filename().string();
    if (SameNoCase(found, wanted)) return (parent / found).string();
  }
  return path;
}

bool FileExistsNoCase(const std::string& path) {
  std::error_code error;
  return fs::exists(ResolveExistingName(path), error);
}

int64_t FileSizeOf(const std::string& path) {
  std::error_code error;
  std::string name = ResolveExistingName(path);
  if (!fs::is_regular_file(name, error)) return -1;
  if (::access(name.c_str(), R_OK) != 0) return -1;
  auto size = fs::file_size(name, error);
  return error ? -1 : static_cast<int64_t>(size);
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  // DOS "*.*" matches names without an extension too.
  if (mask == "*.*") return true;
  return MaskMatchesFrom(name, mask);
}

std::vector<std::string> ListMatchingFiles(const std::string& directory, std::string_view mask) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(directory.empty() ? fs::path(".") : fs::path(directory), error)) {
    std::string name = item.path().filename().string();
    if (item.is_regular_file(error) && MatchesMask(name, mask)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

ReplaceResult ReplaceFileContents(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code error;
  // The owner write bit stands for the DOS read-only attribute, whoever runs the program.
  auto status = fs::status(path, error);
  if (!error && fs::exists(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none)
    return ReplaceResult::kCannotCreate;
  std::string temporary = path + ".~new";
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ReplaceResult::kCannotCreate;
  bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    return written ? ReplaceResult::kCannotClose : ReplaceResult::kCannotWrite;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return ReplaceResult::kCannotRename;
  }
  return ReplaceResult::kDone;
}

bool CreateNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = WriteAll(fd, bytes);
  bool closed = ::close(fd) == 0;
  if (!written || !closed) ::unlink(path.c_str());
  return written && closed;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return true;
}

}  // namespace korvelt
