// Process-wide signal handling: a self-pipe for the event loop, putting the terminal back
// on every way out, and the hook through which the core reports a fatal fault.
//
// Signal handlers and exit handlers can reach no object, so what they need lives in one
// record inside process_signals.cpp: the terminal's saved modes and the bytes that leave
// full-screen mode, the self-pipe's write end and the fault hook. Nothing else does.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace korvelt {

// Called on SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (an uncaught exception ends in
// SIGABRT too), after the terminal has been put back. The address is the instruction that
// faulted where the machine tells it, else the faulting data address. The hook runs inside
// the signal handler on a stack of its own: it should write its report with plain
// system calls and _exit(); if it returns, the program ends with exit code 1. A hook that
// hangs is ended after 3 seconds by SIGALRM.
using FatalFaultHandler = std::function<void(int signal, uintptr_t address)>;
void SetFatalFaultHandler(FatalFaultHandler handler);

// Installs the handlers once and returns the read end of the self-pipe: each caught
// SIGWINCH, SIGTERM, SIGHUP, SIGQUIT, SIGCONT or SIGTSTP arrives there as one byte holding
// its number. SIGINT, SIGPIPE and SIGXFSZ are caught and ignored (a child program still
// gets the default actions). A second SIGTERM or SIGHUP before the program has ended, or
// the grace time after the first, ends the process by force (see SetForcedExitFile).
int InstallProcessSignals();

// The program ends through its normal exit when it sees the signal. Should it not have
// ended kTerminationGraceSeconds after the first SIGTERM or SIGHUP (or at a second one),
// it is ended by force: the terminal put back, the lock files named here removed.
constexpr int kTerminationGraceSeconds = 1;
enum class ForcedExitFile : uint8_t { kRunLock, kLineLock };
// An empty path forgets the slot's file (the lock has been released).
void SetForcedExitFile(ForcedExitFile slot, std::string_view path);

// Reads the signal numbers waiting in the self-pipe, without blocking.
template <typename OnSignal>
void DrainSignalPipe(int fd, OnSignal&& onSignal);
int ReadSignalPipe(int fd, uint8_t* signals, int capacity);

// What RescueTerminal writes and restores: set when the console takes the terminal.
void ArmTerminalRescue(int terminalFd, const termios& shellModes, std::string_view leaveSequence);
void DisarmTerminalRescue();
// Puts the terminal back as the shell had it; async-signal-safe, harmless when disarmed.
void RescueTerminal();

// Writes every byte unless the descriptor fails; async-signal-safe.
void WriteFully(int fd, const char* data, size_t length);

// In a freshly forked child: default actions and an empty signal mask before exec.
void ResetSignalsForChild();

template <typename OnSignal>
void DrainSignalPipe(int fd, OnSignal&& onSignal) {
  uint8_t signals[64];
  for (;;) {
    int count = ReadSignalPipe(fd, signals, sizeof signals);
    for (int i = 0; i < count; ++i) onSignal(static_cast<int>(signals[i]));
    if (count < static_cast<int>(sizeof signals)) return;
  }
}

}  // namespace korvelt
