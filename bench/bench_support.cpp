// What the benchmarks share: a private scratch directory, and the real program (or a piece
// of it on the real platform) run on a pseudo-terminal with a time limit.
#include "bench_support.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace korvelt::bench {

namespace {

constexpr int kRows = 25, kColumns = 80;
constexpr int kDrainPollMs = 100;
constexpr int kChildFailed = 127;

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

}  // namespace

PrivateDirectory::PrivateDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvelt-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

TerminalRun RunOnTerminal(const std::function<int()>& child, int timeoutMs, const TerminalAnswer& answer) {
  winsize size{kRows, kColumns, 0, 0};
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return {};
  if (pid == 0) {
    int code = kChildFailed;
    try {
      code = child();
    } catch (...) {}
    ::_exit(code);
  }
  TerminalRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  std::string written;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      run.timedOut = true;
      break;
    }
    pollfd waiting{master, POLLIN, 0};
    if (::poll(&waiting, 1, kDrainPollMs) <= 0) continue;
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO: the child's side closed
    if (!answer) continue;
    written.append(buffer, static_cast<size_t>(got));
    std::string keys = answer(written);
    if (!keys.empty() && ::write(master, keys.data(), keys.size()) < 0) break;
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ::close(master);
  run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  if (WIFEXITED(status) && !run.timedOut) run.exitCode = WEXITSTATUS(status);
  return run;
}

TerminalRun RunProgramOnTerminal(const std::string& directory, const std::vector<std::string>& arguments, int timeoutMs,
                                 const TerminalAnswer& answer) {
  return RunOnTerminal(
      [&] {
        if (::chdir(directory.c_str()) != 0) return kChildFailed;
        ::setenv("TERM", "xterm-256color", 1);
        std::vector<char*> argv{const_cast<char*>(KORVELT_BINARY)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(KORVELT_BINARY, argv.data());
        return kChildFailed;
      },
      timeoutMs, answer);
}

}  // namespace korvelt::bench
