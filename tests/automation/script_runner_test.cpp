// The script interpreter on the fake platform in virtual time: commands, conditions,
// RECEIVE timing across midnight and the smart guess, loops, jumps, searches spread over
// steps, the numbered errors, and scripts that are garbage.
#include "automation/script_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "automation/script_fixture.h"
#include "platform/files.h"
#include "platform/key_codes.h"

namespace korvelt {
namespace {

using testing::ScriptFixture;

class ScriptRunnerTest : public ScriptFixture {};

TEST_F(ScriptRunnerTest, SendsAndReceivesOneLinePerStep) {
  runner.StartScript(WriteScript("LOGON.SPT", "; log on\r\nRECEIVE name?\r\nSEND *NAME#\r\nSEND \"[F1]\"\r\n"));
  EXPECT_TRUE(runner.Running());
  EXPECT_EQ(runner.LineNumber(), 1u) << "the first line is read at the start";
  Steps(5);
  EXPECT_EQ(runner.State(), ScriptCommand::kReceive);
  EXPECT_EQ(call.sent, "");
  Receive("What is your name? ");
  runner.ScriptStep();
  EXPECT_EQ(runner.State(), ScriptCommand::kSend);
  EXPECT_EQ(runner.Window().Text(), std::string(ReceiveWindow::kSize - 1, ReceiveWindow::kEmpty) + " ")
      << "cleared up to the end of the match";
  runner.ScriptStep();
  EXPECT_EQ(call.sent, "Jane Q Doe\r");
  Steps(5);
  EXPECT_EQ(call.sent, "Jane Q Doe\rF1");
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(Errors(), "");
}

TEST_F(ScriptRunnerTest, ReceiveWindowKeepsTheLast255AndHashesAsReturns) {
  ReceiveWindow window;
  for (int i = 0; i < 300; ++i) window.Feed(static_cast<uint8_t>('a' + i % 26));
  window.Feed('#');
  std::string text = window.Text();
  ASSERT_EQ(text.size(), ReceiveWindow::kSize);
  EXPECT_EQ(text.back(), '\r');
  EXPECT_TRUE(window.Contains("lmn\r", false));
  EXPECT_FALSE(window.Contains("LMN", false));
  EXPECT_TRUE(window.Contains("LMN", true));
}

TEST_F(ScriptRunnerTest, ReceiveWithIgnoreCase) {
  Run("RECEIVE /I welcome\r\nSEND ok\r\n", 3);
  EXPECT_TRUE(runner.IgnoreCase());
  Receive("WELCOME");
  Steps(5);
  EXPECT_EQ(call.sent, "ok");
  EXPECT_FALSE(runner.IgnoreCase());

  Run("RECEIVE welcome\r\nSEND ok\r\n", 3);
  Receive("WELCOME");
  Steps(5);
  EXPECT_EQ(call.sent, "ok") << "nothing more was sent";
  EXPECT_TRUE(runner.Running());
}

TEST_F(ScriptRunnerTest, TimeOutAcrossMidnightGuessesOnceThenFails) {
  platform.clock.SetDateTime(2026, 12, 21, 23, 59, 50);
  platform.screen.WriteText(1, 5, "More (Y/n)?", 7);
  platform.screen.SetCursor(12, 5);
  Run("RECEIVE never\r\n", 2);
  platform.clock.SetDateTime(2026, 12, 22, 0, 0, 10);  // 20 seconds: not yet
  runner.ScriptStep();
  EXPECT_FALSE(runner.SmartUsed());
  platform.clock.SetDateTime(2026, 12, 22, 0, 0, 11);
  runner.ScriptStep();
  EXPECT_TRUE(runner.SmartUsed());
  EXPECT_EQ(call.sent, "N\r") << "the Y/N rule";
  EXPECT_TRUE(runner.Running());
  AdvanceSeconds(21);
  runner.ScriptStep();
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(Errors(), "2 ");
}

TEST_F(ScriptRunnerTest, AGuessThatWorksIsLoggedAndTheScriptGoesOn) {
  Run("WAIT 5\r\nRECEIVE Main menu\r\nSEND ok\r\n", 3);
  AdvanceSeconds(6);
  runner.ScriptStep();
  ASSERT_TRUE(runner.SmartUsed());
  EXPECT_EQ(runner.WaitTimeout(), 20) << "the second period has the default time-out";
  Receive("Main menu");
  Steps(3);
  EXPECT_EQ(call.sent, "\rok");
  ASSERT_EQ(call.log.size(), 2u);
  EXPECT_EQ(call.log[0], " WARNING : Unexpected prompt received, at script line ");
  EXPECT_EQ(call.log[1], "           number 2. Smart script interpreter enabled.");
}

TEST_F(ScriptRunnerTest, AutoDiallerTimeOutHangsUpAndHandsBack) {
  call.autoDial = true;
  Run("RECEIVE never\r\n", 2);
  AdvanceSeconds(21);
  runner.ScriptStep();
  AdvanceSeconds(21);
  EXPECT_TRUE(runner.ScriptStep());
  EXPECT_TRUE(runner.AutoScriptTimedOut());
  EXPECT_EQ(call.hangUps, 1);
  EXPECT_EQ(Errors(), "6 ");
}

TEST_F(ScriptRunnerTest, WaitSetsTheTimeout) {
  struct Case {
    const char* argument;
    uint16_t timeout;
  };
  for (Case c : {Case{"30", 30}, Case{"-5", 65531}, Case{"letters", 60000}, Case{"40000", 60000}}) {
    Run(std::string("WAIT ") + c.argument + "\r\nRECEIVE x\r\n", 2);
    EXPECT_EQ(runner.WaitTimeout(), c.timeout) << c.argument;
  }
}

// Each condition through IF/THEN/ELSE/ENDIFF: T is sent when it holds, F otherwise.
TEST_F(ScriptRunnerTest, Conditions) {
  struct Case {
    std::string condition;
    std::function<void(ScriptRunnerTest&)> setUp;
    bool holds;
  };
  auto none = [](ScriptRunnerTest&) {};
  auto at = [](int hour, int day) {
    return [hour, day](ScriptRunnerTest& t) { t.platform.clock.SetDateTime(2026, 12, day, hour, 30, 0); };
  };
  // 19 December 2026 is a Saturday, 21 December a Monday.
  const Case cases[] = {
      {"ONSC(board)", [](ScriptRunnerTest& t) { t.platform.screen.WriteText(1, 7, "The BOARD", 7); }, true},
      {"ONSC(board)", none, false},
      {"ONLINE(600, OVER)", [](ScriptRunnerTest& t) { t.call.secondsOnLine = 600; }, true},
      {"ONLINE(600, OVER)", [](ScriptRunnerTest& t) { t.call.secondsOnLine = 599; }, false},
      {"ONLINE(600)", [](ScriptRunnerTest& t) { t.call.secondsOnLine = 599; }, true},
      {"ONLINE(600,OVER)", [](ScriptRunnerTest& t) { t.call.secondsOnLine = 5; }, false},  // 600,OVER is no number
      {"TIME(morning)", at(6, 21), true},
      {"TIME(m)", at(12, 21), false},
      {"TIME(A)", at(17, 21), true},
      {"TIME(E)", at(18, 21), true},
      {"TIME(N)", at(5, 21), true},
      {"TIME(N)", at(6, 21), false},
      {"DAYOFWEEK(monday)", at(9, 21), true},
      {"DAYOFWEEK(TUE)", at(9, 21), false},
      {"DAYO(WKD)", at(9, 19), true},
      {"DAYO(WKD)", at(9, 21), false},
      {"EXISTS(TEST.SPT)", none, true},
      {"EXISTS(nothing.here)", none, false},
      {"FILE()", [](ScriptRunnerTest& t) { t.fileList = {"A.ZIP"}; }, true},
      {"FILE()", none, false},
      {"INBUFFER(Hello)", [](ScriptRunnerTest& t) { t.Receive("say Hello"); }, true},
      {"INBUFFER(hello)", [](ScriptRunnerTest& t) { t.Receive("say Hello"); }, false},
      {"QUESTION(go on?)", [](ScriptRunnerTest& t) { t.platform.keyboard.Type("x y"); }, true},
      {"QUESTION(go on?)", [](ScriptRunnerTest& t) { t.platform.keyboard.Type("N"); }, false},
      {"QUESTION(go on?)", none, false},  // 15 seconds without an answer
      {"QUESTION(go on?)", [](ScriptRunnerTest& t) { t.call.autoDial = true; }, true},
      {"WHATEVER(1)", none, true},
      {".NOT.EXIS(TEST.SPT)", none, false},
      {"EXIS(TEST.SPT) .and. .not. FILE()", none, true},
      {"exis(none) .OR. FILE()", none, false},
      {"exis(none) .or. exis(TEST.SPT)", none, true},
  };
  for (const Case& c : cases) {
    platform.screen.Clear();
    fileList.clear();
    call = {};
    runner.Window().Clear();
    platform.keyboard.Flush();
    platform.clock.SetDateTime(2026, 12, 21, 12, 0, 0);
    c.setUp(*this);
    Run("IF " + c.condition + "\r\nTHEN\r\nSEND T\r\nELSE\r\nSEND F\r\nENDIFF\r\n");
    EXPECT_EQ(call.sent, c.holds ? "T" : "F") << c.condition;
  }
  EXPECT_EQ(Errors(), "");
}

TEST_F(ScriptRunnerTest, GotoLabels) {
  Run("GOTO :end\r\nSEND skipped\r\n:END\r\nSEND after\r\n");
  EXPECT_EQ(call.sent, "after");
  call.sent.clear();
  Run("SEND a\r\nGOTO last\r\nSEND skipped\r\nlast\r\n");
  EXPECT_EQ(call.sent, "a");
  EXPECT_EQ(Errors(), "") << "a label on the last line ends the script normally";
  call.sent.clear();
  Run("GOTO nowhere\r\nSEND x\r\n");
  EXPECT_EQ(Errors(), "47 CURRENT SCRIPT FILE");
  EXPECT_FALSE(runner.Running());
}

TEST_F(ScriptRunnerTest, WhileAndRepeatLoops) {
  runner.StartScript(WriteScript("LOOP.SPT", "SEND <\r\nWHILE .NOT.INBU(done)\r\nSEND w\r\nWEND\r\nSEND >\r\n"));
  Steps(30);
  EXPECT_TRUE(runner.Running());
  Receive("done");
  Steps(30);
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(call.sent, "<" + std::string(10, 'w') + ">");

  call.sent.clear();
  runner.StartScript(WriteScript("REP.SPT", "REPEAT\r\nSEND r\r\nUNTIL INBU(stop)\r\nSEND .\r\n"));
  Steps(9);
  Receive("stop");
  Steps(10);
  EXPECT_EQ(call.sent, "rrrr.");

  call.sent.clear();
  Run("WHILE FILE()\r\nSEND never\r\nWEND\r\nSEND after\r\n");
  EXPECT_EQ(call.sent, "after");
  call.sent.clear();
  Run("WEND\r\nUNTIL FILE()\r\nSEND after\r\n");
  EXPECT_EQ(call.sent, "after") << "a loop end without its head does nothing";
  EXPECT_EQ(Errors(), "");
}

TEST_F(ScriptRunnerTest, MissingBlockEndsAreNumberedErrors) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"IF WHAT()\r\nSEND x\r\n", "50 "},
      {"IF .NOT.WHAT()\r\nTHEN\r\nSEND x\r\n", "51 "},
      {"IF WHAT()\r\nTHEN\r\nSEND x\r\nELSE\r\nSEND y\r\n", "52 "},
      {"WHILE FILE()\r\nSEND x\r\n", "49 "},
      {"DOS\r\necho hi\r\n", "48 "},
      {"CHAIN missing\r\n", "43 missing.SPT"},
      {"CHAIN ../TEST\r\n", "43 TEST.SPT"},
  };
  for (const Case& c : cases) {
    errors.clear();
    Run(c.script);
    EXPECT_EQ(Errors(), c.error) << c.script;
    EXPECT_FALSE(runner.Running());
  }
  EXPECT_TRUE(platform.children.commands.empty()) << "the unfinished DOS block did not run";
  EXPECT_FALSE(FileExists(directory.File("ZUL_SCR.BAT")));
}

TEST_F(ScriptRunnerTest, IfElseBranches) {
  Run("IF FILE()\r\nTHEN\r\nSEND 1\r\nELSE\r\nSEND 2\r\nENDIF\r\nSEND 3\r\n");
  EXPECT_EQ(call.sent, "23");
  call.sent.clear();
  fileList = {"A"};
  Run("IF FILE()\r\nTHEN\r\nSEND 1\r\nELSE\r\nSEND 2\r\nENDIF\r\nSEND 3\r\n");
  EXPECT_EQ(call.sent, "13");
  call.sent.clear();
  fileList.clear();
  Run("IF FILE()\r\nTHEN\r\nSEND 1\r\nENDIF\r\nSEND 3\r\n");
  EXPECT_EQ(call.sent, "3");
}

TEST_F(ScriptRunnerTest, MaybeAnswersOnlyWhatIsThere) {
  Receive("Do you want news (Y/N)?");
  Run("MAYBE news .send. Y#\r\nMAY bulletins .SEND. B\r\nMAY news\r\nSEND .\r\n");
  EXPECT_EQ(call.sent, "Y\r.");
}

TEST_F(ScriptRunnerTest, MinimumSpeed) {
  call.speed = 2400;
  Run("MIN 1200\r\nMINIMUM SPEED 2400\r\n");
  EXPECT_EQ(call.hangUps, 0);
  Run("MIN 9600\r\n");
  EXPECT_EQ(call.hangUps, 1);
  EXPECT_TRUE(call.minimumFailed);
  EXPECT_EQ(Errors(), "16 ");
  EXPECT_EQ(call.log.back(), " Minimum connect speed of 9600 baud not reached.");
  call.speed = 38400;
  Run("MIN 57600\r\n");
  EXPECT_EQ(call.hangUps, 2) << "speeds compare as unsigned 16-bit values";
}

TEST_F(ScriptRunnerTest, DeleteOnlyAfterASuccessfulTransfer) {
  WriteScript("MAIL.ZIP", "x");
  Run("DELETE MAIL.ZIP\r\n");
  EXPECT_TRUE(FileExists(directory.File("MAIL.ZIP"))) << "no transfer yet";
  call.transferResult = 1;
  Run("UPLOAD MAIL.ZIP\r\nDELETE MAIL.ZIP\r\n");
  EXPECT_EQ(call.transfers, std::vector<std::string>{"up MAIL.ZIP"});
  EXPECT_TRUE(FileExists(directory.File("MAIL.ZIP")));
  call.transferResult = 0;
  Run("DOWNLOAD\r\nDELETE mail.zip\r\nDELETE gone.zip\r\n");
  EXPECT_FALSE(FileExists(directory.File("MAIL.ZIP")));
  EXPECT_EQ(call.log.back(), " MAIL.ZIP deleted");
  EXPECT_EQ(Errors(), "13 gone.zip");
}

TEST_F(ScriptRunnerTest, CaptureNames) {
  struct Case {
    const char* line;
    std::string opened;
  };
  const std::string p = directory.Path();
  const Case cases[] = {
      {"CAPTURE ON", p + "KORVELT.CAP"},
      {"CAPTURE ON C:\\LOGS\\BBS.TXT", p + "BBS.CAP"},
      {"CAPTURE ON ../../etc/passwd", p + "passwd.CAP"},
      {"CAPTURE ON \"a b*c\"", p + "abc.CAP"},
      {"CAPTURE ON ...", p + "NONAME.CAP"},
      {"CAPTURE ON averyverylongname", p + "averyver.CAP"},
      {"CAPTURE OFF", "(closed)"},
      {"CAPTURE maybe", ""},
  };
  for (const Case& c : cases) {
    call.capture.clear();
    Run(std::string(c.line) + "\r\n");
    EXPECT_EQ(call.capture, c.opened) << c.line;
  }
}

TEST_F(ScriptRunnerTest, SimpleCommands) {
  fileList = {"A.ZIP", "B.ZIP"};
  settings.soundMode = 2;
  Run("SOUND OFF\r\nPRINTER ON\r\nHANGUP\r\nCLS\r\nCLR\r\nBEEP 440 0\r\nLOG called *NAME\r\nTRACE ON\r\n"
      "CLEAR FILES\r\nSTOP\r\nSEND never\r\n");
  EXPECT_EQ(settings.soundMode, 0);
  EXPECT_TRUE(call.printer);
  EXPECT_EQ(call.hangUps, 1);
  EXPECT_EQ(call.screenClears, 1) << "CLS is not a command";
  EXPECT_EQ(platform.speaker.Tones().back(), (Speaker::Tone{440, 0}));
  EXPECT_EQ(call.log, std::vector<std::string>{" NOTE: called Jane Q Doe"});
  EXPECT_TRUE(fileList.empty());
  EXPECT_EQ(call.sent, "");
  EXPECT_FALSE(runner.Running());
}

TEST_F(ScriptRunnerTest, PauseAndIemsiWaitAcrossSteps) {
  call.iemsiOver = false;
  Run("PAUSE 3\r\nIEMSI\r\nSEND done\r\n", 20);
  EXPECT_EQ(runner.State(), ScriptCommand::kPause);
  AdvanceSeconds(4);
  Steps(20);
  EXPECT_EQ(runner.State(), ScriptCommand::kIemsi);
  call.iemsiOver = true;
  Steps(3);
  EXPECT_EQ(call.sent, "done");
}

TEST_F(ScriptRunnerTest, SendFilesAndMacroKeys) {
  fileList = {"A.ZIP", "B.ZIP", "C.ZIP"};
  Run("SEND FILES\r\n");
  EXPECT_EQ(keys.PendingKeys(), "A.ZIP\rB.ZIP\rC.ZIP\r\r");
  fileList.clear();
  Run("SEND files\r\n");
  EXPECT_EQ(keys.PendingKeys(), "\r");
  Run("MACRO hello#\r\n");
  EXPECT_EQ(keys.PendingKeys(), "hello\r");
  EXPECT_EQ(call.sent, "");
}

TEST_F(ScriptRunnerTest, SendInputAsksForTheText) {
  platform.keyboard.Type("hi *NAME\r");
  Run("SEND INPUT\r\n");
  EXPECT_EQ(call.sent, "hi Jane Q Doe\r") << "a return is added";
  call.sent.clear();
  platform.keyboard.Type("two#\r");
  Run("SEND input\r\n");
  EXPECT_EQ(call.sent, "two\r");
  call.sent.clear();
  platform.keyboard.Press(keys::kEscape);
  Run("SEND INPUT\r\nSEND after\r\n");
  EXPECT_EQ(call.sent, "after") << "ESC sends nothing";
}

TEST_F(ScriptRunnerTest, ABoardsScreenTextNeverRunsAProgram) {
  platform.screen.WriteText(1, 4, "[@touch x] [ALT-D] [@touch y]", 7);
  Run("MACRO *SCREENLINE[4]\r\n");
  EXPECT_EQ(keys.PendingKeys(), "[@touch x] [ALT-D] [@touch y]");
  while (!keys.PendingKeys().empty()) keys.ReadKey();
  EXPECT_TRUE(platform.children.commands.empty());
  Run("SEND *SCREENLINE[4]#\r\n");
  EXPECT_EQ(call.sent, "[@touch x] [ALT-D] [@touch y]\r");
}

TEST_F(ScriptRunnerTest, FileCommandsAndTheirErrors) {
  WriteScript("A.TXT", "abc");
  Run("COPY A.TXT B.TXT\r\nRENAME B.TXT C.TXT\r\nMKDIR SUB\r\nCOPY A.TXT SUB\r\n");
  EXPECT_TRUE(FileExists(directory.File("C.TXT")));
  EXPECT_TRUE(FileExists(directory.File("SUB/A.TXT")));
  EXPECT_EQ(Errors(), "");
  Run("RENAME C.TXT A.TXT\r\nCOPY NONE.TXT X\r\nMD SUB\r\nRD SUB\r\nRMDIR NOTHERE\r\nRD EMPTY\r\n");
  EXPECT_EQ(Errors(), "39 C.TXT; 40 NONE.TXT; 41 SUB; 42 SUB; 42 NOTHERE; 42 EMPTY");
  EXPECT_EQ(*ReadWholeFile(directory.File("A.TXT")), std::vector<uint8_t>({'a', 'b', 'c'})) << "never replaced";
}

TEST_F(ScriptRunnerTest, DosBlockRunsThroughTheShell) {
  platform.children.runForReal = true;
  platform.environment.Set("COMSPEC", "/bin/sh");
  Run("DOS\r\n  echo ran > ran.txt  \r\nDOS STOP\r\nSEND after\r\n");
  ASSERT_EQ(platform.children.commands.size(), 1u);
  EXPECT_EQ(platform.children.commands[0][0], "/bin/sh");
  EXPECT_TRUE(FileExists(directory.File("ran.txt")));
  EXPECT_FALSE(FileExists(directory.File("ZUL_SCR.BAT"))) << "the batch file is erased";
  EXPECT_EQ(call.sent, "after");
}

TEST_F(ScriptRunnerTest, ChainContinuesWithTheOtherFile) {
  WriteScript("NEXT.SPT", "SEND next\r\n");
  Run("SEND first\r\nCHAIN next\r\nSEND never\r\n", 2);
  EXPECT_EQ(call.sent, "first");
  EXPECT_EQ(runner.LineNumber(), 1u) << "the line count starts again with the other file";
  Steps(5);
  EXPECT_EQ(call.sent, "firstnext");
  call.sent.clear();
  Run("SEND again\r\nCHAIN TEST.SPT\r\n", 40);
  EXPECT_EQ(call.sent.size(), 20 * std::string("again").size());
  EXPECT_TRUE(runner.Running()) << "a chain to itself loops, one line a step";
}

TEST_F(ScriptRunnerTest, StartAndEnd) {
  EXPECT_FALSE(runner.StartScript(directory.File("NONE.SPT")));
  EXPECT_EQ(Errors(), "22 ");
  errors.clear();
  EXPECT_FALSE(runner.StartScript(WriteScript("EMPTY.SPT", "")));
  EXPECT_EQ(Errors(), "") << "an empty file runs nothing and says nothing";
  std::filesystem::create_directory(directory.File("DIR.SPT"));
  runner.StartScript(directory.File("DIR.SPT"));
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(Errors(), "25 SCRIPT FILE");

  Run("RECEIVE x\r\n", 3);
  platform.keyboard.Type("n");
  runner.AbortScript();
  EXPECT_TRUE(runner.Running());
  platform.keyboard.Type("y");
  runner.AbortScript();
  EXPECT_FALSE(runner.Running());
  Run("RECEIVE x\r\n", 3);
  EXPECT_TRUE(runner.EndOfCall());
  EXPECT_FALSE(runner.Running());
}

TEST_F(ScriptRunnerTest, TraceWindowShowsTheLineAndGivesTheScreenBack) {
  platform.screen.WriteText(1, 21, "under the window", 7);
  platform.screen.SetCursor(1, 5);
  Run("TRACE ON\r\nRECEIVE never\r\n", 3);
  runner.TraceWindow(true);
  EXPECT_TRUE(runner.TraceShown());
  EXPECT_NE(platform.screen.RowText(21).find("RECEIVE never"), std::string::npos);
  runner.TraceWindow(false);
  EXPECT_EQ(platform.screen.TrimmedRowText(21), "under the window");
  runner.EndOfCall();
  runner.TraceWindow(true);
  EXPECT_FALSE(runner.TraceOn());
}

// A board that writes several texts in one burst: each RECEIVE, MAYBE and INBUFFER finds
// what came after the text the one before it matched.
TEST_F(ScriptRunnerTest, AMatchLeavesWhatCameAfterItForTheNextOne) {
  Run("RECEIVE Welcome\r\nRECEIVE Name?\r\nSEND me#\r\n", 3);
  Receive("Welcome to the BBS\r\nName? ");
  Steps(5);
  EXPECT_EQ(call.sent, "me\r") << "the second prompt came in the same pass as the first";
  EXPECT_EQ(Errors(), "");

  call.sent.clear();
  Receive("Menu: News or Command? ");
  Run("RECEIVE Menu\r\nMAYBE News .SEND. N\r\nIF INBU(Command?)\r\nTHEN\r\nSEND C\r\nENDIF\r\nRECEIVE Command?\r\n"
      "SEND done\r\n");
  EXPECT_EQ(call.sent, "NCdone");

  call.sent.clear();
  Run("SEND pw#\r\nRECEIVE /I caller number\r\nRECEIVE Press ENTER\r\nSEND #\r\n", 1);
  Receive("You are CALLER NUMBER 1 today.\r\n" + std::string(600, 'n') + "\r\nPress ENTER ");
  Steps(5);
  EXPECT_EQ(call.sent, "pw\r\r") << "found though more than the window came after it before the RECEIVE's first step";

  call.sent.clear();
  Receive("Name? Name? ");
  Run("RECEIVE Name?\r\nSEND 1\r\nRECEIVE Name?\r\nSEND 2\r\nRECEIVE Name?\r\nSEND 3\r\n", 20);
  EXPECT_EQ(call.sent, "12") << "each match takes one occurrence";
}

// Boards print [Quit], [Enter] and [Esc]: in a text that is matched they are text; in a
// text that is sent they are keys, but a script's [QUIT] never ends the program.
TEST_F(ScriptRunnerTest, KeyTokensAreTextInWhatIsMatched) {
  Receive("Read a bulletin or [Quit]: ");
  Run("IF INBU([Quit]:)\r\nTHEN\r\nSEND x\r\nENDIFF\r\nMAYBE \"bulletin or [Quit]:\" .SEND. Q\r\n"
      "SEND [Esc]a^M#\r\n");
  EXPECT_EQ(call.sent,
            "xQ\x1B"
            "a\r\r");
  EXPECT_EQ(Errors(), "");

  call.sent.clear();
  Receive("Press [ENTER] ");
  Run("RECEIVE /I press [enter]\r\nSEND ok[QUIT]\r\nMACRO bye[quit]#\r\n");
  EXPECT_EQ(call.sent, "ok");
  EXPECT_EQ(keys.PendingKeys(), "bye\r");
  EXPECT_FALSE(quit) << "the quit request is the user's own";
}

TEST_F(ScriptRunnerTest, SendInputOfFilesTypesTheFileList) {
  fileList = {"A.ZIP", "B.ZIP"};
  for (const char* typed : {"files\r", "Files#\r"}) {
    keys.SetPendingKeys("");
    platform.keyboard.Type(typed);
    Run("SEND INPUT\r\n", 3);
    EXPECT_EQ(keys.PendingKeys(), "A.ZIP\rB.ZIP\r\r") << typed;
    EXPECT_EQ(call.sent, "") << typed;
  }
}

// MACRO and SEND FILES stay current until their keys are typed: a second MACRO neither
// cuts the first short nor goes before it.
TEST_F(ScriptRunnerTest, MacroKeysAreTypedWholeBeforeTheNextLine) {
  fileList = {"A.ZIP"};
  Run("MACRO abc\r\nMACRO de\r\nSEND FILES\r\nSEND .\r\n", 3);
  std::string typed;
  for (int pass = 0; pass < 20 && runner.Running(); ++pass) {
    runner.ScriptStep();
    if (keys.KeyAvailable()) typed += static_cast<char>(keys.ReadKey());
  }
  EXPECT_EQ(typed, "abcdeA.ZIP\r\r");
  EXPECT_EQ(call.sent, ".");
}

// BEEP sounds and waits its length as a state, like PAUSE: the session goes on.
TEST_F(ScriptRunnerTest, BeepWaitsWithoutHoldingTheStep) {
  Run("BEEP 440 3000\r\nSEND after\r\n", 5);
  EXPECT_EQ(platform.speaker.Tones().back(), (Speaker::Tone{440, 0}));
  EXPECT_TRUE(runner.Running());
  EXPECT_EQ(call.sent, "");
  platform.clock.Advance(2999);
  Steps(3);
  EXPECT_EQ(call.sent, "");
  platform.clock.Advance(1);
  Steps(3);
  EXPECT_EQ(call.sent, "after");
}

// A loop in a chained script: WEND goes back to its WHILE in that file.
TEST_F(ScriptRunnerTest, LoopsInAChainedScriptTurn) {
  WriteScript("LOOP.SPT", "; the chained file\r\nWHILE .NOT.INBU(done)\r\nSEND w\r\nWEND\r\nSEND end\r\n");
  Run("SEND a\r\nSEND b\r\nSEND c\r\nCHAIN LOOP\r\n", 40);
  EXPECT_TRUE(runner.Running());
  EXPECT_EQ(call.sent.substr(0, 6), "abcwww");
  Receive("done");
  Steps(10);
  EXPECT_FALSE(runner.Running());
  EXPECT_TRUE(call.sent.ends_with("wend")) << call.sent;
  EXPECT_EQ(Errors(), "");
}

// The index of lines serves the loops; a script changed on disk while it runs is read
// again at its next loop turn or jump.
TEST_F(ScriptRunnerTest, AScriptChangedWhileItRunsIsReadAgain) {
  std::string path = WriteScript("EDIT.SPT", "WHILE .NOT.INBU(stop)\r\nSEND 1\r\nWEND\r\n");
  runner.StartScript(path);
  Steps(6);
  EXPECT_EQ(call.sent, "11");
  std::ofstream(path, std::ios::binary) << "WHILE .NOT.INBU(stop)\r\nSEND 22\r\nWEND\r\n";
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
  Steps(6);
  EXPECT_TRUE(call.sent.ends_with("22")) << call.sent;
  std::filesystem::remove(path);
  Steps(6);
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(Errors(), "25 SCRIPT FILE");
}

// Scripts are read only from regular files: a FIFO, a device or a link to one is refused
// without waiting on it, and so is a file beyond any script's size.
TEST_F(ScriptRunnerTest, OnlyRegularFilesAreRead) {
  const std::string fifo = directory.File("FIFO.SPT");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", directory.File("ZERO.SPT"));
  std::filesystem::resize_file(WriteScript("HUGE.SPT", "SEND x\r\n"), ScriptFileText::kMaxBytes + 1);
  for (const char* name : {"FIFO.SPT", "ZERO.SPT", "HUGE.SPT"}) {
    errors.clear();
    EXPECT_FALSE(runner.StartScript(directory.File(name))) << name;
    EXPECT_EQ(Errors(), "25 SCRIPT FILE") << name;
    errors.clear();
    Run(std::string("CHAIN ") + name + "\r\n");
    EXPECT_EQ(Errors(), std::string("43 ") + name) << name;
    EXPECT_FALSE(runner.Running());
  }
}

// The example in the README's section on scripts, run as printed against a board.
TEST_F(ScriptRunnerTest, TheReadmeExampleRunsAsPrinted) {
  std::ifstream readme(std::string(KORVELT_SOURCE_DIR) + "/README.md");
  std::string line, script;
  bool inSection = false;
  while (std::getline(readme, line)) {
    if (line.starts_with("## ")) inSection = line == "## Scripts";
    if (!inSection) continue;
    if (line.starts_with("    "))
      script += line.substr(4) + "\r\n";
    else if (!script.empty())
      break;
  }
  ASSERT_NE(script.find("HANGUP"), std::string::npos) << script;
  platform.screen.WriteText(1, 3, "You have new mail", 7);
  Run(script, 3);
  for (const char* prompt : {"Your Name? ", "Password: \r\nNews... More"}) {
    Receive(prompt);
    Steps(4);
  }
  Steps(20);
  EXPECT_EQ(call.sent, "Jane Q Doe\rse#cret\r\rM");
  EXPECT_EQ(call.capture, directory.Path() + "NEWS.CAP");
  EXPECT_EQ(call.log, std::vector<std::string>{" NOTE: Read the news"});
  EXPECT_EQ(call.hangUps, 1);
  EXPECT_EQ(Errors(), "");
}

// Garbage, very long lines and very long files end in numbered errors or at the end of
// the file, and no step reads more than its budget.
TEST_F(ScriptRunnerTest, BadScripts) {
  std::mt19937 random(17);
  std::string garbage;
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>(random() % 256);
  Run(garbage, 100000);
  EXPECT_FALSE(runner.Running() && runner.State() != ScriptCommand::kReceive &&
               runner.State() != ScriptCommand::kPause);

  errors.clear();
  Run("SEND " + std::string(10000, 'x') + "\r\nSEND " + std::string(10000, 'y'));
  EXPECT_EQ(call.sent.size(), 2 * (kScriptLineLength - 5));

  std::string longFile;
  for (int i = 0; i < 10000; ++i) longFile += "; label candidate " + std::to_string(i) + "\r\n";
  errors.clear();
  runner.StartScript(WriteScript("LONG.SPT", "GOTO nowhere\r\n" + longFile));
  int steps = 0;
  while (runner.Running() && steps < 1000) {
    runner.ScriptStep();
    ++steps;
  }
  EXPECT_GT(steps, 10000 / ScriptRunner::kSearchBudget * ScriptRunner::kPreparedLineCost - 1)
      << "the search was spread over steps";
  EXPECT_EQ(Errors(), "47 CURRENT SCRIPT FILE");
}

}  // namespace
}  // namespace korvelt
