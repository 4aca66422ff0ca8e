// Disk sink and source of transferred files, and the shared file header.
#include "transfer/transfer_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/files.h"
#include "transfer/file_names.h"

namespace korvelt {
namespace {

constexpr size_t kWriteBufferSize = 256 * 1024;
constexpr size_t kReadAheadSize = 256 * 1024;
constexpr int64_t kLargestSize = int64_t{1} << 50;

struct ExistingFile {
  int64_t size = 0;
  int64_t mtime = 0;
};

std::optional<ExistingFile> StatRegular(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return ExistingFile{info.st_size, info.st_mtime};
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Reads an unsigned number in the given base, skipping leading blanks. False when there
// is no digit or the value is out of range.
bool ReadNumber(const char*& p, const char* end, int base, int64_t& value) {
  while (p < end && *p == ' ') ++p;
  const char* start = p;
  int64_t result = 0;
  while (p < end && *p >= '0' && *p < '0' + base) {
    result = result * base + (*p - '0');
    if (result > kLargestSize) return false;
    ++p;
  }
  if (p == start || (p < end && *p != ' ' && *p != '\0')) return false;
  value = result;
  return true;
}

}  // namespace

DirectorySink::DirectorySink(std::filesystem::path directory) : directory_(std::move(directory)) {
  buffer_.reserve(kWriteBufferSize);
}

DirectorySink::~DirectorySink() { Close(0); }

Acceptance DirectorySink::Open(const IncomingFile& file, const ReceivePolicy& policy) {
  Close(0);
  std::filesystem::path directory = directory_;
  std::string name;
  if (policy.trustedName) {
    const std::filesystem::path given(file.name);
    if (given.has_parent_path())
      directory = given.is_absolute() ? given.parent_path() : directory_ / given.parent_path();
    name = given.filename().string();
    if (name.empty()) return {Acceptance::Kind::kFail, {}, 0, TransferCode::kCannotOpenFile};
  } else {
    name = SafeReceivedName(file.name);
  }

  Acceptance result{Acceptance::Kind::kAccept, name, 0, TransferCode::kOk};
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const auto existingPath = FindWithoutCase(directory, name);
  if (!existingPath && policy.skipIfAbsent) return {Acceptance::Kind::kSkip, name, 0, TransferCode::kFileSkipped};
  if (existingPath) {
    const auto existing = StatRegular(*existingPath);
    const bool canResume = existing && policy.allowResume && file.resumeRequested && file.size >= 0;
    if (canResume && existing->size >= file.size) return {Acceptance::Kind::kSkip, name, 0, TransferCode::kFileSkipped};
    if (canResume) {
      name = existingPath->filename().string();
      result = {Acceptance::Kind::kAccept, name, existing->size, TransferCode::kResuming};
      flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
    } else if (policy.skipIfNotNewer && existing && file.mtime > 0 && file.mtime <= existing->mtime) {
      return {Acceptance::Kind::kSkip, name, 0, TransferCode::kFileSkipped};
    } else {
      name = FreeNameFor(directory, name);
      result.localName = name;
    }
  }
  openPath_ = directory / name;
  fd_ = ::open(openPath_.c_str(), flags, 0644);
  if (fd_ < 0) return {Acceptance::Kind::kFail, name, 0, TransferCode::kCannotOpenFile};
  failed_ = false;
  created_ = (flags & O_CREAT) != 0;
  written_ = false;
  return result;
}

bool DirectorySink::Flush() {
  if (!buffer_.empty() && !failed_) failed_ = !WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return !failed_;
}

bool DirectorySink::Write(const uint8_t* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  written_ = written_ || size > 0;
  if (buffer_.size() + size > kWriteBufferSize && !Flush()) return false;
  if (size >= kWriteBufferSize) return !(failed_ = !WriteAll(fd_, data, size));
  buffer_.insert(buffer_.end(), data, data + size);
  return true;
}

bool DirectorySink::Close(int64_t mtime) {
  if (fd_ < 0) return true;
  bool ok = Flush();
  if (mtime > 0) {
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::futimens(fd_, times);
  }
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  return ok;
}

void DirectorySink::Discard() {
  const bool remove = fd_ >= 0 && created_ && !written_;
  Close(0);
  if (remove) ::unlink(openPath_.c_str());
}

int64_t DirectorySink::FreeSpace() const {
  struct statvfs info {};
  if (::statvfs(directory_.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

DiskFileList::DiskFileList(const std::vector<std::string>& masks) {
  for (const auto& mask : masks) {
    const std::filesystem::path path(mask);
    const std::string last = path.filename().string();
    if (last.find_first_of("*?") == std::string::npos) {
      paths_.push_back(ResolvePath(mask));
      continue;
    }
    const auto directory = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    for (const auto& name : ListMatching(directory.string(), last)) paths_.push_back(directory / name);
  }
}

DiskFileList::~DiskFileList() { CloseFile(); }

void DiskFileList::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  readAheadSize_ = 0;
}

std::optional<OutgoingFile> DiskFileList::Next(TransferCode& error) {
  CloseFile();
  error = TransferCode::kOk;
  if (next_ >= paths_.size()) return std::nullopt;
  const auto& path = paths_[next_++];
  struct stat info {};
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO is refused, not waited on
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    CloseFile();
    error = TransferCode::kCannotOpenFile;
    return std::nullopt;
  }
  readAhead_.resize(kReadAheadSize);
  return OutgoingFile{path.filename().string(), info.st_size, info.st_mtime, info.st_mode};
}

std::string DiskFileList::LastName() const { return next_ > 0 ? paths_[next_ - 1].filename().string() : std::string(); }

long DiskFileList::Read(int64_t offset, uint8_t* buffer, size_t size) {
  if (fd_ < 0) return -1;
  if (offset < readAheadOffset_ || offset >= readAheadOffset_ + static_cast<int64_t>(readAheadSize_)) {
    ssize_t got;
    do got = ::pread(fd_, readAhead_.data(), readAhead_.size(), offset);
    while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    readAheadOffset_ = offset;
    readAheadSize_ = static_cast<size_t>(got);
    if (got == 0) return 0;
  }
  const size_t start = static_cast<size_t>(offset - readAheadOffset_);
  const size_t count = std::min(size, readAheadSize_ - start);
  std::memcpy(buffer, readAhead_.data() + start, count);
  return static_cast<long>(count);
}

int DiskFileList::FilesLeft() const { return static_cast<int>(paths_.size() - next_); }

int64_t DiskFileList::BytesLeft() const {
  int64_t total = 0;
  std::error_code error;
  for (size_t i = next_; i < paths_.size(); ++i) {
    const auto size = std::filesystem::file_size(paths_[i], error);
    if (!error) total += static_cast<int64_t>(size);
  }
  return total;
}

std::string FormatFileHeader(const OutgoingFile& file, int filesLeft, int64_t bytesLeft) {
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, "%lld %llo %o 0 %d %lld", static_cast<long long>(file.size),
                static_cast<unsigned long long>(file.mtime), file.mode, filesLeft, static_cast<long long>(bytesLeft));
  std::string header = file.name;
  header += '\0';
  header += numbers;
  header += '\0';
  return header;
}

IncomingFile ParseFileHeader(const uint8_t* data, size_t size) {
  IncomingFile file;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  const char* nul = static_cast<const char*>(std::memchr(p, '\0', size));
  file.name.assign(p, nul ? nul : end);
  if (!nul) return file;
  p = nul + 1;
  const char* fieldsEnd = static_cast<const char*>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
  if (fieldsEnd) end = fieldsEnd;
  int64_t value = 0;
  if (!ReadNumber(p, end, 10, value)) return file;
  file.size = value;
  if (ReadNumber(p, end, 8, value)) file.mtime = value;
  return file;
}

}  // namespace korvelt
