// The macro editor of the main menu and the summary of macros shown in terminal mode.
#pragma once

#include <string>

#include "automation/macro_file.h"
#include "core/error_reporter.h"
#include "toolkit/ui.h"

namespace korvelt {

// Edits a copy of the macros; F10 (or Y to the ESC question) makes the copy the macros and
// rewrites programPath's KORVELT.MAC. Returns true when the macros were accepted.
bool EditMacros(Ui& ui, MacroSet& macros, const std::string& programPath, const ErrorReporter& report);

// A help window with one line per macro: its key and the start of its text.
void ShowMacroSummary(Ui& ui, const MacroSet& macros);

}  // namespace korvelt
