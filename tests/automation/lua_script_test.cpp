// Lua scripts on the fake platform in virtual time: waits on several texts and patterns,
// time-outs the script handles, sleeps, keys, the call's calls, the sandbox, the limits
// on computing and memory, and the errors of the API.
#include "automation/lua_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "automation/script_fixture.h"

namespace korvelt {
namespace {

using testing::ScriptFixture;

// Runs short Lua scripts through LuaScript against a recorded call and a fake clock. Start writes
// the text to a file and runs it up to its first wait, its error or its end. A test then feeds
// text with Arrive or advances the clock, and Step lets the script notice and go on. What the
// script did is read from the recorded call, and its errors from the list the script fixture
// keeps. The fixture's own script object serves for several scripts in a row, so tests that loop
// over cases clear the recorded text or errors between them.
class LuaScriptTest : public ScriptFixture {
 public:
  LuaScriptTest()
      : lua(
            Services(), [this] { return std::vector<std::string>{directory.Path()}; }, Limits()) {
    lua.SetCall(&call);
  }
  static LuaLimits Limits() {
    LuaLimits limits;
    // Small limits make the tests for runaway scripts end soon: the memory limit is 4 << 20 =
    // 4194304 bytes.
    limits.computeMs = 50;
    limits.memoryBytes = size_t{4} << 20;
    return limits;
  }
  bool Start(const std::string& text) { return lua.Start(WriteScript("TEST.LUA", text)); }
  // The step count bounds the loop, so a script that goes on waiting fails a check instead of
  // hanging the test.
  void LuaSteps(int steps = 20) {
    while (lua.Running() && steps-- > 0) lua.Step();
  }
  void Arrive(std::string_view text) { lua.FeedReceived(text); }

  // The base class is built first, so Services() already has its platform, settings and keys when
  // this member is built.
  LuaScript lua;
};

TEST_F(LuaScriptTest, AWaitOnThreeTextsInOneBurstTakesTheFirstToArrive) {
  // A wait returns three values: the number of the matching entry counted from 1, the text up to
  // and including the match, and what matched. For a pattern with a capture the last is the
  // capture, so "(%d+) new" gives 12.
  ASSERT_TRUE(Start(R"(
    local which, caught, found = korvelt.wait({"Password:", "name?", korvelt.pattern("(%d+) new")}, 5000)
    korvelt.send(which .. "|" .. caught .. "|" .. found .. "\n")
    which, caught, found = korvelt.wait({"Password:", "name?", korvelt.pattern("(%d+) new")}, 5000)
    korvelt.send(which .. "|" .. caught .. "|" .. found .. "\n")
    which, caught = korvelt.wait({"Password:", "name?"}, 5000)
    korvelt.send(which .. "|" .. caught)
  )"));
  EXPECT_TRUE(lua.Running());
  EXPECT_FALSE(lua.Busy()) << "it waits for data";
  // All three texts are in the burst, yet the pattern, last in the list, wins because its match
  // comes earliest in the text. The remainder is kept: the second wait starts at " mails." and the
  // third at " Password:".
  Arrive("You have 12 new mails. What is your name? Password:");
  LuaSteps();
  EXPECT_EQ(call.sent,
            "3|You have 12 new|12\n"
            "2| mails. What is your name?|name?\n"
            "1| Password:")
      << "each wait takes only the text up to its match";
  EXPECT_FALSE(lua.Running());
  EXPECT_EQ(Errors(), "");
}

TEST_F(LuaScriptTest, ATimeOutIsTheScriptsToHandle) {
  // The setting is in seconds: a wait without a time of its own lasts 7 * 1000 = 7000 ms.
  settings.scriptTimeout = 7;
  ASSERT_TRUE(Start(R"(
    local which, caught = korvelt.wait({"Command?"}, 1500)
    if not which then korvelt.send("late:" .. caught) end
    which = korvelt.wait("never")
    korvelt.send(which == nil and "|default" or "|?")
  )"));
  Arrive("half a prompt");
  platform.clock.Advance(1400);
  lua.Step();
  EXPECT_EQ(call.sent, "");
  // 1500 ms were asked for and 1400 have passed.
  EXPECT_EQ(lua.MsUntilDue(), 100);
  platform.clock.Advance(100);
  lua.Step();
  // On a time-out the first value is nil, but the second still carries what arrived in the
  // meantime.
  EXPECT_EQ(call.sent, "late:half a prompt");
  // The second wait began when the first ended, so 6999 ms leaves it one short of 7000 and the
  // next millisecond ends it.
  platform.clock.Advance(6999);
  lua.Step();
  EXPECT_TRUE(lua.Running()) << "the configured time-out is the default";
  platform.clock.Advance(1);
  lua.Step();
  EXPECT_EQ(call.sent, "late:half a prompt|default");
  EXPECT_FALSE(lua.Running());
  EXPECT_EQ(Errors(), "") << "a time-out is not an error";
}

TEST_F(LuaScriptTest, SleepsInMillisecondsAndIgnoresCaseWhenAsked) {
  // The third argument of wait asks for upper and lower case to be treated alike; the sleep is in
  // milliseconds and needs no received text to end.
  ASSERT_TRUE(Start(R"(
    korvelt.sleep(250)
    korvelt.send("a")
    local which, caught, found = korvelt.wait({"press ENTER"}, 1000, true)
    korvelt.send(found)
  )"));
  lua.Step();
  EXPECT_EQ(call.sent, "");
  platform.clock.Advance(250);
  lua.Step();
  EXPECT_EQ(call.sent, "a");
  Arrive("-- PRESS enter --");
  lua.Step();
  EXPECT_EQ(call.sent, "aPRESS enter") << "the text as it came";
}

TEST_F(LuaScriptTest, KeysGoAsTypedAndNeverCarryQuit) {
  // Traced: [UP] becomes the byte C8, abc stays, # and ^M each become a return, and both spellings
  // of the quit token vanish without setting the flag. The named keys f1 and Esc add BB and 1B.
  ASSERT_TRUE(Start(R"(korvelt.type("[UP]abc#[QUIT][quit]^M") korvelt.key("f1") korvelt.key("Esc"))"));
  // The literal is split because a, b and c would otherwise be read as further digits of the hex
  // escape.
  EXPECT_EQ(call.keys,
            "\xC8"
            "abc\r\r\xBB\x1B");
  EXPECT_FALSE(quit);
  EXPECT_EQ(Errors(), "");
}

TEST_F(LuaScriptTest, TheCallsCallsReachTheCallAndTheRecorders) {
  platform.screen.WriteText(1, 3, "Main menu", 7);
  platform.screen.SetCursor(5, 3);
  call.secondsOnLine = 42;
  call.transferResult = 0;
  ASSERT_TRUE(Start(R"(
    local e = korvelt.entry()
    korvelt.send(e.name .. "|" .. e.number .. "|" .. e.user .. "|" .. e.password .. "|")
    local column, row = korvelt.cursor()
    korvelt.send(korvelt.screen(3) .. "|" .. column .. "," .. row .. "|" .. korvelt.online() .. "|")
    korvelt.capture(true, "../news.txt")
    korvelt.log("read the news")
    korvelt.capture(false)
    korvelt.send(tostring(korvelt.download("NEWS.ZIP", "z")) .. "|" .. tostring(korvelt.upload("UP.TXT")))
    korvelt.files({"a.zip", "b.txt"})
    korvelt.send("|" .. table.concat(korvelt.files(), ","))
    print("local", 1)
    korvelt.hangup()
  )"));
  // The file names come back in upper case, and the two zeros are the results of the download and
  // the upload, taken from transferResult.
  EXPECT_EQ(call.sent, "Night Owl|bbs.example.org:23|Jane Q Doe|se#cret|Main menu|5,3|42|0|0|A.ZIP,B.TXT");
  // Opening and closing write to the same field, so only the close is left to see here; the next
  // test looks at the opened path.
  EXPECT_EQ(call.capture, "(closed)");
  ASSERT_EQ(call.log.size(), 1u);
  EXPECT_EQ(call.log[0], " NOTE: read the news");
  // The protocol letter is raised to upper case. The upload gave none, which leaves two spaces in
  // its record.
  EXPECT_EQ(call.transfers, (std::vector<std::string>{"down Z NEWS.ZIP", "up  UP.TXT"}));
  // print writes to the local screen with a tab between its values, and nothing of it is sent to
  // the call.
  EXPECT_EQ(call.shown, "local\t1\r\n");
  EXPECT_EQ(call.hangUps, 1);
  EXPECT_EQ(Errors(), "");
}

TEST_F(LuaScriptTest, TheCaptureNameIsCleanedAsCaptureOnCleansIt) {
  ASSERT_TRUE(Start(R"(korvelt.capture(true, "../../etc/news.txt"))"));
  // The directories are dropped and the extension replaced: ../../etc/news.txt becomes news.CAP in
  // the program's directory.
  EXPECT_EQ(call.capture, settings.programPath + "news.CAP");
}

TEST_F(LuaScriptTest, TheSmartResponderAnswersForTheScript) {
  platform.screen.WriteText(1, 5, "More (Y/n)?", 7);
  platform.screen.SetCursor(12, 5);
  ASSERT_TRUE(Start(R"(if not korvelt.wait("Command?", 10) then korvelt.send("[" .. korvelt.smart() .. "]") end)"));
  platform.clock.Advance(10);
  lua.Step();
  // smart() both sends its answer and returns it. Lua evaluates the argument before korvelt.send
  // runs, so the first N goes out ahead of the bracketed copy.
  EXPECT_EQ(call.sent, "N\r[N\r]");
}

// Each case is a whole script; the error it ends with (0: none) and what it sent.
struct SandboxCase {
  const char* script;
  int error;
  const char* sent;
};

TEST_F(LuaScriptTest, TheSandboxHoldsAgainstAHostileScript) {
  std::ofstream(directory.File("INSIDE.TXT")) << "inside";
  // The link lies inside the permitted directory but points out of it, so a check of the path's
  // text alone would let it through.
  std::filesystem::create_symlink("/etc/passwd", directory.File("LINK.TXT"));
  // Calls that are refused return nil or false and the script goes on; calling a function that is
  // absent ends it with error 54. load still compiles source text, but a chunk that begins with
  // the mark of precompiled Lua gives nil.
  const SandboxCase cases[] = {
      {"korvelt.send(tostring(os.execute))", 0, "nil"},
      {"korvelt.send(type(io) .. type(require) .. type(package) .. type(dofile) .. type(loadfile))", 0,
       "nilnilnilnilnil"},
      {"korvelt.send(type(debug) .. type(string.dump) .. type(os.remove) .. type(os.getenv))", 0, "nilnilnilnil"},
      {"os.execute('touch /tmp/x')", 54, ""},
      {"korvelt.send(tostring(korvelt.readfile('/etc/passwd')))", 0, "nil"},
      {"korvelt.send(tostring(korvelt.readfile('../../../../etc/passwd')))", 0, "nil"},
      {"korvelt.send(tostring(korvelt.readfile('LINK.TXT')))", 0, "nil"},
      {"korvelt.send(korvelt.readfile('INSIDE.TXT'))", 0, "inside"},
      {"korvelt.send(tostring(korvelt.writefile('/tmp/korvelt_lua_escape', 'x')))", 0, "false"},
      {"korvelt.send(tostring(korvelt.writefile('LINK.TXT', 'x')))", 0, "false"},
      {"korvelt.send(tostring(korvelt.writefile('NOTES.TXT', 'kept')) .. korvelt.readfile('NOTES.TXT'))", 0,
       "truekept"},
      {"korvelt.send(tostring(load('\\27Lua')))", 0, "nil"},
      {"korvelt.send(tostring(load('return 6*7')()))", 0, "42"},
      {"korvelt.send(os.date('%Y', 0) .. type(os.time()))", 0, "1970number"},
  };
  for (const SandboxCase& c : cases) {
    call.sent.clear();
    errors.clear();
    Start(c.script);
    LuaSteps();
    EXPECT_EQ(call.sent, c.sent) << c.script;
    // std::stoi reads the number at the front of the report and stops at the space; no report
    // counts as 0.
    EXPECT_EQ(errors.empty() ? 0 : std::stoi(errors[0]), c.error) << c.script << ": " << Errors();
  }
  LuaScript unset(
      Services(),
      [] {
        return std::vector<std::string>{"", "/nonexistent/korvelt"};
      },
      Limits());
  unset.SetCall(&call);
  call.sent.clear();
  unset.Start(WriteScript("UNSET.LUA", "korvelt.send(tostring(korvelt.readfile('/etc/passwd')))"));
  EXPECT_EQ(call.sent, "nil") << "an empty path setting is no directory of the program's";
  // The false that writefile returned is checked against the disk as well.
  EXPECT_FALSE(std::filesystem::exists("/tmp/korvelt_lua_escape"));
}

TEST_F(LuaScriptTest, AScriptThatComputesWithoutWaitingIsStopped) {
  // The second and third loops catch errors with pcall, the third from inside table.sort, so the
  // stop must not be something a script can catch and outlive. The last one shows that sending
  // does not count as waiting.
  const char* loops[] = {
      "while true do end",
      "while true do pcall(function() while true do end end) end",
      "while true do pcall(table.sort, {3, 2, 1}, function(a, b) while true do end end) end",
      "korvelt.send('x') while true do local s = ('a'):rep(100) end",
  };
  for (const char* loop : loops) {
    errors.clear();
    Start(loop);
    EXPECT_FALSE(lua.Running()) << loop;
    EXPECT_EQ(Errors(), "55 ") << loop;
  }
  errors.clear();
  // The loop is far too long for one stretch of computing, but every 1000 rounds sleep(0) hands
  // control back, and each Step resumes it.
  ASSERT_TRUE(Start("for i = 1, 1e9 do if i % 1000 == 0 then korvelt.sleep(0) end end"));
  for (int i = 0; i < 3; ++i) lua.Step();
  EXPECT_TRUE(lua.Running()) << "a loop that waits now and then goes on";
  EXPECT_EQ(Errors(), "");
}

TEST_F(LuaScriptTest, MemoryIsBounded) {
  // Each entry takes a little over 65536 bytes, so about 64 of them reach the limit of 4194304.
  Start("local t = {} while true do t[#t + 1] = ('x'):rep(65536) .. #t end");
  EXPECT_FALSE(lua.Running());
  EXPECT_EQ(Errors(), "56 ");
}

// With its memory all but used up, the text a wait hands back no longer fits: that is the
// script's memory error, not the program's.
TEST_F(LuaScriptTest, AWaitsResultThatDoesNotFitIsTheScriptsMemoryError) {
  // Falling sizes fill the gaps that larger strings leave. pcall catches each memory error so that
  // the script lives on, and sleep(0) ends each round's stretch of computing.
  const std::string hog = R"(
    local hogs = {}
    for _, size in ipairs({65536, 4096, 256, 32}) do
      local hog = {}
      hogs[#hogs + 1] = hog
      pcall(function() while true do hog[#hog + 1] = ("x"):rep(size) .. #hog end end)
      korvelt.sleep(0)
    end
  )";
  LuaLimits limits = Limits();
  limits.computeMs = 10000;  // filling the memory is slow work; it is not what is tested
  LuaScript patient(Services(), {}, limits);
  patient.SetCall(&call);
  for (const char* texts : {"'never'", "{'never', korvelt.pattern('(n)ever')}"}) {
    const std::string wait = texts;
    errors.clear();
    ASSERT_TRUE(patient.Start(WriteScript("HOG.LUA", "local texts = " + wait + hog + "korvelt.wait(texts, 10)")))
        << wait << Errors();
    // Start ran to the first of four sleeps; three steps reach the fourth, and one more brings the
    // script into its wait.
    for (int i = 0; i < 4; ++i) patient.Step();
    // The text is as long as the buffer allows and matches nothing, so the wait times out and has
    // to hand all of it to a script with no room left.
    patient.FeedReceived(std::string(LuaScript::kReceivedLimit, 'y'));
    platform.clock.Advance(10);
    patient.Step();
    EXPECT_FALSE(patient.Running()) << wait;
    EXPECT_EQ(Errors(), "56 ") << wait;
  }
}

struct ApiErrorCase {
  const char* script;
  const char* message;  // part of the error's text
};

TEST_F(LuaScriptTest, TheApisErrorsEndTheScriptWithTheirReason) {
  // The table with a metatable claims one entry but holds none, and is judged by what it really
  // holds. Other cases stand just past a limit: 33 texts where 32 are allowed, row 26 of 25, two
  // protocol letters instead of one.
  const ApiErrorCase cases[] = {
      {"korvelt.wait({})", "no text to wait for"},
      {"korvelt.wait({''})", "texts (not empty)"},
      {"korvelt.wait(setmetatable({}, {__len = function() return 1 end, __index = function() return 'x' end}))",
       "no text to wait for"},
      {"korvelt.wait(42 > 1)", "texts (not empty)"},
      {"korvelt.wait({'a'}, -1)", "not negative"},
      {"local t = {} for i = 1, 33 do t[i] = 'x' end korvelt.wait(t)", "more than 32"},
      {"korvelt.wait(korvelt.pattern('%'))", "malformed pattern"},
      {"korvelt.sleep('soon')", "number expected"},
      {"korvelt.key('NOSUCHKEY')", "not a key name"},
      {"korvelt.key('QUIT')", "not a key name"},
      {"korvelt.screen(26)", "a row 1..25"},
      {"korvelt.upload()", "string expected"},
      {"korvelt.download('F', 'ZX')", "one protocol letter"},
      {"korvelt.message('hi', 99)", "seconds 0..60"},
      {"this is not lua", "TEST.LUA:1:"},
      {"error('gave up')", "TEST.LUA:1: gave up"},
  };
  for (const ApiErrorCase& c : cases) {
    errors.clear();
    Start(c.script);
    platform.clock.Advance(1);
    LuaSteps();
    EXPECT_FALSE(lua.Running()) << c.script;
    // This must stop the test on failure, because the next lines read errors[0].
    ASSERT_EQ(errors.size(), 1u) << c.script;
    EXPECT_EQ(errors[0].substr(0, 3), "54 ") << c.script;
    EXPECT_NE(errors[0].find(c.message), std::string::npos) << c.script << " gave " << errors[0];
  }
}

TEST_F(LuaScriptTest, AFileThatIsNoRegularFileIsNotRead) {
  std::filesystem::create_directory(directory.File("DIR.LUA"));
  EXPECT_FALSE(lua.Start(directory.File("DIR.LUA")));
  EXPECT_FALSE(lua.Start(directory.File("MISSING.LUA")));
  // A directory and a missing file give the same error number, each with an empty text.
  EXPECT_EQ(Errors(), "22 ; 22 ");
}

TEST_F(LuaScriptTest, ReceivedTextIsBoundedAndTheWindowIsItsEnd) {
  // The clock is not advanced, so the wait stays open while 100 * 1000 = 100000 characters arrive.
  ASSERT_TRUE(Start("korvelt.wait('never', 100000) "));
  std::string chunk(1000, 'x');
  for (int i = 0; i < 100; ++i) {
    Arrive(chunk);
    lua.Step();
  }
  Arrive("the end");
  EXPECT_LE(lua.Received().size(), LuaScript::kReceivedLimit);
  EXPECT_EQ(lua.Window().size(), LuaScript::kWindowSize);
  // The window keeps the newest text, so its last seven characters are the seven of "the end".
  EXPECT_EQ(lua.Window().substr(LuaScript::kWindowSize - 7), "the end");
}

}  // namespace
}  // namespace korvelt
