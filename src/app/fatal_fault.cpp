// Reporting a fatal signal (a crash) as error #1 in the error file before the program ends.
//
// This runs inside a signal handler after a crash, so it keeps its work short: one line
// appended to the error file, the notice on standard output, the run lock removed, and
// _exit. The platform ends a handler that hangs (a heap broken by the crash) after a few
// seconds, so the program always ends.
#include "app/fatal_fault.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "app/program.h"
#include "platform/files.h"
#include "platform/process_signals.h"

namespace korvelt {

int FaultCodeOfSignal(int signal) {
  switch (signal) {
    case SIGFPE: return kFaultDivision;
    case SIGABRT: return kFaultUnhandled;
    default: return kFaultProtection;
  }
}

void InstallFatalFaultReport(Program& program) {
  SetFatalFaultHandler([&program](int signal, uintptr_t address) {
    char location[32];
    std::snprintf(location, sizeof location, "%012lX", static_cast<unsigned long>(address));
    std::string message = ComposeErrorMessage(ErrorNumber::kFatal, FaultText(location, FaultCodeOfSignal(signal)));
    static_cast<void>(
        AppendToFile(program.ErrorFile(), ErrorFileLine(program.GetPlatform().GetClock().Now(), message)));
    static const char kNotice[] =
        "A fatal error occurred within KORVELT. Please consult KORVELT.ERF and\n"
        "documentation for details.\n\n";
    WriteFully(1, kNotice, sizeof kNotice - 1);
    program.ReleaseRunLock();
    _exit(1);
  });
}

}  // namespace korvelt
