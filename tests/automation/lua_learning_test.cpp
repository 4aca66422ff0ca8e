// Learning mode's Lua writer: each learned .SPT line as its Lua statement, lines that
// come in pieces, and the script it writes compiling and logging on again.
#include "automation/lua_learning.h"

#include <gtest/gtest.h>

#include "automation/script_fixture.h"

namespace korvelt {
namespace {

TEST(LuaLearning, EachLearnedLineBecomesItsLuaStatement) {
  const struct {
    const char* spt;
    const char* lua;
  } cases[] = {
      {"RECEIVE \"Password:\"", "expect(\"Password:\")"},
      {"SEND \"*PASSWORD#\"", "korvelt.send(entry.password .. \"\\r\")"},
      {"SEND \"Hi *FIRST *LAST\"", "korvelt.send(\"Hi \" .. first .. \" \" .. last)"},
      {"SEND \"say \"no\" \\ now#\"", "korvelt.send(\"say \\\"no\\\" \\\\ now\\r\")"},
      {"SEND \"\"", "korvelt.send(\"\")"},
      {"DOWNLOAD", "korvelt.download()"},
      {"DOWNLOAD \"NEWS.ZIP\"", "korvelt.download(\"NEWS.ZIP\")"},
      {"UPLOAD \"MAIL.PKT\"", "korvelt.upload(\"MAIL.PKT\")"},
      {"CAPTURE ON /home/jane/NEWS.CAP", "korvelt.capture(true, \"/home/jane/NEWS.CAP\")"},
      {"CAPTURE OFF", "korvelt.capture(false)"},
      {"DELETE \"MAIL.PKT\"", "-- DELETE \"MAIL.PKT\""},
      {"", ""},
  };
  for (const auto& c : cases) {
    LuaLearningWriter writer;
    EXPECT_EQ(writer.Translate(std::string(c.spt) + "\r\n"), std::string(c.lua) + "\r\n") << c.spt;
  }
}

TEST(LuaLearning, AWaitGoesToTheNextPromptAndPiecesMakeALine) {
  LuaLearningWriter writer;
  EXPECT_EQ(writer.Translate("WAIT 45\r\n").substr(0, 3), "-- ");
  EXPECT_EQ(writer.Translate("SEND \""), "") << "half a line waits for its end";
  EXPECT_EQ(writer.Translate("G#\"\r\nRECEIVE \"Command?\"\r\n"),
            "korvelt.send(\"G\\r\")\r\nexpect(\"Command?\", 45)\r\n");
  EXPECT_EQ(writer.Translate("RECEIVE \"More\"\r\n"), "expect(\"More\")\r\n") << "the time-out was for one prompt";
}

class LearnedLuaTest : public testing::ScriptFixture {};

// The script learning writes runs: it waits for the prompt, answers with the password,
// and when a prompt does not come the smart responder answers it.
TEST_F(LearnedLuaTest, TheLearnedScriptCompilesAndLogsOnAgain) {
  LuaLearningWriter writer;
  std::string lua = writer.Translate(
      ";Script file for Night Owl\r\n\r\nRECEIVE \"Password:\"\r\nSEND \"*PASSWORD#\"\r\n\r\n"
      "RECEIVE \"More\"\r\nSEND \"#\"\r\n");
  LuaScript script(Services(), {});
  script.SetCall(&call);
  ASSERT_TRUE(script.Start(WriteScript("OWL.LUA", lua))) << lua << Errors();
  script.FeedReceived("Password: ");
  script.Step();
  EXPECT_EQ(call.sent, "se#cret\r");
  platform.screen.WriteText(1, 5, "Continue (Y/n)?", 7);
  platform.screen.SetCursor(16, 5);
  platform.clock.Advance(20 * 1000);
  script.Step();
  EXPECT_EQ(call.sent, "se#cret\rN\r") << "the smart responder's guess";
  script.FeedReceived("More");
  script.Step();
  EXPECT_EQ(call.sent, "se#cret\rN\r\r");
  EXPECT_FALSE(script.Running());
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace korvelt
