// The UUCP lock file: created atomically through a link, stale locks of dead processes removed.
#include "platform/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/process_signals.h"

namespace korvelt {
namespace {

bool ProcessAlive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

UucpLock::UucpLock(std::string lockDirectory) : lockDirectory_(std::move(lockDirectory)) {}

UucpLock::~UucpLock() { Release(); }

std::string UucpLock::LockFileName(const std::string& devicePath) {
  std::error_code error;
  std::string real = std::filesystem::canonical(devicePath, error).string();
  if (error) real = devicePath;
  std::string name;
  if (real.rfind("/dev/", 0) == 0) {
    name = real.substr(5);
    for (char& c : name)
      if (c == '/') c = '_';
  } else {
    name = std::filesystem::path(real).filename().string();
  }
  return "LCK.." + name;
}

long UucpLock::ReadHolder(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  char text[32] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  if (n == 4) {  // the old binary form: a native int
    int binary = 0;
    std::memcpy(&binary, text, 4);
    return binary;
  }
  return std::strtol(text, nullptr, 10);
}

bool UucpLock::TryCreate(const std::string& temporaryPath) {
  if (link(temporaryPath.c_str(), lockPath_.c_str()) == 0) return true;
  // link can report failure after succeeding on some file systems: trust the link count.
  struct stat info {};
  return stat(temporaryPath.c_str(), &info) == 0 && info.st_nlink == 2;
}

bool UucpLock::Acquire(const std::string& devicePath) {
  Release();
  lastError_.clear();
  if (access(lockDirectory_.c_str(), W_OK) != 0) return true;
  lockPath_ = lockDirectory_ + "/" + LockFileName(devicePath);
  std::string temporaryPath = lockDirectory_ + "/LTMP." + std::to_string(getpid());
  // Created afresh: a file (or a hard link) planted under the name is never written through.
  unlink(temporaryPath.c_str());
  int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    lastError_ = "cannot write a lock file in " + lockDirectory_ + ": " + std::strerror(errno);
    return false;
  }
  char text[16];
  int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
  bool written = write(fd, text, static_cast<size_t>(length)) == length;
  fchmod(fd, 0644);
  close(fd);
  if (!written) {
    unlink(temporaryPath.c_str());
    lastError_ = "cannot write a lock file in " + lockDirectory_;
    return false;
  }
  for (int attempt = 0; attempt < 2 && !held_; ++attempt) {
    if (TryCreate(temporaryPath)) {
      held_ = true;
      break;
    }
    long holder = ReadHolder(lockPath_);
    if (ProcessAlive(holder)) {  // this program too: one port never shares a device
      lastError_ = devicePath + " is in use by process " + std::to_string(holder) + " (" + lockPath_ + ")";
      break;
    } else {
      unlink(lockPath_.c_str());  // stale: its process is gone
    }
  }
  unlink(temporaryPath.c_str());
  if (held_) SetForcedExitFile(ForcedExitFile::kLineLock, lockPath_);
  if (!held_ && lastError_.empty()) lastError_ = "cannot take the lock " + lockPath_;
  return held_;
}

void UucpLock::Release() {
  if (held_) SetForcedExitFile(ForcedExitFile::kLineLock, {});
  if (held_ && ReadHolder(lockPath_) == getpid()) unlink(lockPath_.c_str());
  held_ = false;
}

}  // namespace korvelt
