// The command-line switches and what they ask of start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvelt {

struct StartOptions {
  bool diagnosticDump = false;
  bool noModemCheck = false;
  bool carrierCheck = true;
  bool autoDialMode = false;
  uint8_t startMacro = 0;  // 0: none
};

// What the switches ask for, in the order given; start-up carries it out.
struct CommandLine {
  StartOptions options;
  std::optional<std::string> keys;           // KEYS=: the keystrokes before token expansion
  std::optional<std::string> directoryFile;  // DIR=: the directory file name
  std::optional<std::string> autoDialFile;   // AUTO: the control file name, without the program path
  std::vector<std::string> fileLists;        // FILE=: each file list to load, in order
  std::optional<std::string> script;         // SCRIPT=: a script to run in terminal mode
  // IMPORT=LIST[,NAME] and EXPORT=LIST[,NAME]: a BBS list into (out of) the directory
  // NAME (.PHN added), the current one when no NAME is given.
  struct ListFile {
    std::string list;
    std::optional<std::string> directory;
    bool operator==(const ListFile&) const = default;
  };
  std::vector<ListFile> imports, exports;
};

// The switch of one parameter: leading "-" then "/" removed, the first four characters
// upper-cased.
std::string SwitchKey(const std::string& parameter);

// V anywhere: the version text to print instead of starting.
bool AsksForVersion(const std::vector<std::string>& parameters);
// ? or HELP as the only parameter.
bool AsksForHelp(const std::vector<std::string>& parameters);

CommandLine ParseCommandLine(const std::vector<std::string>& parameters);

// The options every Linux program answers, written exactly so (case matters) and found
// anywhere among the parameters; the first one given wins.
enum class StandardOption { kNone, kHelp, kVersion };
StandardOption AsksForStandardOption(const std::vector<std::string>& parameters);

std::string VersionText();
std::string SwitchHelpText();
// What --version and --help print.
std::string StandardVersionText();
std::string UsageText();

}  // namespace korvelt
