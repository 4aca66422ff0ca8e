// Files as the program sees them: names found whatever their case, wildcard masks,
// whole-file reads, writes that replace a file safely, appends, copies and sizes.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace korvelt {

namespace fs = std::filesystem;

namespace {

// What a read of a file of no fixed format takes at most.
constexpr size_t kMaxWholeFile = size_t{64} << 20;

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

constexpr const char* kTemporarySuffix = ".new~";
constexpr mode_t kSharedMode = 0644;
constexpr mode_t kPrivateMode = 0600;
constexpr const char* kNullDevice = "/dev/null";

std::mutex& OwnDirectoriesMutex() {
  static std::mutex mutex;
  return mutex;
}

// The real paths, each ending in "/", of the directories links may point into.
std::vector<std::string>& OwnDirectories() {
  static std::vector<std::string> directories;
  return directories;
}

// Where a link at an append-only file may lead: into the program's own directories, or
// to the null device (a log kept on purpose as nothing).
bool LinkTargetAllowed(const std::string& realPath) {
  if (realPath == kNullDevice) return true;
  std::lock_guard lock(OwnDirectoriesMutex());
  for (const std::string& directory : OwnDirectories())
    if (realPath.size() > directory.size() && realPath.compare(0, directory.size(), directory) == 0) return true;
  return false;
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
  int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
  BoundedRead read = ReadRegularFile(path, kMaxWholeFile);
  if (read.refusal != ReadRefusal::kNone) return std::nullopt;
  return std::move(read.bytes);
}

int OpenRegularFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

BoundedRead ReadRegularFile(const std::string& path, size_t maxBytes) {
  BoundedRead read;
  int fd = OpenRegularFile(ResolvePath(path));
  if (fd < 0) {
    read.refusal = errno == EINVAL   ? ReadRefusal::kNotRegular
                   : errno == ENOENT ? ReadRefusal::kMissing
                                     : ReadRefusal::kReadFailed;
    return read;
  }
  uint8_t block[8192];
  for (;;) {
    size_t want = std::min(sizeof block, maxBytes + 1 - read.bytes.size());
    ssize_t got = ::read(fd, block, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read.refusal = ReadRefusal::kReadFailed;
    if (got <= 0) break;
    read.bytes.insert(read.bytes.end(), block, block + got);
    if (read.bytes.size() > maxBytes) {
      read.bytes.resize(maxBytes);
      read.refusal = ReadRefusal::kTooLarge;
      break;
    }
  }
  ::close(fd);
  if (read.refusal == ReadRefusal::kReadFailed) read.bytes.clear();
  return read;
}

namespace {

// A temporary name left by an earlier run (or planted there) is removed first; the new
// one is created exclusively and never through a link.
int CreateTemporaryBeside(const std::string& temporary, mode_t mode) {
  ::unlink(temporary.c_str());
  return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// After a rename the directory entry reaches the disk only with the directory itself.
void SyncDirectoryOf(const std::string& path) {
  std::string directory = fs::path(path).parent_path().string();
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

WriteResult WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& data, bool privateFile) {
  std::string target = ResolvePath(path);
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return WriteResult::kCannotCreate;
  std::string temporary = target + kTemporarySuffix;
  int fd = CreateTemporaryBeside(temporary, privateFile ? kPrivateMode : kSharedMode);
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
  SyncDirectoryOf(target);
  return WriteResult::kOk;
}

void AllowLinksInto(std::vector<std::string> directories) {
  std::vector<std::string> real;
  for (const std::string& directory : directories) {
    char* resolved = ::realpath(directory.empty() ? "." : directory.c_str(), nullptr);
    if (!resolved) continue;
    std::string text = resolved;
    std::free(resolved);
    if (text.back() != '/') text.push_back('/');
    real.push_back(text);
  }
  std::lock_guard lock(OwnDirectoriesMutex());
  OwnDirectories() = std::move(real);
}

void RemoveLeftTemporaries(const std::string& directory) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory.empty() ? "." : directory, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() <= std::strlen(kTemporarySuffix) || !name.ends_with(kTemporarySuffix)) continue;
    std::error_code kind;
    fs::file_status status = entry.symlink_status(kind);
    if (!kind && (fs::is_regular_file(status) || fs::is_symlink(status))) ::unlink(entry.path().c_str());
  }
}

namespace {

// A regular file with a second name may be a hard link planted to a file elsewhere: it
// is refused as a link would be (EMLINK). Devices (/dev/null) have their own rules.
int RefusingHardLinks(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink <= 1) return fd;
  ::close(fd);
  errno = EMLINK;
  return -1;
}

}  // namespace

int OpenForAppending(const std::string& path, bool create) {
  const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
  int fd = ::open(path.c_str(), flags, kSharedMode);
  if (fd >= 0 || errno != ELOOP) return RefusingHardLinks(fd);
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    errno = ELOOP;
    return -1;
  }
  std::string target = resolved;
  std::free(resolved);
  if (!LinkTargetAllowed(target)) {
    errno = ELOOP;
    return -1;
  }
  return RefusingHardLinks(::open(target.c_str(), flags & ~O_CREAT, kSharedMode));
}

bool AppendToFile(const std::string& path, std::string_view data) {
  int fd = OpenForAppending(ResolvePath(path), true);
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
  int in = OpenRegularFile(from);
  if (in < 0) return 2;
  // Emptied only once it is known to have no other name: a hard link is refused as a link is.
  int out =
      RefusingHardLinks(::open(to.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kSharedMode));
  if (out < 0 || ::ftruncate(out, 0) != 0) {
    if (out >= 0) ::close(out);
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
  int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
    ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
  ::close(fd);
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
