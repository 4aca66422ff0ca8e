// Fatal faults, termination signals and putting the terminal back, each in a child process.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/process_signals.h"

namespace korvelt {
namespace {

// Runs body in a forked child and returns its wait status.
int RunInChild(const std::function<void()>& body) {
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::string ReadAvailable(int fd) {
  std::string text;
  char buffer[256];
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0) {  // the child has ended: all it wrote is there
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    text.append(buffer, static_cast<size_t>(count));
  }
  return text;
}

struct Pty {
  int master = -1, slave = -1;
  Pty() { openpty(&master, &slave, nullptr, nullptr, nullptr); }
  ~Pty() {
    close(master);
    close(slave);
  }
};

// The test framework catches exceptions; a noexcept function lets one end the program.
[[noreturn]] void Throw() { throw std::runtime_error("boom"); }
void ThrowPastEveryHandler() noexcept { Throw(); }

TEST(FatalFaults, ReachTheHookWithTheSignalAndEndWithCodeOne) {
  const std::pair<const char*, std::function<void()>> faults[] = {
      {"segmentation fault", [] { raise(SIGSEGV); }},
      {"arithmetic fault", [] { raise(SIGFPE); }},
      {"uncaught exception", [] { ThrowPastEveryHandler(); }},
  };
  const int expected[] = {SIGSEGV, SIGFPE, SIGABRT};
  for (size_t i = 0; i < std::size(faults); ++i) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int status = RunInChild([&] {
      InstallProcessSignals();
      SetFatalFaultHandler([&](int signal, uintptr_t) {
        uint8_t byte = static_cast<uint8_t>(signal);
        (void)!write(fds[1], &byte, 1);
      });
      faults[i].second();
    });
    close(fds[1]);
    uint8_t reported = 0;
    EXPECT_EQ(read(fds[0], &reported, 1), 1) << faults[i].first;
    close(fds[0]);
    EXPECT_EQ(reported, expected[i]) << faults[i].first;
    ASSERT_TRUE(WIFEXITED(status)) << faults[i].first;
    EXPECT_EQ(WEXITSTATUS(status), 1) << faults[i].first;
  }
}

TEST(FatalFaults, WithoutAHookTheSignalEndsTheProgram) {
  int status = RunInChild([] {
    InstallProcessSignals();
    raise(SIGSEGV);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

// A write past the file size limit fails with EFBIG instead of ending the program.
TEST(FileSizeLimit, AWritePastItFailsAndTheProgramGoesOn) {
  char path[] = "/tmp/korvelt-fsize-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  int status = RunInChild([fd] {
    InstallProcessSignals();
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    char block[8192] = {};
    ssize_t first = write(fd, block, sizeof block);
    ssize_t second = write(fd, block, sizeof block);
    _exit(first == 4096 && second < 0 && errno == EFBIG ? 0 : 3);
  });
  close(fd);
  unlink(path);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminationSignals, ArriveOnThePipeAndASecondOneEndsAtOnce) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int status = RunInChild([&] {
    int signalFd = InstallProcessSignals();
    raise(SIGTERM);
    uint8_t byte = 0;
    if (read(signalFd, &byte, 1) == 1) (void)!write(fds[1], &byte, 1);
    raise(SIGHUP);
    _exit(0);  // not reached
  });
  close(fds[1]);
  uint8_t first = 0;
  EXPECT_EQ(read(fds[0], &first, 1), 1);
  close(fds[0]);
  EXPECT_EQ(first, SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
}

// A program that never looks at the pipe again (stuck in a loop) is ended by force after
// the grace time, and its lock file goes with it.
TEST(TerminationSignals, AProgramThatDoesNotEndIsEndedAfterTheGraceTime) {
  char lockPath[] = "/tmp/korvelt-forced-exit-XXXXXX";
  int lockFd = mkstemp(lockPath);
  ASSERT_GE(lockFd, 0);
  close(lockFd);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto started = std::chrono::steady_clock::now();
  int status = RunInChild([&] {
    InstallProcessSignals();
    SetForcedExitFile(ForcedExitFile::kRunLock, lockPath);
    kill(getpid(), SIGHUP);
    (void)!write(fds[1], "s", 1);
    for (;;) pause();  // stuck: the signal is never taken from the pipe
  });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  close(fds[0]);
  close(fds[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
  EXPECT_GE(seconds, kTerminationGraceSeconds - 0.1);
  EXPECT_LT(seconds, kTerminationGraceSeconds + 2.0);
  EXPECT_NE(access(lockPath, F_OK), 0) << "the lock file was left behind";
  unlink(lockPath);
}

// The terminal is put back on exit() as well as on faults: modes and the leaving bytes.
TEST(TerminalRescue, RestoresTheShellModesOnEveryWayOut) {
  const std::pair<const char*, std::function<void()>> exits[] = {
      {"exit()", [] { std::exit(0); }},
      {"fatal signal", [] { raise(SIGBUS); }},
      {"second SIGTERM", [] { raise(SIGTERM), raise(SIGTERM); }},
  };
  for (const auto& [name, leave] : exits) {
    Pty pty;
    termios shell{};
    ASSERT_EQ(tcgetattr(pty.slave, &shell), 0);
    ASSERT_TRUE(shell.c_lflag & ICANON);
    RunInChild([&, leave = leave] {
      InstallProcessSignals();
      ArmTerminalRescue(pty.slave, shell, "<leave>");
      termios raw = shell;
      cfmakeraw(&raw);
      tcsetattr(pty.slave, TCSANOW, &raw);
      leave();
    });
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ICANON) << name;
    EXPECT_TRUE(after.c_lflag & ECHO) << name;
    EXPECT_NE(ReadAvailable(pty.master).find("<leave>"), std::string::npos) << name;
  }
}

TEST(TerminalRescue, DoesNothingOnceDisarmed) {
  Pty pty;
  termios shell{};
  ASSERT_EQ(tcgetattr(pty.slave, &shell), 0);
  ArmTerminalRescue(pty.slave, shell, "<leave>");
  DisarmTerminalRescue();
  RescueTerminal();
  EXPECT_EQ(ReadAvailable(pty.master), "");
}

}  // namespace
}  // namespace korvelt
