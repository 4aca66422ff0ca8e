// A child program whose standard input and output are a line, its error output a pipe.
#include "platform/line_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/process_signals.h"

namespace korvelt {
namespace {

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

constexpr int kReapStepMs = 10;
constexpr int kSocketBufferBytes = 256 * 1024;

}  // namespace

LineChild::~LineChild() {
  if (pid_ > 0 && !exitCode_) Terminate(0);
  if (errorRead_ >= 0) close(errorRead_);
}

bool LineChild::Start(const std::vector<std::string>& argv, int lineFd) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int errorPipe[2], execPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(execPipe, O_CLOEXEC) != 0) {
    close(errorPipe[0]);
    close(errorPipe[1]);
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    ResetSignalsForChild();
    setsid();
    dup2(lineFd, STDIN_FILENO);
    dup2(lineFd, STDOUT_FILENO);
    dup2(errorPipe[1], STDERR_FILENO);
    int flags = fcntl(lineFd, F_GETFL);
    if (flags >= 0) fcntl(STDIN_FILENO, F_SETFL, flags & ~O_NONBLOCK);
    execv(args[0], args.data());
    int error = errno;
    (void)!write(execPipe[1], &error, sizeof error);
    _exit(127);
  }
  close(errorPipe[1]);
  close(execPipe[1]);
  errorRead_ = errorPipe[0];
  fcntl(errorRead_, F_SETFL, fcntl(errorRead_, F_GETFL) | O_NONBLOCK);
  int execError = 0;
  ssize_t got = -1;
  if (pid_ > 0)
    while ((got = read(execPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {}
  close(execPipe[0]);
  if (pid_ < 0 || got == static_cast<ssize_t>(sizeof execError)) {
    error_ = std::strerror(pid_ < 0 ? errno : execError);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return false;
  }
  return true;
}

std::optional<int> LineChild::Poll() {
  if (exitCode_ || pid_ <= 0) return exitCode_;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) exitCode_ = ExitCodeOf(status);
  return exitCode_;
}

int LineChild::Terminate(int graceMs) {
  if (pid_ <= 0) return exitCode_.value_or(0);
  if (Poll()) return *exitCode_;
  kill(pid_, SIGTERM);
  kill(-pid_, SIGTERM);
  for (int waited = 0; waited < graceMs; waited += kReapStepMs) {
    if (Poll()) return *exitCode_;
    std::this_thread::sleep_for(std::chrono::milliseconds(kReapStepMs));
  }
  kill(pid_, SIGKILL);
  kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  exitCode_ = ExitCodeOf(status);
  return *exitCode_;
}

bool ChildLinePair::Open() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  ours = ends[0];
  theirs = ends[1];
  for (int end : ends) {
    setsockopt(end, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
    setsockopt(end, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
  }
  fcntl(ours, F_SETFL, fcntl(ours, F_GETFL) | O_NONBLOCK);
  return true;
}

void ChildLinePair::CloseTheirs() {
  if (theirs >= 0) close(theirs);
  theirs = -1;
}

void ChildLinePair::Close() {
  CloseTheirs();
  if (ours >= 0) close(ours);
  ours = -1;
}

long LineChild::ReadErrors(char* buffer, size_t size) {
  if (errorRead_ < 0) return 0;
  ssize_t got = ::read(errorRead_, buffer, size);
  return got >= 0 ? got : -1;
}

bool LineBridge::Pump(int64_t nowMs) {
  device_.Service(nowMs);
  uint8_t buffer[16 * 1024];
  if (toChild_.size() < kLimit) {
    long got = device_.Read(buffer, sizeof buffer);
    if (got < 0) return false;
    toChild_.insert(toChild_.end(), buffer, buffer + got);
  }
  if (toLine_.size() < kLimit && !childEnded_) {
    ssize_t got = ::read(child_, buffer, sizeof buffer);
    if (got > 0) {
      toLine_.insert(toLine_.end(), buffer, buffer + got);
      bytesFromChild_ += static_cast<uint64_t>(got);
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      childEnded_ = true;
    }
  }
  if (!toChild_.empty()) {
    ssize_t put = ::write(child_, toChild_.data(), toChild_.size());
    if (put > 0) toChild_.erase(toChild_.begin(), toChild_.begin() + put);
  }
  if (!toLine_.empty()) {
    long put = device_.Write(toLine_.data(), toLine_.size());
    if (put < 0) return false;
    toLine_.erase(toLine_.begin(), toLine_.begin() + put);
  }
  return true;
}

KeptDescriptorFlags::KeptDescriptorFlags(int fd) : fd_(fd), flags_(fd >= 0 ? ::fcntl(fd, F_GETFL) : -1) {}

KeptDescriptorFlags::~KeptDescriptorFlags() {
  if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
}

}  // namespace korvelt
