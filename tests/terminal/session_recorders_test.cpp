// The recorders and hot keys plugged into a real terminal session over a scripted line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "automation/key_tokens.h"
#include "directory/directory_file.h"
#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "serial/scripted_line.h"
#include "support/temp_directory.h"
#include "terminal/session_fixture.h"
#include "terminal/session_hookup.h"

namespace korvelt {
namespace {

using testing::Slurp;

class RecordingScrollBack : public SessionScrollBack {
 public:
  void Add(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

struct SessionBench {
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
  ErrorReporter report = [this](ErrorNumber error, std::string_view) { errors.push_back(NumberOf(error)); };
  KeyReader reader{platform, report};
  Ui ui{platform, reader, settings.colours, [] { return true; }};
  CallState call;
  std::string password;
  CallHost host{{platform, settings, port, call},
                ui,
                reader,
                report,
                [](std::string_view text) { return std::string(text); },
                password};
  MacroSet macros;
  Recorders recorders{ui, settings, report};
  SessionRecorderParts recorderParts{recorders, host.line};
  SessionHotKeyParts hotKeyParts{HotKeyServices{ui, reader, settings, macros, recorders, report}, host.Control(),
                                 password};
  RecordingScrollBack scrollBack;
  testing::SessionUnderTest session{
      host, testing::GivenParts{&recorderParts, &scrollBack, nullptr, nullptr, nullptr, &hotKeyParts}};

  SessionBench() {
    ApplyDefaults(settings, dir.Path());
    settings.logFileOn = true;
    settings.rawLogging = true;
    recorderParts.Attach(session);
    hotKeyParts.Attach(session);
    port.InitialiseDriver(4096, 4096, 0, 0, 0);
    port.OpenPort(settings.portNumber, 2400, 'N', 8, 1);
  }
};

DirectoryEntry AnsiEntry(std::string_view name) {
  DirectoryEntry entry;
  SetField(entry.name, name);
  entry.terminal = 1;  // ANSI
  return entry;
}

// An entry that starts its calls with iCE colours: the screen shows them for the call
// only, and the raw log begins by saying so, so that a replay shows the same colours.
TEST(SessionRecorders, ACallWithIceColoursHasThemOnScreenAndInItsRawLog) {
  SessionBench b;
  DirectoryEntry entry = AnsiEntry("Art Board");
  entry.iceColours = 1;
  TagSet tags{};
  bool iceDuringCall = false;
  int stage = 0;
  b.platform.events.onIdle = [&] {
    if (stage == 0) {
      b.remote->Arrive("\x1b[5;41mART");
      stage = 1;
    } else if (stage == 1 && b.remote->incoming.empty() && !b.port.ByteAvailable()) {
      iceDuringCall = b.platform.screen.IceColours();
      b.remote->lines.carrierDetect = false;
      stage = 2;
    }
  };
  static_cast<void>(b.session.ConnectedSession("CONNECT 2400\r", entry, 1, tags));
  EXPECT_TRUE(iceDuringCall);
  EXPECT_FALSE(b.platform.screen.IceColours()) << "the directory's own screens blink as before";
  EXPECT_EQ(Slurp(b.dir.File("RAWLOG.ANS")), "\x1b[?33h\x1b[5;41mART");
}

TEST(SessionRecorders, ACallRecordedFromConnectToLoggedOff) {
  SessionBench b;
  DirectoryEntry entry;
  SetField(entry.name, "Night Owl");
  SetField(entry.number, "555-0101");
  entry.terminal = 1;  // ANSI
  entry.calls = 2;
  TagSet tags{};
  const std::string received(
      "Hi\x1A\x1B[\x1A"
      "1mthere\r\n",
      15);
  // Printer capture on, then a capture opened, before the board says anything.
  b.platform.keyboard.Press(keys::AltLetter('P'));
  b.platform.keyboard.Press(keys::AltLetter('C'));
  b.platform.keyboard.Type("Y\r");
  b.platform.printer.status = PrinterStatus::kOffLine;
  int stage = 0;
  b.platform.events.onIdle = [&] {
    if (stage == 0 && b.recorders.capture.State() == CaptureState::kActive) {
      b.remote->Arrive(received);
      stage = 1;
    } else if (stage == 1 && b.remote->incoming.empty() && !b.port.ByteAvailable()) {
      b.remote->lines.carrierDetect = false;
      stage = 2;
    }
  };
  static_cast<void>(b.session.ConnectedSession("CONNECT 2400\r", entry, 1, tags));

  EXPECT_EQ(Slurp(b.dir.File("RAWLOG.ANS")), std::string("Hi\0\x1B[\x1A"
                                                         "1mthere\r\n",
                                                         15));
  std::string capture = Slurp(b.dir.File("KORVELT.CAP"));
  EXPECT_EQ(capture.substr(0, 3), "Hi\x1A");
  EXPECT_NE(capture.find("there\r\n"), std::string::npos) << ::testing::PrintToString(capture);
  EXPECT_EQ(capture.find('\x1B'), std::string::npos);
  EXPECT_EQ(b.errors, std::vector<int>{36}) << "the printer fault is reported once";
  EXPECT_FALSE(b.session.Switches().printerCapture);
  std::string log = Slurp(b.dir.File("KORVELT.LOG"));
  for (const char* text : {" KORVELT.LOG opened", " Connected To Night Owl", " On 555-0101", " Baud ",
                           " Capture file : KORVELT.CAP Opened.", " Capture file Closed by KORVELT.", " Logged off.",
                           " Time Connected 00:00:0"})
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
}

TEST(SessionRecorders, DisabledHotKeysGoToTheLineAsKeyCodes) {
  SessionBench b;
  DirectoryEntry entry;
  SetField(entry.name, "Night Owl");
  entry.calls = 2;
  entry.destructiveBackspace = 1;
  TagSet tags{};
  for (int key : {keys::kAltEquals, keys::AltLetter('E'), keys::kBackspace, keys::kUp, keys::kMouseLeftButton,
                  keys::kAltEquals, keys::kBackspace})
    b.platform.keyboard.Press(key);
  b.platform.events.onIdle = [&] {
    if (b.platform.keyboard.Waiting() == 0) b.remote->lines.carrierDetect = false;
  };
  static_cast<void>(b.session.ConnectedSession("CONNECT 2400\r", entry, 1, tags));
  // Teletype translates no cursor key; once enabled again, Backspace is destructive.
  EXPECT_NE(b.remote->written.find(std::string("\x92\x08\xC8\b \b", 6)), std::string::npos)
      << ::testing::PrintToString(b.remote->written);
}

TEST(SessionRecorders, TheCallsLastBytesAreRecordedAndTheModemsWordsAfterItAreNot) {
  SessionBench b;
  DirectoryEntry entry = AnsiEntry("Night Owl");
  entry.calls = 2;
  TagSet tags{};
  std::string board;
  for (int i = 0; board.size() < 200 * 1024; ++i) board += "line " + std::to_string(i) + "\r\n";
  const std::string modemWords = "\r\nNO CARRIER\r\n";
  b.platform.keyboard.Press(keys::AltLetter('P'));
  b.platform.keyboard.Press(keys::AltLetter('C'));
  b.platform.keyboard.Type("Y\r");
  int stage = 0;
  b.platform.events.onIdle = [&] {
    if (stage == 0 && b.recorders.capture.State() == CaptureState::kActive) {
      b.remote->Arrive("\n" + board);  // the line feed that ended the modem's CONNECT line first
      stage = 1;
    } else if (stage == 1 && b.remote->incoming.empty()) {
      // The board hangs up with much of what it sent still in the driver's buffers; the
      // modem says so, and answers the reset that follows the hang-up.
      b.remote->lines.carrierDetect = false;
      b.remote->Arrive(modemWords + "ATZ\r\r\nOK\r\n");
      stage = 2;
    }
  };
  static_cast<void>(b.session.ConnectedSession("CONNECT 2400\r", entry, 1, tags));

  ASSERT_EQ(stage, 2);
  std::string raw = Slurp(b.dir.File("RAWLOG.ANS"));
  EXPECT_EQ(raw.size(), board.size());
  EXPECT_TRUE(raw == board) << "every byte of the call is in the raw log";
  std::string capture = Slurp(b.dir.File("KORVELT.CAP"));
  const std::string lastLine = board.substr(board.rfind("line "));
  EXPECT_NE(capture.find(lastLine), std::string::npos);
  EXPECT_EQ(capture.find("NO CARRIER"), std::string::npos);
  EXPECT_NE(b.platform.printer.printed.find(lastLine), std::string::npos);
  EXPECT_EQ(b.platform.printer.printed.find("NO CARRIER"), std::string::npos);
  bool shown = false;
  for (int row = 1; row <= 25; ++row) shown = shown || b.platform.Screen().RowText(row).find("NO CARRIER") == 0;
  EXPECT_TRUE(shown) << "the modem's words are still shown";
  ASSERT_FALSE(b.scrollBack.lines.empty());
  EXPECT_EQ(b.scrollBack.lines.back(), lastLine.substr(0, lastLine.size() - 2));
  for (std::string_view modemLine : {"NO CARRIER", "ATZ", "OK"})
    EXPECT_EQ(std::count(b.scrollBack.lines.begin(), b.scrollBack.lines.end(), modemLine), 0) << modemLine;
}

TEST(SessionRecorders, TheLineIsToldTheWindowsHeightAsTheStatusBarComesAndGoes) {
  SessionBench b;
  EXPECT_EQ(std::make_pair(b.remote->columns, b.remote->rows), std::make_pair(80, 24));
  DirectoryEntry entry;
  entry.calls = 2;
  TagSet tags{};
  b.platform.keyboard.Press(keys::AltLetter('R'));
  b.platform.keyboard.Press(keys::AltLetter('R'));
  b.platform.events.onIdle = [&] {
    if (b.platform.keyboard.Waiting() == 0) b.remote->lines.carrierDetect = false;
  };
  b.remote->rowsReported.clear();
  static_cast<void>(b.session.ConnectedSession("CONNECT 2400\r", entry, 1, tags));
  EXPECT_EQ(b.remote->rowsReported, (std::vector<int>{25, 24}));
}

// Extended keys outside the hot-key set reach the line as their key codes, typed or from
// key tokens; only the cursor and editing keys of the emulation are translated.
TEST(SessionRecorders, ExtendedKeysOutsideTheSetGoToTheLineAsKeyCodes) {
  const struct {
    int terminal;
    std::string del;
  } cases[] = {{0, "\xD3"}, {1, "\x7F"}, {2, "\x7F"}, {3, "\xD3"}};
  const std::string codes = "\x97\x98\x90\x91\xAC\x8F";  // ALT-I O Q W Z, Shift-Tab
  for (const auto& c : cases) {
    SessionBench b;
    DirectoryEntry entry;
    SetField(entry.name, "Night Owl");
    entry.calls = 2;
    entry.terminal = static_cast<uint8_t>(c.terminal);
    TagSet tags{};
    for (int key : {keys::AltLetter('I'), keys::AltLetter('O'), keys::AltLetter('Q'), keys::AltLetter('W'),
                    keys::AltLetter('Z'), keys::kShiftTab, keys::kDelete})
      b.platform.keyboard.Press(key);
    bool quit = false;
    b.reader.SetPendingKeys(ExpandKeyTokens("[S-TAB][ALT-Z][DEL]", TokenContext{b.settings, quit}));
    b.platform.events.onIdle = [&] {
      if (b.platform.keyboard.Waiting() == 0 && b.reader.PendingKeys().empty()) b.remote->lines.carrierDetect = false;
    };
    static_cast<void>(b.session.ConnectedSession("CONNECT 2400\r", entry, 1, tags));
    EXPECT_EQ(b.remote->written, "\x8F\xAC" + c.del + codes + c.del) << "terminal " << c.terminal;
  }
}

TEST(SessionRecorders, ClearingTheScreenOffLineBringsTheStatusBarBack) {
  SessionBench b;
  b.remote->lines.carrierDetect = false;
  int stage = 0;
  int64_t cleared = 0;
  std::string bar;
  b.platform.events.onIdle = [&] {
    if (stage == 0 && b.platform.screen.RowText(25).find("ESC exits") != std::string::npos) {
      b.platform.keyboard.Press(keys::F(7));
      stage = 1;
    } else if (stage == 1 && b.platform.keyboard.Waiting() == 0) {
      cleared = b.platform.clock.MonotonicMs();
      stage = 2;
    } else if (stage == 2 && b.platform.clock.MonotonicMs() - cleared > 1500) {  // passes have run
      bar = b.platform.screen.RowText(25);
      b.platform.keyboard.Press(keys::kEscape);
      stage = 3;
    }
  };
  b.session.TerminalMode();
  EXPECT_EQ(stage, 3);
  EXPECT_NE(bar.find("KORVELT version 2.00 Terminal"), std::string::npos) << bar;
}

}  // namespace
}  // namespace korvelt
