// Finding and running child programs: the command processor, PATH search, RunProgram.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error_reporter.h"
#include "platform/platform.h"

namespace korvelt {

// COMSPEC when set, else SHELL, else /bin/sh.
std::string CommandProcessor(const Environment& environment);

// Finds a program as named (a path, or a file in the current directory), then in the
// directories of PATH unless the name holds a '/'. Only executable regular files count.
// An empty name stands for the command processor. On success name becomes the path to
// run and the result is true.
bool FindProgram(std::string& name, const Environment& environment);

// Runs argv with the whole screen handed to the child and the window kept. argv[0] is
// run as given (already found). The result is the child's exit code (0..255); a child
// that could not be started reports #31 naming argv[0] and gives 0.
int RunProgramArguments(Platform& platform, const ErrorReporter& report, const std::vector<std::string>& argv);

// Runs program (found with FindProgram; empty: an interactive command processor) with its
// parameters split at blanks. A program that cannot be found reports #31 with its name.
int RunProgram(Platform& platform, const ErrorReporter& report, std::string_view program, std::string_view parameters);

// Runs a command line typed in key text: its first word is the program, the rest the
// parameters. A program found as named or on PATH runs directly; anything else goes to
// the command processor as `shell -c command`. The screen is saved and restored around it.
int RunCommandLine(Platform& platform, const ErrorReporter& report, std::string_view commandLine);

// The interactive shell of the main menu and of terminal mode: the prompt (PROMPT and PS1)
// says KORVELT waits, and whether a call is on line, until the user leaves the shell; the
// screen is put back afterwards.
void DosShell(Platform& platform, bool carrierOn);

// The words of a text separated by blanks.
std::vector<std::string> SplitWords(std::string_view text);

}  // namespace korvelt
