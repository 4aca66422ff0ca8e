// Process-wide signal handling: a self-pipe for the event loop, putting the terminal back
// on every way out, and the hook through which the core reports a fatal fault.
#include "platform/process_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace korvelt {

namespace {

constexpr size_t kMaxLeaveSequence = 512;
constexpr size_t kMaxForcedExitPath = 4096;
constexpr size_t kForcedExitFiles = 2;
constexpr size_t kFaultStackBytes = 256 * 1024;
constexpr int kFaultHookSeconds = 3;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kNotifiedSignals[] = {SIGWINCH, SIGTERM, SIGHUP, SIGQUIT, SIGCONT, SIGTSTP};
// SIGXFSZ ignored: a write past the file size limit then fails with EFBIG like a full disk.
constexpr int kIgnoredSignals[] = {SIGINT, SIGPIPE, SIGXFSZ};

// The one record that signal and exit handlers can reach.
struct ProcessSignalState {
  std::atomic<bool> rescueArmed{false};
  int terminalFd = -1;
  termios shellModes{};
  char leaveSequence[kMaxLeaveSequence] = {};
  size_t leaveLength = 0;
  int pipeRead = -1, pipeWrite = -1;
  volatile sig_atomic_t terminationSignals = 0;
  volatile sig_atomic_t firstTerminationSignal = 0;
  struct RemovedFile {
    std::atomic<bool> set{false};
    char path[kMaxForcedExitPath] = {};
  };
  RemovedFile forcedExitFiles[kForcedExitFiles];
  FatalFaultHandler faultHandler;
  bool installed = false;
  alignas(16) char faultStack[kFaultStackBytes];  // stack overflows are faults too
};

ProcessSignalState& State() {
  static ProcessSignalState state;
  return state;
}

[[noreturn]] void ForceExit(int signal) {
  RescueTerminal();
  for (auto& file : State().forcedExitFiles)
    if (file.set.load()) unlink(file.path);
  _exit(128 + signal);
}

// The grace time after the first termination signal is over (or a fault hook hangs).
void OnAlarm(int) {
  int first = State().firstTerminationSignal;
  ForceExit(first != 0 ? first : SIGALRM);
}

void OnNotifiedSignal(int signal) {
  int savedErrno = errno;
  ProcessSignalState& state = State();
  if (signal == SIGTERM || signal == SIGHUP) {
    if (state.terminationSignals > 0) ForceExit(signal);
    state.terminationSignals = state.terminationSignals + 1;
    state.firstTerminationSignal = signal;
    alarm(kTerminationGraceSeconds);
  }
  uint8_t byte = static_cast<uint8_t>(signal);
  if (state.pipeWrite >= 0) (void)!write(state.pipeWrite, &byte, 1);
  errno = savedErrno;
}

void OnIgnoredSignal(int) {}

uintptr_t FaultAddress(const siginfo_t* info, void* context) {
#if defined(__x86_64__)
  if (context) return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  if (context) return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#endif
  return info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  RescueTerminal();
  ProcessSignalState& state = State();
  if (state.faultHandler) {
    alarm(kFaultHookSeconds);
    state.faultHandler(signal, FaultAddress(info, context));
    _exit(1);
  }
  // No hook: die of the signal itself (the handler was reset on entry).
  raise(signal);
}

void OnTerminate() {
  RescueTerminal();
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      const char prefix[] = "KORVELT: uncaught exception: ";
      WriteFully(STDERR_FILENO, prefix, sizeof prefix - 1);
      WriteFully(STDERR_FILENO, e.what(), strlen(e.what()));
      WriteFully(STDERR_FILENO, "\n", 1);
    } catch (...) {}
  }
  std::abort();  // reported through the fatal-signal path
}

void Catch(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void CatchFatal(int signal) {
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigaction(signal, &action, nullptr);
}

void GiveFaultsAStack() {
  stack_t stack{};
  stack.ss_sp = State().faultStack;
  stack.ss_size = kFaultStackBytes;
  sigaltstack(&stack, nullptr);
}

}  // namespace

void WriteFully(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    length -= static_cast<size_t>(written);
  }
}

void SetFatalFaultHandler(FatalFaultHandler handler) { State().faultHandler = std::move(handler); }

int InstallProcessSignals() {
  ProcessSignalState& state = State();
  if (state.installed) return state.pipeRead;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    state.pipeRead = fds[0];
    state.pipeWrite = fds[1];
  }
  GiveFaultsAStack();
  for (int signal : kNotifiedSignals) Catch(signal, OnNotifiedSignal);
  for (int signal : kIgnoredSignals) Catch(signal, OnIgnoredSignal);
  Catch(SIGALRM, OnAlarm);
  for (int signal : kFatalSignals) CatchFatal(signal);
  std::set_terminate(OnTerminate);
  std::atexit(RescueTerminal);
  state.installed = true;
  return state.pipeRead;
}

void SetForcedExitFile(ForcedExitFile slot, std::string_view path) {
  auto& file = State().forcedExitFiles[static_cast<size_t>(slot)];
  file.set = false;
  if (path.empty() || path.size() >= kMaxForcedExitPath) return;
  memcpy(file.path, path.data(), path.size());
  file.path[path.size()] = '\0';
  file.set = true;
}

int ReadSignalPipe(int fd, uint8_t* signals, int capacity) {
  if (fd < 0) return 0;
  ssize_t count = read(fd, signals, static_cast<size_t>(capacity));
  return count > 0 ? static_cast<int>(count) : 0;
}

void ArmTerminalRescue(int terminalFd, const termios& shellModes, std::string_view leaveSequence) {
  ProcessSignalState& state = State();
  state.rescueArmed = false;
  state.terminalFd = terminalFd;
  state.shellModes = shellModes;
  state.leaveLength = std::min(leaveSequence.size(), kMaxLeaveSequence);
  memcpy(state.leaveSequence, leaveSequence.data(), state.leaveLength);
  state.rescueArmed = true;
}

void DisarmTerminalRescue() { State().rescueArmed = false; }

void RescueTerminal() {
  ProcessSignalState& state = State();
  if (!state.rescueArmed.exchange(false)) return;
  WriteFully(state.terminalFd, state.leaveSequence, state.leaveLength);
  tcsetattr(state.terminalFd, TCSANOW, &state.shellModes);
}

void ResetSignalsForChild() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal : kNotifiedSignals) ::signal(signal, SIG_DFL);
  for (int signal : kIgnoredSignals) ::signal(signal, SIG_DFL);
  for (int signal : kFatalSignals) ::signal(signal, SIG_DFL);
  ::signal(SIGALRM, SIG_DFL);
}

}  // namespace korvelt
