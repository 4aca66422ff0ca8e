// Learning mode on the fake platform: the lines a call made by hand becomes, variables
// put back, prompts without their digits, WAIT after a silence, SEND lines ended by a new
// row, transfers, captures and the end.
#include "automation/script_learning.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fake_platform.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

class LearningTest : public ::testing::Test {
 protected:
  LearningTest()
      : ui(platform, keys, settings.colours, [] { return true; }),
        learning(LearningServices{platform, ui, settings,
                                  [this](ErrorNumber number, std::string_view text) {
                                    errors.push_back(std::to_string(NumberOf(number)) + " " + std::string(text));
                                  },
                                  password, [this](std::string_view text) { log.emplace_back(text); }}) {
    ApplyDefaults(settings, directory.Path());
    settings.userName = "Jane Doe";
    settings.scriptTimeout = 20;
    settings.downloadPath = directory.Path() + "down/";
    platform.clock.SetDateTime(2026, 12, 21, 12, 0, 0);
    path = directory.File("LEARNED.SPT");
  }
  // The screen as the board left it: the prompt on row 5, the cursor after it.
  void Prompt(const std::string& text, int row = 5) {
    platform.screen.WriteText(1, row, text, 7);
    platform.screen.SetCursor(static_cast<int>(text.size()) + 1, row);
  }
  // Keys typed at the prompt, each through a keyboard check as the session does.
  void Type(const std::string& typed) {
    for (char c : typed) {
      learning.LearnKeyCheck(true);
      learning.LearnKey(static_cast<unsigned char>(c), true);
    }
  }
  std::string Learned() {
    learning.StopLearning(false);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::TempDirectory directory;
  FakePlatform platform;
  Settings settings;
  DirectKeySource keys{platform};
  Ui ui;
  std::string password = "sesame";
  std::vector<std::string> errors, log;
  ScriptLearning learning;
  std::string path;
};

TEST_F(LearningTest, ANameTypedAtItsPromptIsPutBackAsAVariable) {
  ASSERT_TRUE(learning.StartLearning(path, "LEARNED", "Sunset BBS"));
  EXPECT_TRUE(learning.Learning());
  Prompt("What is your name? ");
  Type("jane doe\r");
  Prompt("Password: ", 6);
  Type("sesame\r");
  EXPECT_EQ(Learned(),
            ";Script file for Sunset BBS\r\n\r\n"
            "RECEIVE \"What is your name?\"\r\nSEND \"*NAME#\"\r\n\r\n"
            "RECEIVE \"Password:\"\r\nSEND \"*PASSWORD#\"\r\n\r\n");
  EXPECT_EQ(log, std::vector<std::string>{" Script file : LEARNED.SPT closed by KORVELT."});
}

TEST_F(LearningTest, VariablesOfFirstAndLastNamesAreNotSearchedAgain) {
  settings.userName = "Am Name";
  learning.StartLearning(path, "LEARNED", "x");
  Prompt("Who? ");
  Type("Am and Name and Am Name\r");
  EXPECT_NE(Learned().find("SEND \"*FIRST and *LAST and *NAME#\""), std::string::npos);
}

TEST_F(LearningTest, PromptsLoseTheirDigits) {
  struct Case {
    const char* screen;
    const char* prompt;
  };
  const Case cases[] = {
      {"(45 min left) Command? ", "min left) Command?"},
      {"Time left 12:30 - Main menu (1-9)? ", "- Main menu ("},
      {"1234", " "},
      {"abc 1 abd", "abc"},
  };
  for (const Case& c : cases) {
    platform.screen.Clear();
    learning.StartLearning(path, "LEARNED", "x");
    Prompt(c.screen);
    Type("x\r");
    std::string text = Learned();
    EXPECT_NE(text.find("RECEIVE \"" + std::string(c.prompt) + "\"\r\n"), std::string::npos) << c.screen << "\n"
                                                                                             << text;
  }
  EXPECT_EQ(LongestDigitFreeStretch(std::string(100, 'a') + "1"), std::string(80, 'a'));
}

TEST_F(LearningTest, PromptFromTheRowsAboveWhenTheCursorRowIsEmpty) {
  learning.StartLearning(path, "LEARNED", "x");
  platform.screen.WriteText(1, 3, "Choose one:", 7);
  platform.screen.WriteText(1, 4, "x", 7);  // too short
  platform.screen.SetCursor(1, 6);
  Type("q\r");
  EXPECT_NE(Learned().find("RECEIVE \"Choose one:\""), std::string::npos);
}

TEST_F(LearningTest, ASilenceBecomesAWait) {
  learning.StartLearning(path, "LEARNED", "x");
  Prompt("Ready? ");
  platform.clock.Advance(60 * 1000);
  Type("y\r");
  EXPECT_NE(Learned().find("\r\n\r\nWAIT 65\r\nRECEIVE \"Ready?\"\r\n"), std::string::npos);
}

TEST_F(LearningTest, ANewRowFromTheBoardEndsTheSendWithoutAReturn) {
  learning.StartLearning(path, "LEARNED", "x");
  Prompt("Command? ");
  learning.LearnKeyCheck(false);  // the first pass
  Type("b");
  learning.LearnKeyCheck(false);  // the board has not answered yet
  platform.screen.SetCursor(1, 6);
  learning.LearnKeyCheck(false);
  Prompt("More? ", 24);
  Type("y");
  learning.Received("\r\n");  // the answer scrolled the last row
  learning.LearnKeyCheck(false);
  std::string text = Learned();
  EXPECT_NE(text.find("RECEIVE \"Command?\"\r\nSEND \"b\"\r\n\r\nRECEIVE \"More?\"\r\nSEND \"y\"\r\n\r\n"),
            std::string::npos)
      << text;
}

TEST_F(LearningTest, TransfersCapturesAndDeletes) {
  learning.StartLearning(path, "LEARNED", "x");
  learning.LearnCapture(true, "/logs/BBS.CAP");
  learning.Received("  \xFF\xFF Begin your ZMODEM download 12 now\r  ");
  learning.LearnTransfer(false, settings.downloadPath + "NEWS.ZIP");
  Type("u");
  learning.Received("Upload 3");
  learning.LearnTransfer(true, "/elsewhere/mail.zip");
  Type("d");
  learning.LearnTransfer(false, "");
  learning.LearnDelete("/elsewhere/mail.zip");
  learning.LearnCapture(false, "/logs/BBS.CAP");
  EXPECT_EQ(Learned().substr(std::string(";Script file for x\r\n\r\n").size()),
            "CAPTURE ON /logs/BBS.CAP\r\n\r\n"
            "RECEIVE \"Begin your ZMODEM download\"\r\nDOWNLOAD \"NEWS.ZIP\"\r\n\r\n"
            "RECEIVE \" \"\r\nSEND \"u\"\r\n\r\nRECEIVE \"Upload\"\r\nUPLOAD \"/ELSEWHERE/MAIL.ZIP\"\r\n\r\n"
            "RECEIVE \" \"\r\nSEND \"d\"\r\n\r\nDOWNLOAD\r\n\r\n"
            "DELETE \"/ELSEWHERE/MAIL.ZIP\"\r\n"
            "CAPTURE OFF\r\n\r\n");
}

// A transfer's RECEIVE line is the last line the board sent after the last key it was
// sent, without a ZMODEM sender's start: the replay meets it after its own SEND.
TEST_F(LearningTest, ATransfersPromptIsWhatCameLastBeforeIt) {
  struct Case {
    std::string beforeKey, afterKey, prompt;
  };
  const Case cases[] = {
      {"File name? ",
       "\r\nSending SMALL.BIN by ZMODEM. Start your ZMODEM download now.\r\nrz\r**\x18"
       "B00000000000000\r\x8a\x11",
       "RECEIVE \"ZMODEM. Start your ZMODEM download now.\"\r\n"},
      {"Welcome\r\nFile name? ", "SMALL.BIN\r\nBegin the download\r\n\r\n", "RECEIVE \"Begin the download\"\r\n"},
      {"Old text the replay has matched already\r\n", "", ""},
      {"", std::string(300, 'x') + "\r\nReady (12 s)", "RECEIVE \"Ready (\"\r\n"},
  };
  for (const Case& c : cases) {
    learning.StartLearning(path, "LEARNED", "x");
    learning.Received(c.beforeKey);
    Prompt("File name? ");
    Type("SMALL.BIN\r");
    learning.Received(c.afterKey);
    learning.LearnTransfer(false, settings.downloadPath + "SMALL.BIN");
    std::string text = Learned();
    EXPECT_NE(text.find("SEND \"SMALL.BIN#\"\r\n\r\n" + c.prompt + "DOWNLOAD \"SMALL.BIN\"\r\n"), std::string::npos)
        << c.afterKey << "\n"
        << text;
  }
}

// Backspace and DEL take back what they erased: the learned line is what the board got,
// so a corrected password is still recognised as the password.
TEST_F(LearningTest, CorrectionsAreLearnedAsTheBoardReceivedThem) {
  learning.StartLearning(path, "LEARNED", "x");
  Prompt("What is your name? ");
  Type("Jabe\b\bne Doe\r");
  Prompt("Password: ", 6);
  Type(
      "sesx\x7f"
      "ame\r");
  Prompt("Command? ", 7);
  Type("\b\bg\r");
  std::string text = Learned();
  EXPECT_NE(text.find("SEND \"*NAME#\"\r\n\r\nRECEIVE \"Password:\"\r\nSEND \"*PASSWORD#\"\r\n\r\n"
                      "RECEIVE \"Command?\"\r\nSEND \"g#\""),
            std::string::npos)
      << text;
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
      << "a password typed for an entry without one may be in it";
}

TEST_F(LearningTest, StoppedByTheUserAndFilesThatCannotBeCreated) {
  learning.StartLearning(path, "LEARNED", "x");
  learning.StopLearning(true);
  EXPECT_FALSE(learning.Learning());
  EXPECT_EQ(log, std::vector<std::string>{" Script file : LEARNED.SPT closed."});
  EXPECT_FALSE(learning.StartLearning(directory.File("no/such/dir/X.SPT"), "X", "x"));
  EXPECT_EQ(errors, std::vector<std::string>{"19 X.SPT"});
}

}  // namespace
}  // namespace korvelt
