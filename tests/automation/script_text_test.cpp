// Line and argument preparation of script lines: stripping, the command table, /I, the
// substitution variables, screen rows, '#' and key tokens.
#include "automation/script_text.h"

#include <gtest/gtest.h>

#include "automation/key_tokens.h"
#include "core/settings.h"
#include "platform/key_codes.h"

namespace korvelt {
namespace {

class ScriptTextTest : public ::testing::Test {
 protected:
  ScriptTextTest() {
    ApplyDefaults(settings, "/home/bbs");
    settings.programPath = "/home/bbs/";
    settings.uploadPath = "/home/bbs/up/";
    settings.downloadPath = "/home/bbs/down/";
    variables = {
        "Jane Q Doe",         "se#cret",
        settings.uploadPath,  settings.downloadPath,
        settings.programPath, [](int row) { return row == 3 ? std::string("   Row three   ") : std::string(80, ' '); }};
  }
  std::string Prepared(const std::string& line, bool* ignoreCase = nullptr) {
    std::string stripped = StripEnclosing(line);
    bool ignore = false;
    PreparedText text = PrepareArgumentText(
        ArgumentOf(stripped), variables,
        [this](std::string_view t) {
          return ExpandKeyTokens(t, TokenContext{settings, quit});
        },
        ignore);
    if (ignoreCase) *ignoreCase = ignore;
    return text.Joined();
  }
  Settings settings;
  bool quit = false;
  ScriptVariables variables;
};

TEST_F(ScriptTextTest, StrippingAndTheCommandTable) {
  struct Case {
    const char* line;
    const char* stripped;
    ScriptCommand command;
  };
  const Case cases[] = {
      {"  \t RECEIVE \"ok\"\t ", "RECEIVE \"ok\"", ScriptCommand::kReceive},
      {"\"'(<[{`STOP`}]>)'\"", "STOP", ScriptCommand::kStop},
      {" \t ( \t[ HANGUP ]\t ) ", "HANGUP", ScriptCommand::kHangUp},
      {"recEIVEing text", "recEIVEing text", ScriptCommand::kReceive},
      {"IF ONSC(x)", "IF ONSC(x)", ScriptCommand::kIf},
      {"IFFY", "IFFY", ScriptCommand::kNone},
      {"MD newdir", "MD newdir", ScriptCommand::kMakeDirectory},
      {"ERASE x", "ERASE x", ScriptCommand::kDelete},
      {"; a comment", "; a comment", ScriptCommand::kNone},
      {":LABEL", ":LABEL", ScriptCommand::kNone},
      {"", "", ScriptCommand::kNone},
      {"\"unbalanced", "\"unbalanced", ScriptCommand::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripEnclosing(c.line), c.stripped) << c.line;
    EXPECT_EQ(CommandOf(StripEnclosing(c.line)), c.command) << c.line;
  }
  EXPECT_EQ(ArgumentOf("STOP"), "STOP");
  EXPECT_EQ(ArgumentOf("SEND  two words"), " two words");
}

TEST_F(ScriptTextTest, ArgumentPreparation) {
  const std::string f1(1, static_cast<char>(keys::F(1)));
  struct Case {
    std::string line;
    std::string argument;
  };
  const Case cases[] = {
      {"SEND Hello", "Hello"},
      {"SEND Hello#", "Hello\r"},
      {"SEND \"#\"", "\r"},
      {"SEND \"[F1]\"", "F1"},  // quotes and brackets both stripped as pairs
      {"SEND \"[F1]#\"", f1 + "\r"},
      {"SEND a#b#", "a\rb\r"},
      {"SEND \" \"", ""},  // the blank goes with the final trim of the stripping
      {"SEND \"  padded  \"", "padded"},
      {"SEND ^Mx", "\rx"},
      {"SEND *NAME#", "Jane Q Doe\r"},
      {"SEND *first and *LAST", "Jane and Doe"},
      {"SEND *PASSWORD#", "se#cret\r"},  // a '#' of the password stays what it is
      {"DOWNLOAD *DOWNLOADPATH", "/home/bbs/down/"},
      {"UPLOAD *UPLOADPATHx.zip", "/home/bbs/up/x.zip"},
      {"COPY *PROGRAMPATH/a b", "/home/bbs/a b"},
      {"SEND *SCREENLINE[3]", "Row three"},
      {"SEND <*SCREENLINE[ 3 ]>", "Row three"},
      {"SEND [*SCREENLINE[0]]", ""},
      {"SEND x*SCREENLINE[25]y", "xy"},
      {"SEND x*SCREENLINE[x]y", "xy"},
      {"SEND x*SCREENLINE[3", "x*SCREENLINE[3"},
      {"SEND " + std::string("a\0b", 3), "ab"},
      {"STOP", "STOP"},
      {"SEND " + std::string(300, 'z'), std::string(kScriptLineLength, 'z')},
  };
  for (const Case& c : cases) EXPECT_EQ(Prepared(c.line), c.argument) << c.line;

  bool ignoreCase = false;
  EXPECT_EQ(Prepared("RECEIVE /I \"welcome\"", &ignoreCase), "welcome");
  EXPECT_TRUE(ignoreCase);
  EXPECT_EQ(Prepared("RECEIVE /Ix", &ignoreCase), "/Ix");
  EXPECT_FALSE(ignoreCase);
}

TEST_F(ScriptTextTest, RemoteTextNeverBecomesTokensOrCommands) {
  variables.screenRow = [](int) { return std::string("[@touch x] [ALT-D] ^M # \xFF*NAME"); };
  bool ignore = false;
  auto expand = [this](std::string_view t) { return ExpandKeyTokens(t, TokenContext{settings, quit}); };
  PreparedText text = PrepareArgumentText("*SCREENLINE[1]#", variables, expand, ignore);
  EXPECT_EQ(text.Joined(), "[@touch x] [ALT-D] ^M # *NAME\r");
  EXPECT_EQ(text.ForKeys(expand), "[@touch x] [ALT-D] ^M # *NAME\r");
  variables.screenRow = [](int) {
    return std::string(
        "\xA0\x1B\x0D"
        "ok");
  };  // ALT-D's code, ESC, Enter
  EXPECT_EQ(PrepareArgumentText("*SCREENLINE[1]", variables, expand, ignore).ForKeys(expand), "ok");
}

TEST(ScriptNumbers, WholeNumbersOnly) {
  EXPECT_EQ(WholeNumber("42"), 42);
  EXPECT_EQ(WholeNumber("-5"), -5);
  EXPECT_EQ(WholeNumber("+7"), 7);
  for (const char* text : {"", "-", "4 2", "12a", " 1", "1234567890123"}) EXPECT_FALSE(WholeNumber(text)) << text;
}

}  // namespace
}  // namespace korvelt
