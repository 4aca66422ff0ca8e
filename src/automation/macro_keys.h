// The program's key input: the key reader, the macro set, and the start-up keys
// (KEYS= and MACRO=) that meet there.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "automation/key_reader.h"
#include "automation/key_tokens.h"
#include "automation/macro_file.h"
#include "core/settings.h"

namespace korvelt {

class MacroKeys {
 public:
  // currentPassword gives the password of the entry being called ("" when none).
  MacroKeys(Platform& platform, const Settings& settings, ErrorReporter report,
            std::function<std::string()> currentPassword);
  MacroKeys(const MacroKeys&) = delete;
  MacroKeys& operator=(const MacroKeys&) = delete;

  KeyReader& Reader() { return reader_; }
  MacroSet& Macros() { return macros_; }
  const ErrorReporter& Report() const { return report_; }
  // Expansion that reads the settings and sets the reader's quit request.
  TokenContext Tokens() { return TokenContext{settings_, reader_.QuitRequested()}; }

  std::string ExpandKeyTokens(std::string_view text);
  std::string ExpandMacro(int number);

  // KEYS=text: the text, expanded, becomes the pending keys.
  void ApplyKeysSwitch(std::string_view text);
  // Start-up: reads KORVELT.MAC from programPath; a start macro 1..20 then replaces the
  // pending keys (any other number starts nothing).
  void LoadMacrosAtStart(const std::string& programPath, int startMacro);

 private:
  const Settings& settings_;
  ErrorReporter report_;
  std::function<std::string()> currentPassword_;
  KeyReader reader_;
  MacroSet macros_;
};

}  // namespace korvelt
