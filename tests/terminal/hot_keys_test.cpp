// The hot keys against a stand-in session on the fake platform.
#include "terminal/hot_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

using keys::AltLetter;

using testing::Slurp;

struct StandInSession : HotKeySession {
  bool carrier = true, terminalMode = false, echo = false, lineFeeds = false, destructive = true;
  bool hangUpKeyUsed = false, viewer = false, transferring = false, printer = false;
  int breaks = 0, statusBarToggles = 0, passes = 0;
  Emulation emulation = Emulation::kTeletype;
  std::string sent, echoed, lastCommand, password;
  std::function<void()> onPass;

  bool CarrierDetect() override { return carrier; }
  bool InTerminalMode() override { return terminalMode; }
  void SendByte(uint8_t byte) override { sent += static_cast<char>(byte); }
  void SendString(std::string_view text) override { sent += text; }
  void SendBreak() override { ++breaks; }
  void HangUp() override { carrier = false; }
  void SetHangUpKeyUsed() override { hangUpKeyUsed = true; }
  bool LocalEcho() override { return echo; }
  void SetLocalEcho(bool on) override { echo = on; }
  bool AddLineFeeds() override { return lineFeeds; }
  void SetAddLineFeeds(bool on) override { lineFeeds = on; }
  bool DestructiveBackspace() override { return destructive; }
  void SetDestructiveBackspace(bool on) override { destructive = on; }
  bool PrinterCaptureOn() override { return printer; }
  void SetPrinterCaptureOn(bool on) override { printer = on; }
  void Echo(uint8_t byte) override { echoed += static_cast<char>(byte); }
  void ToggleStatusBar() override { ++statusBarToggles; }
  Emulation CurrentEmulation() override { return emulation; }
  void SetEmulation(Emulation e) override { emulation = e; }
  std::string LastCommand() override { return lastCommand; }
  std::string CallPassword() override { return password; }
  void IncomingPass() override {
    ++passes;
    if (onPass) onPass();
  }
  bool TransferInProgress() override { return transferring; }
  bool InScrollBackViewer() override { return viewer; }
};

struct HotKeyBench {
  testing::TempDirectory dir;
  FakePlatform platform;
  std::vector<int> errors;
  ErrorReporter report = [this](ErrorNumber error, std::string_view) { errors.push_back(NumberOf(error)); };
  KeyReader reader{platform, report};
  Colours colours;
  Ui ui{platform, reader, colours, [] { return true; }};
  Settings settings;
  MacroSet macros;
  Recorders recorders{ui, settings, report};
  StandInSession session;
  std::vector<bool> transfers;
  std::unique_ptr<HotKeyHandler> handler;
  std::unique_ptr<PressedHookScope> hook;

  HotKeyBench() {
    settings.programPath = dir.Path();
    settings.uploadPath = dir.Path();
    settings.downloadPath = dir.Path();
    settings.logFileOn = true;
    settings.modemReset = "ATZ^M";
    platform.environment.Set("COMSPEC", "/bin/sh");
    reader.SetMacroExpander([this](int number) { return macros.Get(number); });
    HotKeyServices services{ui, reader, settings, macros, recorders, report};
    services.expandKeyTokens = [](std::string_view text) {
      std::string out(text);
      if (out.size() >= 2 && out.substr(out.size() - 2) == "^M") out.replace(out.size() - 2, 2, "\r");
      return out;
    };
    services.transfer = [this](bool upload) { transfers.push_back(upload); };
    handler = std::make_unique<HotKeyHandler>(std::move(services), session);
    hook = std::make_unique<PressedHookScope>(reader, [this](int key) { return handler->Pressed(key); });
    recorders.log.Open(recorders.LogPath(), false);
  }
  // The session's keyboard side: ALT-= toggles, keys outside the set go to the line.
  void Keys(std::initializer_list<int> codes) {
    for (int code : codes) platform.keyboard.Press(code);
    while (reader.KeyAvailable()) {
      int key = reader.ReadKey();
      if (key == keys::kAltEquals)
        handler->ToggleHotKeys();
      else if (key > 0 && !handler->InHotKeySet(key))
        session.SendByte(static_cast<uint8_t>(key));
    }
  }
  std::string Log() {
    recorders.log.Close();
    std::string text = Slurp(recorders.LogPath());
    recorders.log.Open(recorders.LogPath(), false);
    return text;
  }
  bool Logged(const std::string& text) { return Log().find("\xB3" + text + "\r\n") != std::string::npos; }
};

TEST(HotKeys, DisabledSetSendsKeyCodesAndOnlyAltEqualsActs) {
  HotKeyBench b;
  b.Keys({keys::kAltEquals, AltLetter('E'), keys::kBackspace, keys::kPgUp, keys::kAltEquals, AltLetter('E')});
  EXPECT_EQ(b.session.sent, std::string("\x92\x08\xC9", 3));
  EXPECT_TRUE(b.transfers.empty());
  EXPECT_TRUE(b.session.echo) << "ALT-E acts again once re-enabled";
  EXPECT_TRUE(b.Logged(" Extended keystrokes disabled."));
  EXPECT_TRUE(b.Logged(" Extended keystrokes re-enabled."));
}

TEST(HotKeys, TogglesOnLineAndTheirOffLineRefusals) {
  struct Case {
    int key;
    bool StandInSession::*flag;
    bool offLineToo;
  };
  for (Case c :
       {Case{AltLetter('E'), &StandInSession::echo, false}, Case{AltLetter('L'), &StandInSession::lineFeeds, false},
        Case{AltLetter('T'), &StandInSession::destructive, true}}) {
    for (bool carrier : {true, false}) {
      HotKeyBench b;
      b.session.carrier = carrier;
      bool before = b.session.*c.flag;
      b.Keys({c.key});
      EXPECT_EQ(b.session.*c.flag != before, carrier || c.offLineToo) << c.key << " carrier " << carrier;
      EXPECT_EQ(b.session.sent, "");
    }
  }
  HotKeyBench b;
  b.Keys({AltLetter('P')});
  EXPECT_TRUE(b.session.printer);
  b.Keys({AltLetter('X'), AltLetter('B'), AltLetter('R')});
  EXPECT_EQ(b.session.sent, "\x13");
  EXPECT_EQ(b.session.breaks, 1);
  EXPECT_EQ(b.session.statusBarToggles, 1);
}

TEST(HotKeys, BackspaceByTheDestructiveSwitch) {
  HotKeyBench b;
  b.session.echo = true;
  b.Keys({keys::kBackspace});
  EXPECT_EQ(b.session.sent, "\b \b");
  EXPECT_EQ(b.session.echoed, "\b \b");
  b.session.destructive = false;
  b.session.sent.clear();
  b.Keys({keys::kBackspace});
  EXPECT_EQ(b.session.sent, "\b");
}

TEST(HotKeys, RefusedPgUpAndPgDnDoNothingAndOthersKeepWorking) {
  HotKeyBench b;
  b.session.carrier = false;
  b.Keys({keys::kPgUp});
  b.session.carrier = true;
  b.session.transferring = true;
  b.Keys({keys::kPgDn});
  b.session.transferring = false;
  b.session.viewer = true;
  b.Keys({keys::kPgUp});
  EXPECT_TRUE(b.transfers.empty());
  b.Keys({AltLetter('X')});
  EXPECT_EQ(b.session.sent, "\x13");
  b.session.viewer = false;
  b.Keys({keys::kPgUp, keys::kPgDn});
  EXPECT_EQ(b.transfers, (std::vector<bool>{true, false}));
}

TEST(HotKeys, HelpPageByContextAndNoSecondPage) {
  struct Case {
    bool terminalMode, carrier;
    std::string title, line;
  };
  for (const Case& c :
       {Case{false, true, "SPECIAL KEYSTROKES WHEN ON LINE", "YOUR CURRENT PASSWORD IS SECRET"},
        Case{true, true, "KEYSTROKES WHEN ON LINE IN TERMINAL MODE", "PgDn  Download from remote system"},
        Case{true, false, "KEYSTROKES WHEN OFF LINE IN TERMINAL MODE", "ALT-D    Shell to Linux 6.1 temporarily"}}) {
    HotKeyBench b;
    b.session.terminalMode = c.terminalMode;
    b.session.carrier = c.carrier;
    b.session.password = "SECRET";
    std::string shown;
    b.platform.events.onIdle = [&] {
      if (!shown.empty()) return;
      for (int row = 1; row <= 25; ++row) shown += b.platform.screen.TrimmedRowText(row) + "\n";
      // A second F1 while the page shows must open nothing: one ESC closes it all.
      b.platform.keyboard.Press(keys::F(1));
      b.platform.keyboard.Press(keys::kEscape);
    };
    b.Keys({keys::F(1)});
    EXPECT_NE(shown.find(c.title), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.line), std::string::npos) << shown;
    EXPECT_FALSE(b.ui.HelpShowing());
    EXPECT_EQ(b.session.sent, "");
  }
  EXPECT_EQ(SpecialKeystrokesPage("Linux", "").back(), "#YOUR CURRENT PASSWORD IS NOT RECORDED");
}

TEST(HotKeys, OffLineResendsAndMacroKeys) {
  HotKeyBench b;
  b.session.carrier = false;
  b.session.terminalMode = true;
  b.session.lastCommand = "ATDT555\r";
  b.macros.Set(1, "hello");
  b.Keys({keys::F(3), keys::F(4), keys::F(6), keys::kAltF1});
  EXPECT_EQ(b.session.sent, "ATDT555\rATZ\rhello");
}

TEST(HotKeys, HangUpAsksFirst) {
  HotKeyBench b;
  b.Keys({AltLetter('H'), 'n'});
  EXPECT_TRUE(b.session.carrier);
  b.Keys({AltLetter('H'), 'y'});
  EXPECT_FALSE(b.session.carrier);
  EXPECT_TRUE(b.session.hangUpKeyUsed);
}

TEST(HotKeys, ShellOnLineIsLogged) {
  HotKeyBench b;
  b.Keys({AltLetter('D')});
  ASSERT_EQ(b.platform.children.commands.size(), 1u);
  std::string log = b.Log();
  size_t shelled = log.find("\xB3 Shelled to Linux 6.1.\r\n");
  ASSERT_NE(shelled, std::string::npos) << log;
  EXPECT_NE(log.find("\xB3 Returned from Linux 6.1.\r\n", shelled), std::string::npos);
}

TEST(HotKeys, NoteGoesToTheLog) {
  HotKeyBench b;
  b.Keys({AltLetter('N'), ' ', ' ', keys::kEnter, AltLetter('N'), 'x', keys::kEscape});
  EXPECT_TRUE(b.Logged(" NOTE:   "));
  EXPECT_EQ(b.Log().find("NOTE: x"), std::string::npos);
}

struct UploadBench : HotKeyBench {
  void Upload(const std::string& name) {
    platform.keyboard.Press(AltLetter('U'));
    for (char c : name) platform.keyboard.Press(c);
    Keys({keys::kEnter});
  }
  void Prepare(const std::string& name, const std::string& text) {
    std::ofstream(dir.File(name), std::ios::binary) << text;
  }
};

TEST(PreparedText, SentAsTypedUntilEscape) {
  UploadBench b;
  b.Prepare("NOTES.TXT", "one ~[\r\ntwo\n");
  b.session.echo = true;
  int64_t before = b.platform.clock.MonotonicMs();
  b.Upload("notes.txt");
  // Brackets go out as they are; "~" is the half-second pause of typed keys.
  EXPECT_EQ(b.session.sent, "one [\rtwo\r");
  EXPECT_GE(b.platform.clock.MonotonicMs() - before, KeyReader::kPauseMs);
  EXPECT_EQ(b.session.echoed, b.session.sent);
  EXPECT_EQ(b.session.passes, 10);
  EXPECT_TRUE(b.Logged(" Uploaded prepared text file NOTES.TXT"));

  b.session.sent.clear();
  b.session.onPass = [&] {
    if (b.session.passes == 12) b.platform.keyboard.Press(keys::kEscape);
  };
  b.Upload("NOTES.TXT");
  EXPECT_EQ(b.session.sent, "on");
  EXPECT_FALSE(b.handler->Uploading());
  EXPECT_TRUE(b.reader.PendingKeys().empty());
}

TEST(PreparedText, MissingOrBinaryFileSendsNothing) {
  UploadBench b;
  b.Prepare("PROG.BIN", std::string("MZ\0\0\x90", 5));
  b.Upload("GONE.TXT");
  EXPECT_EQ(b.errors, std::vector<int>{15});
  b.Upload("PROG.BIN");
  EXPECT_EQ(b.session.sent, "");
  b.Keys({AltLetter('U'), keys::kEscape});
  EXPECT_EQ(b.session.sent, "");
  EXPECT_EQ(b.errors.size(), 1u);
}

TEST(PreparedText, EndOfTextMarkEndsIt) {
  UploadBench b;
  b.Prepare("END.TXT", "a\r\nb\x1A rest\r\nmore\r\n");
  b.Upload("END.TXT");
  EXPECT_EQ(b.session.sent, "a\rb\r");
}

}  // namespace
}  // namespace korvelt
