// exec:COMMAND: a child on a pseudo-terminal as the line; its end is the carrier's loss.
#include "platform/exec_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/screen_buffer.h"

namespace korvelt {
namespace {

constexpr int kHangUpGraceMs = 500;

int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

[[noreturn]] void RunChild(int slave, const std::string& command) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  dup2(slave, STDERR_FILENO);
  if (slave > STDERR_FILENO) close(slave);
  signal(SIGPIPE, SIG_DFL);
  execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

ExecLine::ExecLine(std::string command) : command_(std::move(command)) {}

ExecLine::~ExecLine() { Close(); }

bool ExecLine::Open(const LineParameters& parameters) {
  if (IsOpen()) return true;
  lastError_.clear();
  if (command_.empty()) {
    lastError_ = "exec: names no command";
    return false;
  }
  if (!StartChild()) return false;
  dtr_ = true;
  SetParameters(parameters);
  return true;
}

bool ExecLine::StartChild() {
  CloseTerminal();
  termios raw{};
  cfmakeraw(&raw);
  winsize size{kScreenRows, kScreenColumns, 0, 0};
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, &raw, &size) != 0) {
    lastError_ = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    master_ = -1;
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    lastError_ = std::string("cannot start the command: ") + std::strerror(errno);
    close(slave);
    CloseTerminal();
    return false;
  }
  if (pid == 0) {
    close(master_);
    RunChild(slave, command_);
  }
  close(slave);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  child_ = pid;
  pidFd_ = OpenPidFd(pid);
  childGone_ = false;
  hungUp_ = false;
  return true;
}

void ExecLine::CloseTerminal() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool ExecLine::SetParameters(const LineParameters& parameters) {
  if (master_ < 0) return false;
  termios settings{};
  if (tcgetattr(master_, &settings) != 0) return true;
  speed_t speed = parameters.speed >= 38400 ? B38400 : parameters.speed >= 9600 ? B9600 : B2400;
  cfsetspeed(&settings, speed);
  tcsetattr(master_, TCSANOW, &settings);
  return true;
}

bool ExecLine::ChildRunning() {
  if (child_ <= 0 || childGone_) return false;
  int status = 0;
  pid_t reaped = waitpid(child_, &status, WNOHANG);
  if (reaped == 0) return true;
  childGone_ = true;
  child_ = -1;
  return false;
}

long ExecLine::Read(uint8_t* buffer, size_t size) {
  if (master_ < 0) return -1;
  if (hungUp_) return 0;
  // Read on after the child has gone: its last words are still in the terminal.
  ssize_t n = read(master_, buffer, size);
  if (n > 0) return n;
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  // EIO: every holder of the terminal's other side has gone.
  EndChild();
  return 0;
}

long ExecLine::Write(const uint8_t* data, size_t size) {
  if (master_ < 0) return -1;
  if (childGone_ || hungUp_) return static_cast<long>(size);
  ssize_t n = write(master_, data, size);
  if (n >= 0) return n;
  if (errno == EAGAIN || errno == EINTR) return 0;
  EndChild();
  return static_cast<long>(size);
}

ModemLines ExecLine::GetModemLines() {
  if (master_ < 0) return {};
  return {!hungUp_ && ChildRunning(), true, true, false};
}

void ExecLine::SetDtr(bool on) {
  if (master_ < 0) return;
  if (!on) EndChild();
  if (on && !dtr_ && hungUp_) StartChild();
  dtr_ = on;
}

void ExecLine::EndChild() {
  if (child_ > 0 && !childGone_) {
    kill(-child_, SIGHUP);
    kill(child_, SIGHUP);
    pollfd exited{pidFd_, POLLIN, 0};
    if (pidFd_ < 0 || poll(&exited, 1, kHangUpGraceMs) <= 0) {
      kill(-child_, SIGKILL);
      kill(child_, SIGKILL);
    }
    waitpid(child_, nullptr, 0);
  }
  childGone_ = true;
  hungUp_ = true;
  child_ = -1;
  if (pidFd_ >= 0) close(pidFd_);
  pidFd_ = -1;
}

void ExecLine::Close() {
  if (master_ < 0) return;
  EndChild();
  CloseTerminal();
  dtr_ = false;
}

}  // namespace korvelt
