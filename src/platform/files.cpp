// Files as the program sees them: names found whatever their case, wildcard masks,
// whole-file reads, writes that replace a file safely, appends, copies and sizes.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace korvelt {

namespace fs = std::filesystem;

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool WildMatch(std::string_view name, std::string_view mask) {
  size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || Upper(mask[m]) == Upper(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::string ResolvePath(const std::string& path) {
  std::error_code ec;
  if (path.empty() || fs::exists(path, ec)) return path;
  fs::path p(path);
  fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::string wanted = p.filename().string();
  if (wanted.empty()) return path;
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    std::string name = entry.path().filename().string();
    if (EqualNoCase(name, wanted)) return p.has_parent_path() ? (parent / name).string() : name;
  }
  return path;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*") return true;
  if (WildMatch(name, mask)) return true;
  // "NAME.*" also matches a name without any extension, as it did on DOS.
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
    return WildMatch(name, mask.substr(0, mask.size() - 2));
  return false;
}

std::vector<std::string> ListMatching(const std::string& directory, std::string_view mask) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory.empty() ? "." : directory, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string name = entry.path().filename().string();
    if (MatchesMask(name, mask)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int64_t FileSize(const std::string& path) {
  std::string resolved = ResolvePath(path);
  int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  int64_t size = (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ? static_cast<int64_t>(st.st_size) : -1;
  ::close(fd);
  return size;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(ResolvePath(path), ec);
}

bool DirectoryExists(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::error_code ec;
  return !trimmed.empty() && fs::is_directory(ResolvePath(trimmed), ec);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::string resolved = ResolvePath(path);
  FILE* f = std::fopen(resolved.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<uint8_t> data;
  uint8_t block[8192];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) data.insert(data.end(), block, block + got);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return data;
}

WriteResult WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& data, bool privateFile) {
  std::string target = ResolvePath(path);
  std::string temporary = target + ".new~";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, privateFile ? 0600 : 0644);
  if (fd < 0) return WriteResult::kCannotCreate;
  bool ok = WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temporary.c_str());
    return WriteResult::kWriteFailed;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return WriteResult::kCannotReplace;
  }
  return WriteResult::kOk;
}

bool AppendToFile(const std::string& path, std::string_view data) {
  std::string target = ResolvePath(path);
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return (::close(fd) == 0) && ok;
}

int CopyFile(const std::string& source, const std::string& destination) {
  std::string from = ResolvePath(source);
  std::string to = destination;
  if (DirectoryExists(to)) {
    while (to.size() > 1 && to.back() == '/') to.pop_back();
    to += "/" + fs::path(from).filename().string();
  }
  to = ResolvePath(to);
  std::error_code ec;
  if (from == to || (fs::exists(to, ec) && fs::equivalent(from, to, ec))) return 1;
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return 2;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return 3;
  }
  int result = 0;
  uint8_t block[2048];
  for (;;) {
    ssize_t got = ::read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!WriteAll(out, block, static_cast<size_t>(got))) {
      result = 4;
      break;
    }
  }
  ::close(in);
  if (::close(out) != 0 && result == 0) result = 4;
  return result;
}

void MakeWritable(const std::string& path) {
  std::string resolved = ResolvePath(path);
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if ((st.st_mode & S_IWUSR) == 0) ::chmod(resolved.c_str(), st.st_mode | S_IWUSR);
}

std::string CurrentDirectory() {
  std::error_code ec;
  std::string dir = fs::current_path(ec).string();
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace korvelt
