// Scripts and learning plugged into a real terminal session over a scripted line: a
// script that never waits still lets bytes and ALT-A through, a board's text never runs a
// program, the auto dialler's hand-back, the learned script's log line, and an automatic
// download in the middle of a scripted call.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "automation/key_tokens.h"
#include "automation/lua_script.h"
#include "automation/script_learning.h"
#include "automation/script_runner.h"
#include "directory/directory_file.h"
#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "protocols/transfers.h"
#include "serial/scripted_line.h"
#include "support/temp_directory.h"
#include "terminal/script_hookup.h"
#include "terminal/session_fixture.h"
#include "terminal/session_hookup.h"

namespace korvelt {
namespace {

using testing::Slurp;

struct ScriptedSession {
  testing::TempDirectory dir;
  FakePlatform platform;
  testing::ScriptedLine* remote = nullptr;
  SerialPort port{platform.events, platform.clock,
                  [this](int) {
                    auto device = std::make_unique<testing::ScriptedLine>();
                    remote = device.get();
                    return device;
                  },
                  SerialPort::Servicing::kInEventLoop};
  Settings settings;
  std::vector<int> errors;
  ErrorReporter report = [this](ErrorNumber number, std::string_view) { errors.push_back(NumberOf(number)); };
  KeyReader reader{platform, report};
  Ui ui{platform, reader, settings.colours, [] { return true; }};
  CallState call;
  std::string password;
  bool quit = false;
  CallHost host{{platform, settings, port, call},
                ui,
                reader,
                report,
                [this](std::string_view text) {
                  return ExpandKeyTokens(text, TokenContext{settings, quit});
                },
                password};
  MacroSet macros;
  FileList fileList;
  bool overwriteMode = false;
  Recorders recorders{ui, settings, report};
  SessionRecorderParts recorderParts{recorders, host.line};
  SessionHotKeyParts hotKeyParts{HotKeyServices{ui, reader, settings, macros, recorders, report}, host.Control(),
                                 password};
  ScriptRunner runner{ScriptServices{platform, ui, settings, reader, report, host.expand, fileList, password}};
  ScriptLearning learning{LearningServices{platform, ui, settings, report, password,
                                           [this](std::string_view text) { recorders.log.LogLine(false, text); }}};
  LuaScript lua{ScriptServices{platform, ui, settings, reader, report, host.expand, fileList, password},
                [this] { return std::vector<std::string>{dir.Path()}; }};
  SessionScriptParts scriptParts{
      runner, lua, learning, ScriptCallHost{host.line, host.Control(), reader, report}, recorders, overwriteMode};
  ProtocolTable protocols;
  Transfers transfers{
      TransferServices{host.line, ui, report, recorders.log, protocols,
                       [this](ErrorNumber number, std::string_view text, int) { report(number, text); }}};
  testing::SessionUnderTest session{
      host, testing::GivenParts{&recorderParts, nullptr, &scriptParts, nullptr, &transfers, &hotKeyParts}};
  DirectoryEntry entry;
  TagSet tags{};

  ScriptedSession() {
    ApplyDefaults(settings, dir.Path());
    settings.scriptPath = dir.Path();
    settings.logFileOn = true;
    recorderParts.Attach(session);
    hotKeyParts.Attach(session);
    scriptParts.Attach(session, hotKeyParts);
    recorderParts.SetLearningName([this] { return scriptParts.LearningName(); });
    HotKeyServices& services = hotKeyParts.Handler().Services();
    services.scriptRunning = [this] { return scriptParts.Running(); };
    services.abortScript = [this] { scriptParts.AbortScript(); };
    runner.SetChainLua([this](const std::string& path) { return scriptParts.ChainLua(path); });
    protocols.FillBuiltIns();
    settings.downloadPath = dir.Path();
    TransferServices& transferServices = transfers.Services();
    transferServices.scriptRunning = [this] { return scriptParts.Running(); };
    transferServices.scriptDownloadDue = [this] {
      return runner.Running() && !runner.Searching() && runner.State() == ScriptCommand::kDownload;
    };
    transferServices.clearReceiveWindow = [this] { scriptParts.ClearReceiveWindow(); };
    port.InitialiseDriver(4096, 4096, 0, 0, 0);
    port.OpenPort(settings.portNumber, 2400, 'N', 8, 1);
    SetField(entry.name, "Night Owl");
    SetField(entry.script, "OWL");
    entry.calls = 2;
  }
  bool Shows(const std::string& text) const {
    for (int row = 1; row <= 24; ++row)
      if (platform.screen.RowText(row).find(text) != std::string::npos) return true;
    return false;
  }
  void Script(const std::string& text, const std::string& name = "OWL.SPT") {
    std::ofstream(dir.File(name), std::ios::binary) << text;
  }
  // A call typed by hand while learning: the board asks a name, owl is typed.
  void LearnACallByHand() {
    remote->Arrive("Name? ");
    platform.events.onIdle = [this] {
      if (learning.Learning() && Shows("Name?") && platform.keyboard.Waiting() == 0 && remote->written.empty())
        platform.keyboard.Type("owl\r");
      if (remote->written == "owl\r") remote->lines.carrierDetect = false;
    };
    Call();
  }
  void Call() {
    remote->lines.carrierDetect = true;
    platform.events.stallLimitMs = 120 * 1000;
    static_cast<void>(session.ConnectedSession("CONNECT 2400\r", entry, 1, tags));
  }
};

TEST(SessionScript, AScriptThatNeverWaitsLetsBytesAndAltAThrough) {
  ScriptedSession s;
  std::string body;
  for (int i = 0; i < 3000; ++i) body += "; filler " + std::to_string(i) + "\r\n";
  s.Script(":TOP\r\n" + body + "GOTO :TOP\r\n");
  int stage = 0;
  s.platform.events.onIdle = [&] {
    if (stage == 0 && s.runner.Running()) {
      s.remote->Arrive("Board text arrives\r\n");
      stage = 1;
    } else if (stage == 1 && s.Shows("Board text arrives")) {
      s.platform.keyboard.Press(keys::AltLetter('A'));
      s.platform.keyboard.Type("y");
      stage = 2;
    } else if (stage == 2 && !s.runner.Running()) {
      s.remote->lines.carrierDetect = false;
      stage = 3;
    }
  };
  s.Call();
  EXPECT_EQ(stage, 3);
  EXPECT_FALSE(s.runner.Running());
  EXPECT_TRUE(s.errors.empty());
}

TEST(SessionScript, ABoardSendingACommandTokenRunsNothing) {
  ScriptedSession s;
  s.Script("RECEIVE touch\r\nMACRO *SCREENLINE[1]\r\nSEND *SCREENLINE[1]#\r\nLOG seen *SCREENLINE[1]\r\nHANGUP\r\n");
  s.remote->Arrive("[@touch x]\r\n");
  bool started = false;
  s.platform.events.onIdle = [&] {
    started = started || s.runner.Running();
    if (started && !s.runner.Running() && s.reader.PendingKeys().empty()) s.remote->lines.carrierDetect = false;
  };
  s.Call();
  EXPECT_TRUE(s.platform.children.commands.empty());
  EXPECT_NE(s.remote->written.find("[@touch x]\r"), std::string::npos);
  EXPECT_NE(Slurp(s.dir.File("KORVELT.LOG")).find(" NOTE: seen [@touch x]"), std::string::npos);
}

TEST(SessionScript, TheAutoDiallersTimeOutIsHandedBack) {
  ScriptedSession s;
  s.call.autoDialActive = true;
  s.Script("RECEIVE never\r\n");
  bool started = false;
  s.platform.events.onIdle = [&] {
    started = started || s.runner.Running();
    if (started && !s.runner.Running()) s.remote->lines.carrierDetect = false;
  };
  s.Call();
  EXPECT_EQ(s.call.dialResult, DialResult::kHalted);
  EXPECT_EQ(s.errors, std::vector<int>{6});
}

TEST(SessionScript, AMissingScriptIsLearnedAndLogged) {
  ScriptedSession s;
  s.LearnACallByHand();
  EXPECT_FALSE(s.learning.Learning());
  EXPECT_NE(Slurp(s.dir.File("OWL.SPT")).find("RECEIVE \"Name?\"\r\nSEND \"owl#\""), std::string::npos)
      << Slurp(s.dir.File("OWL.SPT"));
  std::string log = Slurp(s.dir.File("KORVELT.LOG"));
  EXPECT_NE(log.find(" Learning Script file : OWL.SPT"), std::string::npos) << log;
  EXPECT_NE(log.find(" Script file : OWL.SPT closed by KORVELT."), std::string::npos) << log;
}

// The board writes both texts in one burst; the second RECEIVE finds its prompt.
TEST(SessionScript, TwoPromptsInOneBurstAreMatchedInTurn) {
  ScriptedSession s;
  s.Script("RECEIVE \"Welcome\"\r\nRECEIVE \"Name?\"\r\nSEND \"me#\"\r\nHANGUP\r\n");
  s.remote->Arrive("Welcome to the BBS\r\nName? ");
  bool started = false;
  s.platform.events.onIdle = [&] {
    started = started || s.runner.Running();
    if (started && !s.runner.Running()) s.remote->lines.carrierDetect = false;
  };
  s.Call();
  EXPECT_NE(s.remote->written.find("me\r"), std::string::npos) << s.remote->written;
  EXPECT_TRUE(s.errors.empty());
}

// The board's menu comes, then a ZMODEM start in the same burst. The automatic download
// clears the receive window, so the script's RECEIVE after it waits for the menu to come
// again instead of matching the one from before the download.
TEST(SessionScript, AnAutomaticDownloadLeavesNoOldTextForTheScript) {
  ScriptedSession s;
  s.settings.autoZmodem = true;
  s.Script("PAUSE 5\r\nRECEIVE \"MENU>\"\r\nSEND \"again#\"\r\nRECEIVE never\r\n");
  const std::string zmodemStart =
      "**\x18"
      "B00000000000000\r\x8a\x11";
  s.remote->Arrive("Main MENU>\r\n" + zmodemStart);
  enum Stage { kDownloading, kAbortedDownload, kWaitingAfterIt, kMenuAgain, kDone } stage = kDownloading;
  int64_t downloadEndedMs = 0;
  s.platform.events.onIdle = [&] {
    const int64_t now = s.platform.clock.MonotonicMs();
    if (stage == kDownloading && s.Shows(" Protocol Download ")) {
      s.platform.keyboard.Press(keys::kEscape);
      stage = kAbortedDownload;
    } else if (stage == kAbortedDownload && s.Shows("Error during processing (")) {
      s.platform.keyboard.Press(keys::kEnter);
      downloadEndedMs = now;
      stage = kWaitingAfterIt;
    } else if (stage == kWaitingAfterIt && now - downloadEndedMs > 10 * 1000) {
      EXPECT_EQ(s.runner.State(), ScriptCommand::kReceive);
      EXPECT_EQ(s.remote->written.find("again"), std::string::npos) << "matched the menu from before the download";
      s.remote->Arrive("Main MENU>\r\n");
      stage = kMenuAgain;
    } else if (stage == kMenuAgain && s.remote->written.find("again\r") != std::string::npos) {
      s.remote->lines.carrierDetect = false;
      stage = kDone;
    }
  };
  s.Call();
  EXPECT_EQ(stage, kDone);
  EXPECT_EQ(s.errors, std::vector<int>{12}) << "the download given up";
}

// A script name with a path of its own neither runs nor is learned outside the script
// path; a FIFO or a link to a device at the script's name is refused at once.
TEST(SessionScript, ScriptsOnlyFromPlainNamesAndRegularFiles) {
  struct Case {
    const char* name;
    std::function<void(ScriptedSession&)> plant;
    int error;
  };
  // A name of its own, so that no other run's file stands in its place outside.
  const std::string outside = "Q" + std::to_string(::getpid() % 10000);
  const std::string upward = "../" + outside;
  const Case cases[] = {
      {upward.c_str(), [](ScriptedSession&) {}, 22},
      {"FIFO", [](ScriptedSession& s) { ASSERT_EQ(::mkfifo(s.dir.File("FIFO.SPT").c_str(), 0600), 0); }, 25},
      {"ZERO", [](ScriptedSession& s) { std::filesystem::create_symlink("/dev/zero", s.dir.File("ZERO.SPT")); }, 25},
  };
  for (const Case& c : cases) {
    ScriptedSession s;
    SetField(s.entry.script, c.name);
    c.plant(s);
    s.platform.events.onIdle = [&] { s.remote->lines.carrierDetect = false; };
    s.Call();
    EXPECT_EQ(s.errors, std::vector<int>{c.error}) << c.name;
    EXPECT_FALSE(s.learning.Learning()) << c.name;
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(s.dir.Path()).parent_path().parent_path() / (outside + ".SPT")));
  }
}

// Received text waits outside the receive window until a script step reads it: a script
// that starts later, and each step of one that runs, finds the window as if every byte
// had gone in as it came.
TEST(SessionScript, TheReceiveWindowIsAsIfFedByteByByte) {
  const std::vector<std::vector<std::string>> feeds = {
      {"Login: "},
      {std::string(254, 'a'), "b", "#c"},
      {std::string(1000, 'x') + "Password?", "#", std::string(300, 'y'), "z"},
      {std::string(200, 'p'), std::string(200, 'q'), std::string(200, 'r'), "s"},
  };
  auto fedByteByByte = [](const std::vector<std::string>& pieces) {
    ReceiveWindow window;
    for (const std::string& piece : pieces)
      for (char c : piece) window.Feed(static_cast<uint8_t>(c));
    return window.Text();
  };
  for (const std::vector<std::string>& pieces : feeds) {
    ScriptedSession s;
    s.Script("RECEIVE never\r\n");
    s.scriptParts.ClearReceiveWindow();
    for (const std::string& piece : pieces) s.scriptParts.FeedReceived(piece);
    s.scriptParts.StartScript(s.entry);
    ASSERT_TRUE(s.runner.Running());
    EXPECT_EQ(s.runner.Window().Text(), fedByteByByte(pieces)) << "at the start, after " << pieces.size();
    std::vector<std::string> both = pieces;
    for (const std::string& piece : pieces) {
      s.scriptParts.FeedReceived(piece);
      both.push_back(piece);
    }
    s.scriptParts.ScriptStep();
    EXPECT_EQ(s.runner.Window().Text(), fedByteByByte(both)) << "at a step, after " << both.size();
  }
}

// Which file runs for the entry's script name OWL: an .SPT always wins over a .LUA.
TEST(SessionScript, AnSptScriptWinsOverALuaScriptOfTheSameName) {
  struct Case {
    bool spt, lua;
    const char* sent;
  };
  for (const Case& c : {Case{true, true, "spt"}, Case{false, true, "lua"}, Case{true, false, "spt"}}) {
    ScriptedSession s;
    if (c.spt) s.Script("SEND spt\r\nHANGUP\r\n");
    if (c.lua) s.Script("korvelt.send('lua') korvelt.hangup()", "OWL.LUA");
    s.platform.events.onIdle = [&] {
      if (s.remote->written.size() >= 3) s.remote->lines.carrierDetect = false;
    };
    s.Call();
    EXPECT_EQ(s.remote->written.substr(0, 3), c.sent);
    EXPECT_TRUE(s.errors.empty());
    EXPECT_FALSE(s.learning.Learning());
  }
}

TEST(SessionScript, ChainGoesOnInALuaScript) {
  ScriptedSession s;
  s.Script("SEND one\r\nCHAIN NEXT.LUA\r\nSEND never\r\n");
  s.Script("korvelt.send('|two') korvelt.hangup()", "NEXT.LUA");
  s.platform.events.onIdle = [&] {
    if (s.remote->written.size() >= 7) s.remote->lines.carrierDetect = false;
  };
  s.Call();
  EXPECT_EQ(s.remote->written.substr(0, 7), "one|two");
  EXPECT_TRUE(s.errors.empty());
}

// A Lua script waits while the board's text is shown; a sub-second sleep wakes the loop
// in its time, and ALT-A stops the script.
TEST(SessionScript, ALuaScriptWaitsSleepsAndIsAbortedWithAltA) {
  ScriptedSession s;
  s.Script(R"(
    local which, caught, count = korvelt.wait({"Password:", korvelt.pattern("(%d+) new mail")}, 30000)
    korvelt.status("Reading " .. count .. " mail")
    korvelt.send(which .. ":" .. count)
    korvelt.sleep(300)
    korvelt.send("|slept")
    korvelt.wait("never", 600000)
  )",
           "OWL.LUA");
  s.remote->Arrive("Board text. You have 3 new mail\r\n");
  int64_t sentAt = 0, sleptAt = 0;
  bool aborted = false, statusShown = false;
  s.platform.events.onIdle = [&] {
    if (!sentAt && s.remote->written == "2:3") sentAt = s.platform.clock.MonotonicMs();
    statusShown = statusShown || s.platform.screen.RowText(25).starts_with(" Reading 3 mail ");
    if (!sleptAt && s.remote->written == "2:3|slept") {
      sleptAt = s.platform.clock.MonotonicMs();
      s.platform.keyboard.Press(keys::AltLetter('A'));
      s.platform.keyboard.Type("y");
    }
    if (sleptAt && !s.lua.Running() && !aborted) {
      aborted = true;
      s.remote->lines.carrierDetect = false;
    }
  };
  s.Call();
  EXPECT_TRUE(s.Shows("Board text. You have 3 new mail"));
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(statusShown) << "the script's text in the status bar's name field: " << s.platform.screen.RowText(25);
  EXPECT_EQ(s.scriptParts.StatusText(), "") << "the name again once the script ended";
  EXPECT_GE(sleptAt - sentAt, 300);
  EXPECT_LT(sleptAt - sentAt, 400) << "the loop woke for the sleep's end, not the next second";
  EXPECT_TRUE(s.errors.empty());
}

// KORVELT_LEARN=LUA: the missing script is learned as OWL.LUA, and the next call runs it.
TEST(SessionScript, LearningWritesLuaWhenAsked) {
  ScriptedSession s;
  s.platform.environment.Set("KORVELT_LEARN", "lua");
  s.LearnACallByHand();
  std::string learned = Slurp(s.dir.File("OWL.LUA"));
  EXPECT_NE(learned.find("expect(\"Name?\")\r\nkorvelt.send(\"owl\\r\")"), std::string::npos) << learned;
  EXPECT_FALSE(std::filesystem::exists(s.dir.File("OWL.SPT")));

  s.remote->written.clear();
  s.remote->Arrive("Name? ");
  s.platform.events.onIdle = [&] {
    if (s.remote->written == "owl\r") s.remote->lines.carrierDetect = false;
  };
  s.Call();
  EXPECT_EQ(s.remote->written, "owl\r");
  EXPECT_TRUE(s.errors.empty());
}

}  // namespace
}  // namespace korvelt
