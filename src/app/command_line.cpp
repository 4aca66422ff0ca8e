// The command-line switches and what they ask of start-up.
#include "app/command_line.h"

#include "platform/text.h"

#include <cctype>

namespace korvelt {

namespace {

constexpr const char* kVersion = "2.00";

std::string Argument(const std::string& parameter) {
  size_t start = 0;
  while (start < parameter.size() && parameter[start] == '-') ++start;
  while (start < parameter.size() && parameter[start] == '/') ++start;
  return parameter.substr(start);
}

std::string ValueOf(const std::string& argument) {
  size_t equals = argument.find('=');
  return equals == std::string::npos ? argument : argument.substr(equals + 1);
}

std::string NameWithExtension(std::string name, const char* extension) {
  if (name.size() > 79) name.resize(79);
  if (name.find('.') == std::string::npos) name += extension;
  return name;
}

CommandLine::ListFile ListFileOf(const std::string& value) {
  size_t comma = value.find(',');
  CommandLine::ListFile file{value.substr(0, comma), std::nullopt};
  if (comma != std::string::npos && comma + 1 < value.size())
    file.directory = NameWithExtension(value.substr(comma + 1), ".PHN");
  return file;
}

uint8_t MacroNumber(const std::string& value) {
  if (value.empty() || value.size() > 2) return 0;
  for (char c : value)
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  int n = std::stoi(value);
  return (n >= 1 && n <= 20) ? static_cast<uint8_t>(n) : 0;
}

}  // namespace

std::string SwitchKey(const std::string& parameter) {
  std::string key = Argument(parameter).substr(0, 4);
  key = UpperCased(key);
  return key;
}

bool AsksForVersion(const std::vector<std::string>& parameters) {
  for (const auto& p : parameters)
    if (SwitchKey(p) == "V") return true;
  return false;
}

bool AsksForHelp(const std::vector<std::string>& parameters) {
  if (parameters.size() != 1) return false;
  std::string key = SwitchKey(parameters[0]);
  return key == "?" || key == "HELP";
}

CommandLine ParseCommandLine(const std::vector<std::string>& parameters) {
  CommandLine line;
  for (const auto& parameter : parameters) {
    std::string argument = Argument(parameter);
    std::string key = SwitchKey(parameter);
    std::string value = ValueOf(argument);
    if (key == "DIAG") {
      line.options.diagnosticDump = true;
    } else if (key == "NOCH") {
      line.options.noModemCheck = true;
    } else if (key == "NOCA") {
      line.options.carrierCheck = false;
    } else if (key == "AUTO") {
      line.options.autoDialMode = true;
      line.autoDialFile = NameWithExtension(argument.find('=') != std::string::npos ? value : "KORVELT.AUT", ".AUT");
    } else if (key == "DIR=") {
      line.directoryFile = NameWithExtension(value, ".PHN");
    } else if (key == "MACR") {
      line.options.startMacro = MacroNumber(value);
    } else if (key == "KEYS") {
      line.keys = value;
    } else if (key == "FILE") {
      line.fileLists.push_back(value);
    } else if (key == "SCRI" && argument.find('=') != std::string::npos) {
      line.script = value;
    } else if (key == "IMPO" && argument.find('=') != std::string::npos && !value.empty()) {
      line.imports.push_back(ListFileOf(value));
    } else if (key == "EXPO" && argument.find('=') != std::string::npos && !value.empty()) {
      line.exports.push_back(ListFileOf(value));
    }
    // FAST and FIRST are accepted and do nothing; V and HELP are handled before start-up;
    // anything else is ignored.
  }
  return line;
}

StandardOption AsksForStandardOption(const std::vector<std::string>& parameters) {
  for (const auto& p : parameters) {
    if (p == "--help" || p == "-h") return StandardOption::kHelp;
    if (p == "--version") return StandardOption::kVersion;
  }
  return StandardOption::kNone;
}

std::string VersionText() {
  return std::string("\nKORVELT version ") + kVersion + "\nInternal revision number - #1 : 1st July 1993\n";
}

std::string StandardVersionText() { return std::string("korvelt ") + kVersion + "\n"; }

std::string UsageText() {
  return "Usage: korvelt [SWITCH]...\n"
         "A full-screen communications program for bulletin-board systems: dialling\n"
         "directory, Hayes dialler, ANSI, Avatar and VT52 terminal, recorders, scripts,\n"
         "macros, auto dialler, XMODEM, YMODEM, ZMODEM and IEMSI.\n"
         "\n"
         "Switches may be written in either case, with a leading - or /; only their first\n"
         "four letters count, and unknown ones are ignored.\n"
         "  AUTO[=NAME]     run the auto dialler with KORVELT.AUT (or NAME.AUT)\n"
         "  DIR=NAME        start with the dialling directory NAME (.PHN added)\n"
         "  FILE=NAME       read the file list from NAME\n"
         "  IMPORT=LIST[,NAME]  add the boards of the BBS list LIST to the directory NAME\n"
         "                  (.PHN added; the current one without NAME) and show what was taken\n"
         "  EXPORT=LIST[,NAME]  write the directory NAME as the BBS list LIST\n"
         "  MACRO=N         type macro N (1..20) at start\n"
         "  KEYS=KEYS       type these keys at start (# is Enter, [F1] a key token)\n"
         "  SCRIPT=NAME     run the script NAME (.SPT or .LUA) in terminal mode at start\n"
         "  NOCHECKING      do not check for the modem before using the port\n"
         "  NOCARRIERCHECK  do not warn about a carrier present at start\n"
         "  DIAG            append a diagnostic report to KORVELT.DIA at the end\n"
         "  FAST, FIRST     accepted, no effect\n"
         "  V               print the version text and exit\n"
         "  HELP, ?         (alone) list the switches and exit\n"
         "  -h, --help      print this help and exit\n"
         "      --version   print the version number and exit\n"
         "\n"
         "Environment: KORVELT (the directory of KORVELT.CFG), KORVELT_COM1..KORVELT_COM4\n"
         "(the line behind each port), KORVELT_PRINTER, COMSPEC, SHELL, ESCDELAY.\n"
         "\n"
         "Exit status: 0 normal end, 1 a fatal error or a declined second copy,\n"
         "99 stopped after a failed configuration backup.\n"
         "\n"
         "The manual: man korvelt\n";
}

std::string SwitchHelpText() {
  return std::string("                              KORVELT version ") + kVersion +
         "\n"
         "\n"
         "  VALID PROGRAM SWITCHES :\n"
         "\n"
         "  AUTO (=FileName)  - Invoke auto dialling facility. This defaults to using\n"
         "                      KORVELT.AUT but another file name can be specified.\n"
         "  DIR (=FileName)   - Cause KORVELT to start up using an alternative dialling\n"
         "                      directory to the default KORVELT.PHN.\n"
         "  FILE (=FileName)  - Reads the KORVELT internal file list from the specified \n"
         "                      file.\n"
         "  MACRO=Macro No.   - Specified the macro that will start up KORVELT.\n"
         "  NOCHECKING        - Disables checking for presence of modem on port prior to\n"
         "                      its use.\n"
         "  NOCARRIERCHECK    - Prevents KORVELT from checking to see if there is a\n"
         "                      carrier signal present on the selected serial port\n"
         "                      starting up.\n"
         "  KEYS=(Keystrokes) - Use the defined keystrokes as your start up macro.\n"
         "  HELP or ?         - This help screen\n"
         "\n";
}

}  // namespace korvelt
