// KORVELT.RUN: the file whose presence says that a copy of the program is running.
#include "app/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process_signals.h"

namespace korvelt {

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// A live copy's file is a regular file it created itself: a link or anything else planted
// at the name is no copy's, and is replaced (the link itself, never what it points to).
bool PlantedAt(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

}  // namespace

RunLock::State RunLock::Probe(const std::string& path) {
  if (PlantedAt(path)) return State::kAbsent;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileExists(path) ? State::kLeftBehind : State::kAbsent;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free ? State::kLeftBehind : State::kHeldByLiveCopy;
}

void RunLock::Take(const std::string& path) {
  if (fd_ >= 0) return;
  if (PlantedAt(path)) ::unlink(path.c_str());
  int fd = OpenCreating(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  SetForcedExitFile(ForcedExitFile::kRunLock, path);
}

void RunLock::Release(const std::string& path) {
  if (fd_ >= 0) {
    SetForcedExitFile(ForcedExitFile::kRunLock, {});
    ::unlink(path.c_str());
    ::close(fd_);
    fd_ = -1;
    return;
  }
  if (Probe(path) != State::kHeldByLiveCopy) ::unlink(path.c_str());
}

}  // namespace korvelt
