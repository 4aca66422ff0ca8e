// The command-line switches, as a table of parameters and what they set.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace korvelt {
namespace {

TEST(CommandLine, DashesAndSlashesBeforeTheSwitch) {
  for (std::string p : {"/diag", "-DIAG", "--/DIAG", "DIAGNOSE"})
    EXPECT_TRUE(ParseCommandLine({p}).options.diagnosticDump) << p;
  EXPECT_FALSE(ParseCommandLine({"/-DIAG"}).options.diagnosticDump);
}

TEST(CommandLine, SwitchesAndTheirValues) {
  CommandLine line =
      ParseCommandLine({"NOCHECKING", "nocarriercheck", "DIR=WORK", "AUTO=FRIDAY", "FAST", "FIRST", "BOGUS"});
  EXPECT_TRUE(line.options.noModemCheck);
  EXPECT_FALSE(line.options.carrierCheck);
  EXPECT_EQ(line.directoryFile, "WORK.PHN");
  EXPECT_TRUE(line.options.autoDialMode);
  EXPECT_EQ(line.autoDialFile, "FRIDAY.AUT");
  EXPECT_EQ(ParseCommandLine({"AUTO"}).autoDialFile, "KORVELT.AUT");
  EXPECT_EQ(ParseCommandLine({"DIR=my.dir"}).directoryFile, "my.dir");
  CommandLine lists = ParseCommandLine({"IMPORT=syncterm.lst,BBS", "/import=a.lst", "IMPORT", "EXPORT=out.lst,my.dir"});
  EXPECT_EQ(lists.imports, (std::vector<CommandLine::ListFile>{{"syncterm.lst", "BBS.PHN"}, {"a.lst", std::nullopt}}));
  EXPECT_EQ(lists.exports, (std::vector<CommandLine::ListFile>{{"out.lst", "my.dir"}}));
  EXPECT_FALSE(ParseCommandLine({"DIR"}).directoryFile.has_value());
  EXPECT_EQ(ParseCommandLine({"DIR=" + std::string(100, 'A')}).directoryFile->size(), 83u);
}

TEST(CommandLine, KeysIsMatchedOnFourCharacters) {
  EXPECT_EQ(ParseCommandLine({"KEYSTROKES=abc"}).keys, "abc");
  EXPECT_EQ(ParseCommandLine({"KEYS=ATZ#"}).keys, "ATZ#");
}

TEST(CommandLine, ScriptNamesTheScriptToRunAtStart) {
  EXPECT_EQ(ParseCommandLine({"-SCRIPT=logon.lua"}).script, "logon.lua");
  EXPECT_EQ(ParseCommandLine({"scri=DIAL"}).script, "DIAL");
  EXPECT_FALSE(ParseCommandLine({"SCRIPT"}).script.has_value()) << "a switch without a name runs nothing";
}

TEST(CommandLine, MacroNumbersOutsideOneToTwentyStartNothing) {
  struct Case {
    const char* parameter;
    int macro;
  } cases[] = {{"MACRO=1", 1}, {"MACRO=20", 20}, {"MACRO=0", 0}, {"MACRO=21", 0}, {"MACRO=X", 0}, {"MACRO", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseCommandLine({c.parameter}).options.startMacro, c.macro) << c.parameter;
}

TEST(CommandLine, HelpOnlyAlone) {
  EXPECT_TRUE(AsksForHelp({"?"}));
  EXPECT_TRUE(AsksForHelp({"/help"}));
  EXPECT_FALSE(AsksForHelp({"?", "DIAG"}));
  EXPECT_TRUE(AsksForVersion({"DIAG", "-v"}));
  EXPECT_FALSE(AsksForVersion({"VERSION"}));
}

TEST(CommandLine, StandardOptionsAnywhereFirstOneWins) {
  struct Case {
    std::vector<std::string> parameters;
    StandardOption option;
  } cases[] = {
      {{"--help"}, StandardOption::kHelp},
      {{"DIAG", "-h"}, StandardOption::kHelp},
      {{"--version", "--help"}, StandardOption::kVersion},
      {{"DIR=WORK", "--help", "--version"}, StandardOption::kHelp},
      {{"--HELP"}, StandardOption::kNone},  // a DOS-style switch: HELP
      {{"--versions"}, StandardOption::kNone},
      {{"-H"}, StandardOption::kNone},
      {{}, StandardOption::kNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AsksForStandardOption(c.parameters), c.option) << testing::PrintToString(c.parameters);
}

}  // namespace
}  // namespace korvelt
