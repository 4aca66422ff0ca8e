// Runs a child program with the terminal handed over to it.
#include "platform/process_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/process_signals.h"

namespace korvelt {

namespace {

constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

// The child: default signal actions, then the program. An exec failure is reported on
// the pipe as its errno. Only async-signal-safe calls: other threads may hold locks.
[[noreturn]] void ExecChild(const char* path, char* const* args, int errorPipe) {
  ResetSignalsForChild();
  execv(path, args);
  int error = errno;
  (void)!write(errorPipe, &error, sizeof error);
  _exit(127);
}

}  // namespace

std::string ProcessRunner::FindProgram(const std::string& name, const std::string& searchPath) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  if (IsExecutableFile(name)) return "./" + name;
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string directory = searchPath.substr(start, end - start);
    if (!directory.empty()) {
      std::string candidate = directory + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

ChildRunner::Result ProcessRunner::Run(const std::vector<std::string>& argv) {
  if (argv.empty()) return Result{false, 0};
  std::string searchPath = environment_.Has("PATH") ? environment_.Get("PATH") : kDefaultSearchPath;
  std::string path = FindProgram(argv[0], searchPath);
  if (path.empty()) return Result{false, 0};

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return Result{false, 0};
  if (console_.Started()) console_.Present(screen_);  // the child starts under the latest screen
  console_.Suspend();
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(errorPipe[0]);
    ExecChild(path.c_str(), args.data(), errorPipe[1]);
  }
  close(errorPipe[1]);
  int execError = 0;
  bool execFailed = false;
  if (pid > 0) {
    ssize_t got;
    while ((got = read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {}
    execFailed = got == static_cast<ssize_t>(sizeof execError);
  }
  close(errorPipe[0]);
  int status = 0;
  if (pid > 0)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  console_.Resume();
  if (console_.Started()) console_.Present(screen_);
  if (pid < 0 || execFailed) return Result{false, 0};
  return Result{true, ExitCodeOf(status)};
}

}  // namespace korvelt
