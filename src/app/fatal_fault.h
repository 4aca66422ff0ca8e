// Reporting a fatal signal (a crash) as error #1 in the error file before the program ends.
#pragma once

namespace korvelt {

class Program;

// From now on a fatal signal writes " System error at <address> Error Code = <code> " as
// error #1 to KORVELT.ERF, prints the fatal-error notice, removes the run lock and ends
// the program with exit code 1. The terminal has been put back before this runs.
void InstallFatalFaultReport(Program& program);

// The run-time fault code for a fatal signal.
int FaultCodeOfSignal(int signal);

}  // namespace korvelt
