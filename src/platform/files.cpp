// Files as the program sees them: names found whatever their case, wildcard masks,
// whole-file reads, writes that replace a file safely, appends, copies and sizes.
#include "platform/files.h"
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace korvelt {

namespace fs = std::filesystem;

namespace {

// What a read of a file of no fixed format takes at most.
constexpr size_t kMaxWholeFile = size_t{64} << 20;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

bool WildMatch(std::string_view name, std::string_view mask) {
  size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || UpperAscii(mask[m]) == UpperAscii(name[n]))) {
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

// ---------------------------------------------------------------------------------------
// The case-insensitive look-up: each directory is listed once and its names kept, for as
// long as its modification time says that no name was added, removed or renamed in it.

namespace {

// One directory's names in one block of text, found through an open-addressing table of
// their places keyed by a hash of their upper-cased form: a crowded download directory
// costs a few allocations (about 35 bytes a name), not one a name, and no sorting.
class NameTable {
 public:
  // Room for the names of a directory of that size in bytes (a guess; never a limit).
  void Reserve(int64_t directoryBytes) {
    constexpr int64_t kMostReserved = 64 << 20, kBytesPerName = 32;
    const size_t bytes = static_cast<size_t>(std::clamp<int64_t>(directoryBytes, 0, kMostReserved));
    text_.reserve(bytes / 2);
    starts_.reserve(bytes / kBytesPerName);
  }
  void Add(std::string_view name) {
    starts_.push_back(static_cast<uint32_t>(text_.size()));
    text_.append(name);
  }
  // After the Adds: ready for Find.
  void Seal() { Rehash(); }
  // Added after sealing.
  void Insert(std::string_view name) {
    if (Find(name)) return;
    Add(name);
    if (2 * starts_.size() > slots_.size()) return Rehash();
    Place(static_cast<uint32_t>(starts_.size() - 1));
  }
  // The first name listed that equals `name` without regard to case.
  std::optional<std::string> Find(std::string_view name) const {
    if (slots_.empty()) return std::nullopt;
    const size_t mask = slots_.size() - 1;
    for (size_t at = HashNoCase(name) & mask; slots_[at] != kEmpty; at = (at + 1) & mask) {
      std::string_view candidate = NameOf(slots_[at]);
      if (EqualNoCase(candidate, name)) return std::string(candidate);
    }
    return std::nullopt;
  }
  template <class Visit>
  void ForEach(Visit visit) const {
    for (uint32_t i = 0; i < starts_.size(); ++i) visit(NameOf(i));
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static uint64_t HashNoCase(std::string_view name) {
    constexpr uint64_t kFnvOffset = 14695981039346656037ull, kFnvPrime = 1099511628211ull;
    uint64_t hash = kFnvOffset;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(UpperAscii(c))) * kFnvPrime;
    return hash ^ (hash >> 29);
  }
  std::string_view NameOf(uint32_t index) const {
    const size_t from = starts_[index];
    const size_t to = index + 1 < starts_.size() ? starts_[index + 1] : text_.size();
    return std::string_view(text_).substr(from, to - from);
  }
  // Names placed in listing order, so that of names equal without regard to case the
  // first listed is met first.
  void Rehash() {
    size_t size = 16;
    while (size < 2 * starts_.size()) size *= 2;
    slots_.assign(size, kEmpty);
    for (uint32_t i = 0; i < starts_.size(); ++i) Place(i);
  }
  void Place(uint32_t index) {
    const size_t mask = slots_.size() - 1;
    size_t at = HashNoCase(NameOf(index)) & mask;
    while (slots_[at] != kEmpty) at = (at + 1) & mask;
    slots_[at] = index;
  }

  std::string text_;
  std::vector<uint32_t> starts_;  // where each name begins in text_
  std::vector<uint32_t> slots_;
};

// A filesystem may keep a directory's time coarsely (a clock tick; FAT two seconds), so a
// change made in the same tick as a listing can leave the time as it was. A listing made
// that soon after the directory last changed is therefore made again at the first look-up
// once this much time has passed; later listings are trusted while the time stands.
constexpr int64_t kSettledNs = 3'000'000'000;
constexpr int64_t kNsPerSecond = 1'000'000'000;
// Directories kept at once; more empty the cache (the program looks in a handful).
constexpr size_t kIndexedDirectories = 16;

int64_t NowNs(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

int64_t Ns(const timespec& time) { return static_cast<int64_t>(time.tv_sec) * kNsPerSecond + time.tv_nsec; }

struct DirectoryIndex {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  int64_t relistAtNs = 0;  // on the monotonic clock; 0 when the listing is settled
  NameTable names;

  bool Current(const struct stat& now) const {
    return now.st_dev == device && now.st_ino == inode && now.st_mtim.tv_sec == modified.tv_sec &&
           now.st_mtim.tv_nsec == modified.tv_nsec && (relistAtNs == 0 || NowNs(CLOCK_MONOTONIC) < relistAtNs);
  }
  // What it holds is the directory as it was in state `now`, seen at `seenAtNs` (real time).
  void Stamp(const struct stat& now, int64_t seenAtNs) {
    device = now.st_dev;
    inode = now.st_ino;
    modified = now.st_mtim;
    if (seenAtNs - Ns(now.st_mtim) >= kSettledNs)
      relistAtNs = 0;
    else if (relistAtNs == 0)
      relistAtNs = NowNs(CLOCK_MONOTONIC) + kSettledNs;
  }
};

struct DirectoryIndexes {
  std::mutex mutex;
  std::unordered_map<std::string, DirectoryIndex> byDirectory;
};

DirectoryIndexes& Indexes() {
  static DirectoryIndexes indexes;
  return indexes;
}

// The directory's names, stamped with its state before they were read (a change while
// reading leaves a stamp that no longer matches, so the next look-up reads again).
std::optional<DirectoryIndex> ListDirectory(const std::string& directory) {
  const int64_t startedNs = NowNs(CLOCK_REALTIME);
  DIR* stream = ::opendir(directory.c_str());
  if (!stream) return std::nullopt;
  DirectoryIndex index;
  struct stat before {};
  if (::fstat(::dirfd(stream), &before) != 0) {
    ::closedir(stream);
    return std::nullopt;
  }
  index.Stamp(before, startedNs);
  index.names.Reserve(before.st_size);
  while (const dirent* entry = ::readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") index.names.Add(name);
  }
  ::closedir(stream);
  index.names.Seal();
  return index;
}

// The form a directory is kept under: "." for none, no slash at the end.
std::string DirectoryKey(std::string directory) {
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory.empty() ? std::string(".") : directory;
}

// The directory a path's last component lies in, and that component.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  fs::path p(path);
  return {DirectoryKey(p.parent_path().string()), p.filename().string()};
}

// Calls `use` with the directory's current index under the lock; false when the
// directory cannot be read.
template <class Use>
bool WithIndex(const std::string& directory, Use use) {
  struct stat now {};
  if (::stat(directory.c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) return false;
  DirectoryIndexes& indexes = Indexes();
  std::lock_guard lock(indexes.mutex);
  auto it = indexes.byDirectory.find(directory);
  if (it == indexes.byDirectory.end() || !it->second.Current(now)) {
    std::optional<DirectoryIndex> listed = ListDirectory(directory);
    if (!listed) return false;
    if (it == indexes.byDirectory.end() && indexes.byDirectory.size() >= kIndexedDirectories)
      indexes.byDirectory.clear();
    it = indexes.byDirectory.insert_or_assign(directory, std::move(*listed)).first;
  }
  use(it->second.names);
  return true;
}

// A name the program itself adds to a directory: the index follows without a new listing
// when it was current just before the change, and is dropped otherwise.
class OwnNewName {
 public:
  explicit OwnNewName(const std::string& path) : where_(SplitPath(path)) {
    seenBefore_ = ::stat(where_.first.c_str(), &before_) == 0;
  }
  void Made() const {
    struct stat after {};
    const bool seenAfter = ::stat(where_.first.c_str(), &after) == 0;
    DirectoryIndexes& indexes = Indexes();
    std::lock_guard lock(indexes.mutex);
    auto it = indexes.byDirectory.find(where_.first);
    if (it == indexes.byDirectory.end()) return;
    if (!seenBefore_ || !seenAfter || !it->second.Current(before_)) {
      indexes.byDirectory.erase(it);
      return;
    }
    it->second.names.Insert(where_.second);
    it->second.Stamp(after, NowNs(CLOCK_REALTIME));
  }

 private:
  std::pair<std::string, std::string> where_;
  struct stat before_ {};
  bool seenBefore_ = false;
};

}  // namespace

std::string ResolvePath(const std::string& path) {
  std::error_code ec;
  if (path.empty() || fs::exists(path, ec)) return path;
  const std::pair<std::string, std::string> where = SplitPath(path);
  const std::string& wanted = where.second;
  if (wanted.empty()) return path;
  std::optional<std::string> found;
  WithIndex(where.first, [&](const NameTable& names) { found = names.Find(wanted); });
  if (!found) return path;
  return fs::path(path).has_parent_path() ? (fs::path(path).parent_path() / *found).string() : *found;
}

int OpenCreating(const std::string& path, int flags, unsigned mode) {
  OwnNewName name(path);
  int fd = ::open(path.c_str(), flags | O_CREAT, static_cast<mode_t>(mode));
  if (fd >= 0) name.Made();
  return fd;
}

namespace {

// A mask read once, then tried on every name of a directory.
class MaskMatcher {
 public:
  explicit MaskMatcher(std::string_view mask)
      : mask_(mask),
        // "*.PHN" and the like: a plain ending, the common case in a crowded directory.
        ending_(mask.size() > 1 && mask[0] == '*' && mask.find_first_of("*?", 1) == std::string_view::npos),
        // "NAME.*" also matches a name without any extension, as it did on DOS.
        anyExtension_(mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*") {}
  bool operator()(std::string_view name) const {
    if (mask_ == "*.*") return true;
    if (ending_) {
      const size_t length = mask_.size() - 1;
      return name.size() >= length && EqualNoCase(name.substr(name.size() - length), mask_.substr(1));
    }
    if (WildMatch(name, mask_)) return true;
    return anyExtension_ && name.find('.') == std::string_view::npos &&
           WildMatch(name, mask_.substr(0, mask_.size() - 2));
  }

 private:
  std::string_view mask_;
  bool ending_, anyExtension_;
};

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) { return MaskMatcher(mask)(name); }

std::vector<std::string> ListMatching(const std::string& directory, std::string_view mask) {
  const std::string key = DirectoryKey(directory);
  std::vector<std::string> names;
  const MaskMatcher matches(mask);
  WithIndex(key, [&](const NameTable& all) {
    all.ForEach([&](std::string_view name) {
      if (matches(name)) names.emplace_back(name);
    });
  });
  std::erase_if(names, [&](const std::string& name) {
    struct stat st {};
    return ::stat((key + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode);
  });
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

int OpenRegularFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  BoundedRead read = ReadRegularFile(path, kMaxWholeFile);
  if (read.refusal != ReadRefusal::kNone) return std::nullopt;
  return std::move(read.bytes);
}

namespace {

FileIdentity IdentityFrom(const struct stat& status) {
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                      static_cast<int64_t>(status.st_size),
                      static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

ReadRefusal RefusalOfOpen(int error) {
  if (error == EINVAL) return ReadRefusal::kNotRegular;
  if (error == ENOENT) return ReadRefusal::kMissing;
  return ReadRefusal::kReadFailed;
}

}  // namespace

std::optional<FileIdentity> IdentityOfFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return IdentityFrom(status);
}

BoundedRead ReadRegularFile(const std::string& path, size_t maxBytes) {
  return ReadRegularFileAsWritten(ResolvePath(path), maxBytes);
}

BoundedRead ReadRegularFileAsWritten(const std::string& path, size_t maxBytes) {
  BoundedRead read;
  int fd = OpenRegularFile(path);
  if (fd < 0) {
    read.refusal = RefusalOfOpen(errno);
    return read;
  }
  struct stat status {};
  if (::fstat(fd, &status) == 0) read.identity = IdentityFrom(status);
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

std::optional<std::vector<uint8_t>> ReadRegularFileTail(const std::string& path, size_t count) {
  int fd = OpenRegularFile(path);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> tail(count);
  struct stat status {};
  bool read =
      ::fstat(fd, &status) == 0 && status.st_size >= static_cast<off_t>(count) &&
      ::pread(fd, tail.data(), count, status.st_size - static_cast<off_t>(count)) == static_cast<ssize_t>(count);
  ::close(fd);
  if (!read) return std::nullopt;
  return tail;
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
  OwnNewName name(target);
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
  name.Made();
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
  const std::string target = ResolvePath(path);
  OwnNewName name(target);
  int fd = OpenForAppending(target, true);
  if (fd < 0) return false;
  name.Made();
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
  int out = RefusingHardLinks(OpenCreating(to, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kSharedMode));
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

bool WorkingDirectoryScope::Enter(const std::string& directory) { return ::chdir(directory.c_str()) == 0; }

WorkingDirectoryScope::~WorkingDirectoryScope() {
  // Nowhere to report from here: the next file the program opens by a relative name says so.
  static_cast<void>(::chdir(back_.c_str()));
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
