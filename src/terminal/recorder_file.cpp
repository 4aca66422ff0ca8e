// The recorders' append-only file with its buffer and once-a-second sync.
#include "terminal/recorder_file.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/files.h"

namespace korvelt {

RecorderFile::RecorderFile(const Clock& clock, size_t bufferSize) : clock_(clock), bufferSize_(bufferSize) {
  buffer_.reserve(bufferSize_);
}

RecorderFile::~RecorderFile() {
  if (IsOpen()) static_cast<void>(Close());
}

RecorderFile::OpenResult RecorderFile::Open(const std::string& path) {
  if (IsOpen()) static_cast<void>(Close());
  path_ = ResolvePath(path);
  buffer_.clear();
  std::error_code ignored;
  bool exists = std::filesystem::exists(path_, ignored);
  fd_ = OpenForAppending(path_, !exists);
  if (fd_ < 0) return exists ? OpenResult::kCannotAppend : OpenResult::kCannotCreate;
  created_ = !exists;
  lastSyncMs_ = clock_.MonotonicMs();
  return OpenResult::kOk;
}

std::string RecorderFile::Name() const { return std::filesystem::path(path_).filename().string(); }

bool RecorderFile::Write(std::string_view bytes) {
  if (!IsOpen()) return false;
  if (buffer_.size() + bytes.size() > bufferSize_) {
    if (!WriteThrough(buffer_)) return false;
    buffer_.clear();
    if (bytes.size() > bufferSize_) {
      if (!WriteThrough(bytes)) return false;
      return FlushIfDue();
    }
  }
  buffer_.append(bytes);
  return FlushIfDue();
}

bool RecorderFile::FlushIfDue() {
  if (!IsOpen()) return false;
  if (clock_.MonotonicMs() - lastSyncMs_ < kSyncIntervalMs) return true;
  return Flush();
}

bool RecorderFile::Settle() {
  if (!IsOpen()) return false;
  bool written = WriteThrough(buffer_);
  buffer_.clear();
  return FlushIfDue() && written;
}

bool RecorderFile::Flush() {
  if (!IsOpen()) return false;
  bool written = WriteThrough(buffer_);
  buffer_.clear();
  return Sync() && written;
}

bool RecorderFile::Close() {
  if (!IsOpen()) return true;
  bool flushed = Flush();
  bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return flushed && closed;
}

bool RecorderFile::Discard() {
  buffer_.clear();
  if (!IsOpen()) return true;
  bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed;
}

bool RecorderFile::WriteThrough(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool RecorderFile::Sync() {
  lastSyncMs_ = clock_.MonotonicMs();
  // Devices and pipes cannot be synced; only a regular file's failure counts.
  return ::fdatasync(fd_) == 0 || errno == EINVAL || errno == EROFS;
}

}  // namespace korvelt
