// The program's key input: the key reader, the macro set, and the start-up keys
// (KEYS= and MACRO=) that meet there.
#include "automation/macro_keys.h"

namespace korvelt {

MacroKeys::MacroKeys(Platform& platform, const Settings& settings, ErrorReporter report,
                     std::function<std::string()> currentPassword)
    : settings_(settings),
      report_(std::move(report)),
      currentPassword_(std::move(currentPassword)),
      reader_(platform, report_) {
  reader_.SetMacroExpander([this](int number) { return ExpandMacro(number); });
}

std::string MacroKeys::ExpandKeyTokens(std::string_view text) { return korvelt::ExpandKeyTokens(text, Tokens()); }

std::string MacroKeys::ExpandMacro(int number) {
  return korvelt::ExpandMacro(macros_, number, Tokens(), currentPassword_ ? currentPassword_() : std::string());
}

// The command processor here never reserves the caret, so the text is taken as it stands.
void MacroKeys::ApplyKeysSwitch(std::string_view text) { reader_.SetPendingKeys(ExpandKeyTokens(text)); }

void MacroKeys::LoadMacrosAtStart(const std::string& programPath, int startMacro) {
  macros_ = LoadMacros(programPath, report_);
  if (startMacro >= 1 && startMacro <= MacroSet::kCount) reader_.SetPendingKeys(ExpandMacro(startMacro));
}

}  // namespace korvelt
