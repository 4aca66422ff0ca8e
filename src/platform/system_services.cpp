// The machine's environment, printer, speaker and system name.
#include "platform/system_services.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/process_signals.h"

namespace korvelt {

std::string SystemEnvironment::Get(std::string_view name) const {
  const char* value = getenv(std::string(name).c_str());
  return value ? value : "";
}

bool SystemEnvironment::Has(std::string_view name) const { return getenv(std::string(name).c_str()) != nullptr; }

void SystemEnvironment::Set(std::string_view name, std::string_view value) {
  if (value.empty()) {
    unsetenv(std::string(name).c_str());
  } else {
    setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
  }
}

FilePrinter::~FilePrinter() { Close(); }

PrinterStatus FilePrinter::Status() {
  std::string target = environment_.Get(kVariable);
  if (target != openTarget_) Close();
  if (target.empty()) return PrinterStatus::kOffLine;
  if (fd_ < 0 && !Open(target)) return PrinterStatus::kOffLine;
  if (CommandEnded()) {
    Close();
    return PrinterStatus::kOffLine;
  }
  return PrinterStatus::kReady;
}

bool FilePrinter::Write(std::string_view bytes) {
  if (Status() != PrinterStatus::kReady) return false;
  while (!bytes.empty()) {
    ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      Close();
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void FilePrinter::EndJob() { Close(); }

bool FilePrinter::Open(const std::string& target) {
  bool opened = target[0] == '|' ? StartCommand(target.substr(1))
                                 : (fd_ = open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) >= 0;
  if (opened) openTarget_ = target;
  return opened;
}

bool FilePrinter::StartCommand(const std::string& command) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ResetSignalsForChild();
    int nothing = open("/dev/null", O_RDWR);
    dup2(fds[0], STDIN_FILENO);
    // What the command prints (such as lp's request id) would land on the screen.
    dup2(nothing, STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  fd_ = fds[1];
  command_ = pid;
  return true;
}

bool FilePrinter::CommandEnded() {
  if (command_ < 0) return false;
  int status = 0;
  if (waitpid(command_, &status, WNOHANG) != command_) return false;
  command_ = -1;
  return true;
}

void FilePrinter::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (command_ >= 0) {
    int status = 0;
    while (waitpid(command_, &status, 0) < 0 && errno == EINTR) {}
  }
  command_ = -1;
  openTarget_.clear();
}

void TerminalSpeaker::Sound(int frequencyHz, int durationMs) {
  StartTone(frequencyHz, durationMs);
  if (durationMs > 0) events_.Delay(durationMs);
}

void TerminalSpeaker::StartTone(int frequencyHz, int durationMs) {
  Record(frequencyHz, durationMs);
  int64_t now = clock_.MonotonicMs();
  if (frequencyHz > 0 && now - lastBellMs_ >= kBellGapMs) {
    console_.Bell();
    lastBellMs_ = now;
  }
}

std::string OsNameFrom(std::string_view systemName, std::string_view release) {
  // The release up to its second number: "6.1.0-18-amd64" -> "6.1".
  size_t end = 0, dots = 0;
  while (end < release.size()) {
    char c = release[end];
    if (c == '.' && ++dots == 2) break;
    if (c != '.' && (c < '0' || c > '9')) break;
    ++end;
  }
  std::string name(systemName);
  if (end > 0) {
    name += ' ';
    name.append(release.substr(0, end));
  }
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name.substr(0, 15);
}

std::string MachineOsName() {
  utsname names{};
  if (uname(&names) != 0) return "Linux";
  return OsNameFrom(names.sysname, names.release);
}

}  // namespace korvelt
