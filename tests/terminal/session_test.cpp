// The terminal session on the fake platform: what received bytes reach, the keys sent in
// each emulation, the status bar, the results of a call, and terminal mode.

#include <gtest/gtest.h>

#include <set>

#include "platform/key_codes.h"
#include "serial/call_fixture.h"
#include "terminal/session_fixture.h"
#include "transfer/zmodem_sentry.h"

namespace korvelt {
namespace {

using testing::CallFixture;

class RecordingScript : public SessionScript {
 public:
  void FeedReceived(std::string_view bytes) override { received += bytes; }
  std::string received;
};

class RecordingRecorders : public SessionRecorders {
 public:
  bool Recording() const override { return true; }
  bool RawLogging() const override { return rawLogging; }
  void CaptureWrite(std::string_view shown) override { captured += shown; }
  void CaptureLineEnd() override { captured += "<end>"; }
  bool rawLogging = true;
  void PrinterWrite(std::string_view shown) override { printed += shown; }
  void RawLogBytes(std::string_view stored) override { raw += stored; }
  void OpenNewSystemCapture(const DirectoryEntry&) override {
    if (onNewSystem) onNewSystem();
  }
  std::string captured, printed, raw;
  std::function<void()> onNewSystem;
};

class RecordingScrollBack : public SessionScrollBack {
 public:
  void Add(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Sees the ZMODEM start as the program's transfers do, and notes when a download begins.
class RecordingTransfers : public SessionTransfers {
 public:
  explicit RecordingTransfers(const Clock& clock) : clock_(clock) {}
  void FeedReceived(std::string_view bytes, bool localEcho) override { sentry.Feed(bytes, localEcho); }
  bool ZmodemStartSeen() const override { return sentry.StartSeen(); }
  void AutoZmodemCheck() override {
    if (!sentry.StartSeen()) return;
    sentry.Clear();
    downloadsAtMs.push_back(clock_.MonotonicMs());
  }
  ZmodemSentry sentry;
  std::vector<int64_t> downloadsAtMs;

 private:
  const Clock& clock_;
};

class SessionTest : public CallFixture {
 protected:
  SessionTest() : session(callHost, testing::GivenParts{&recorders, &scrollBack, &script, nullptr, nullptr, nullptr}) {
    port.OpenPortWithFifo(1, 38400, 'N', 8, 1);
    entry = MakeBlankEntry(settings);
    SetField(entry.name, "Sunset BBS");
    SetField(entry.number, "5551234");
    entry.terminal = 1;
    entry.dataBits = 8;
    entry.stopBits = 1;
    entry.parity = 'N';
    entry.calls = 1;
  }
  void Receive(const std::string& bytes) {
    modem->Say(bytes);
    platform.events.Delay(10);
    session.ProcessIncoming();
  }
  std::string Sent() {
    platform.events.Delay(10);
    std::string sent = modem->written;
    modem->written.clear();
    return sent;
  }

  RecordingScript script;
  RecordingRecorders recorders;
  RecordingScrollBack scrollBack;
  testing::SessionUnderTest session;
  DirectoryEntry entry;
};

TEST_F(SessionTest, AddedLineFeedsKeepTheCarriageReturnFromTheRecorders) {
  session.Switches().printerCapture = true;
  session.GetEmulator().SetAddLineFeeds(true);
  modem->carrier = true;
  platform.screen.SetCursor(1, 1);
  Receive("AB\rCD");
  EXPECT_EQ(script.received, "ABCD");
  EXPECT_EQ(recorders.printed, "ABCD");
  EXPECT_EQ(recorders.captured, "AB<end>CD");
  EXPECT_EQ(recorders.raw, "AB\rCD");
  ASSERT_EQ(scrollBack.lines.size(), 1u);
  EXPECT_EQ(scrollBack.lines[0], "AB");
  EXPECT_EQ(platform.screen.TrimmedRowText(2), "CD") << "the CR was shown as CR LF";
}

TEST_F(SessionTest, RawLogWritesEndOfFileAsNulAndCurrentLineStaysBounded) {
  modem->carrier = true;
  Receive(std::string("x\x1Ay", 3));
  EXPECT_EQ(recorders.raw, std::string("x\0y", 3));
  // A board that never sends a CR: the line for the scroll-back keeps its 80 characters.
  std::string megabyte(1 << 20, 'z');
  modem->Say(megabyte);
  for (int pass = 0; pass < 400; ++pass) {
    platform.events.Delay(10);
    session.ProcessIncoming();
  }
  EXPECT_EQ(session.Receiving().CurrentLine().size(), ScrollBackLine::kMaxLength);
}

// The line the scroll-back is given: ended by each CR, without any LF, other control
// bytes kept for the scroll-back's own rules, cut at its width, whatever the passes.
TEST_F(SessionTest, TheScrollBackGetsEachLineAsShown) {
  struct Case {
    const char* name;
    std::vector<std::string> passes;
    std::vector<std::string> lines;
    std::string current;
  };
  const std::string longLine(100, 'q');
  const Case cases[] = {
      {"CR LF lines", {"one\r\ntwo\r\n"}, {"one", "two"}, ""},
      {"LF anywhere is left out", {"a\nb\rc\n\nd"}, {"ab"}, "cd"},
      {"empty lines", {"\r\n\r\n"}, {"", ""}, ""},
      {"other controls stay", {"x\by\tz\r"}, {"x\by\tz"}, ""},
      {"a long line is cut", {longLine + "\r\nnext"}, {std::string(ScrollBackLine::kMaxLength, 'q')}, "next"},
      {"a line over passes", {"hel", "lo\r", "\nwor"}, {"hello"}, "wor"},
  };
  session.GetEmulator().SetEmulation(Emulation::kTeletype);
  modem->carrier = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scrollBack.lines.clear();
    for (const std::string& pass : c.passes) Receive(pass);
    EXPECT_EQ(scrollBack.lines, c.lines);
    EXPECT_EQ(session.Receiving().CurrentLine(), c.current);
    Receive("\r");  // the next case starts on a line of its own
  }
}

// With the capture file open and no raw log, the shown text is captured and nothing is
// handed to the raw log; once the raw log opens it takes the bytes of the next pass.
TEST_F(SessionTest, ARawLogThatIsOffTakesNothing) {
  modem->carrier = true;
  session.GetEmulator().SetEmulation(Emulation::kAnsi);
  recorders.rawLogging = false;
  Receive("A\x1B[1mB\r\n");
  EXPECT_EQ(recorders.captured, "AB\r\n");
  EXPECT_EQ(recorders.raw, "");
  recorders.rawLogging = true;
  Receive("C\x1B[0m");
  EXPECT_EQ(recorders.raw, "C\x1B[0m");
}

struct KeyCase {
  Emulation emulation;
  int key;
  const char* sent;
};

// An untranslated extended key goes as its key code.
TEST_F(SessionTest, CursorKeysAreTranslatedByEmulation) {
  const KeyCase cases[] = {
      {Emulation::kAnsi, keys::kUp, "\x1B[A"},      {Emulation::kAvatar, keys::kDelete, "\x7F"},
      {Emulation::kVt52, keys::kCtrlEnd, "\x1BJ"},  {Emulation::kAnsi, keys::kCtrlEnd, "\xF5"},
      {Emulation::kTeletype, keys::kUp, "\xC8"},    {Emulation::kVt52, keys::kCtrlPgDn, "\x1BH\x1BJ"},
      {Emulation::kVt52, keys::kDelete, "\xD3"},    {Emulation::kTeletype, 'a', "a"},
      {Emulation::kAnsi, keys::AltLetter('R'), ""},
  };
  modem->carrier = true;
  for (const KeyCase& c : cases) {
    session.GetEmulator().SetEmulation(c.emulation);
    platform.keyboard.Press(c.key);
    session.ProcessKeyboard();
    EXPECT_EQ(Sent(), c.sent) << "key " << c.key << " in emulation " << static_cast<int>(c.emulation);
  }
}

TEST_F(SessionTest, DestructiveBackspaceAndLocalEcho) {
  modem->carrier = true;
  session.Switches().destructiveBackspace = true;
  session.Switches().localEcho = true;
  platform.screen.SetCursor(1, 5);
  platform.keyboard.Type("h");
  session.ProcessKeyboard();
  platform.keyboard.Press(keys::kBackspace);
  session.ProcessKeyboard();
  EXPECT_EQ(Sent(), "h\b \b");
  EXPECT_EQ(platform.screen.At(1, 5).character, 'h');
}

TEST_F(SessionTest, DialledCallRunsUntilTheCarrierGoesAndHandsBackItsResults) {
  platform.clock.SetDateTime(2026, 12, 31, 23, 59, 50);
  TagSet tags{};
  tags[2] = true;
  bool redial = true;
  modem->carrier = true;
  // The board sends its welcome, half an escape sequence, and drops the line.
  modem->Say("Welcome\r\n\x1B[1;3", 500);
  modem->Say("", 20000, false);
  std::string bar;
  platform.events.onIdle = [&] {
    if (platform.clock.MonotonicMs() % 1000 == 0 && platform.screen.RowText(25).find("ANSI") != std::string::npos)
      bar = platform.screen.RowText(25);
  };
  redial = session.ConnectedSession("CONNECT 14400/ARQ", entry, 3, tags);
  EXPECT_FALSE(tags[2]);
  EXPECT_FALSE(redial);
  EXPECT_GE(entry.totalTime, 18) << "the time across midnight counts";
  EXPECT_LT(entry.totalTime, 30);
  EXPECT_EQ(entry.lastOn >> 16, PackDosDateTime(2027, 1, 1, 0, 0, 0) >> 16) << "the date of the call's end";
  EXPECT_EQ(call.connectSpeed, 14400);
  EXPECT_NE(bar.find(" Sunset BBS "), std::string::npos) << bar;
  EXPECT_NE(bar.find("\xB3"
                     "ANSI \xB3"
                     "14400\xB3"),
            std::string::npos)
      << bar;
  EXPECT_NE(bar.find("8-N-1\xB3"
                     "00:00:"),
            std::string::npos)
      << bar;
  EXPECT_NE(bar.find("\xB3"
                     "00:00:"),
            std::string::npos)
      << "the clock passed midnight: " << bar;
  EXPECT_TRUE(platform.screen.RowText(1).find("Welcome") != std::string::npos);

  // The next call starts clean although the last one dropped inside a sequence.
  modem->carrier = true;
  modem->Say("Z", 100);
  modem->Say("", 3000, false);
  redial = session.ConnectedSession("CONNECT 2400", entry, 3, tags);
  EXPECT_FALSE(session.GetEmulator().InSequence());
}

// The auto dialler's limits: the longest call, and minutes without data; neither applies
// to a call the auto dialler did not make.
// Boards ask for the cursor at once and wait only seconds: while the call starts (the
// chime, the port's settling time, a new system's capture question left open), what the
// board sends is shown and its questions are answered at once.
TEST_F(SessionTest, TheBoardIsAnsweredFromTheFirstMomentOfTheCall) {
  struct Case {
    const char* name;
    uint16_t calls;
    bool sound;
  };
  for (const Case& c :
       {Case{"sound on", 2, true}, Case{"first call, question open 10 s", 1, true}, Case{"sound off", 2, false}}) {
    SCOPED_TRACE(c.name);
    settings.soundMode = c.sound ? 1 : 0;
    entry.calls = c.calls;
    platform.speaker.ForgetTones();
    modem->written.clear();
    modem->carrier = true;
    const int64_t start = platform.clock.MonotonicMs();
    const std::vector<int> queriesMs = {0, 300, 900, 1500, 4000, 9000};
    for (int at : queriesMs) modem->Say("\x1B[6n", at);
    modem->Say("Welcome to the board\r\n", 50);
    modem->Say("", 12000, false);
    std::vector<int64_t> answeredMs;
    bool boardUnderQuestion = false;
    recorders.onNewSystem = [&] {
      Answer answer = ui.AskYesNo(" NEW SYSTEM BEING CONTACTED - TURN CAPTURE FILE ON? (Y/N) ");
      EXPECT_EQ(answer, Answer::kNo);
    };
    platform.events.onIdle = [&] {
      int64_t now = platform.clock.MonotonicMs() - start;
      size_t reports = static_cast<size_t>(std::count(modem->written.begin(), modem->written.end(), 'R'));
      while (answeredMs.size() < reports) answeredMs.push_back(now);
      if (ScreenShows("TURN CAPTURE FILE ON?") && ScreenShows("Welcome to the board")) boardUnderQuestion = true;
      if (now >= 10000 && ScreenShows("TURN CAPTURE FILE ON?")) platform.keyboard.Type("n");
    };
    TagSet tags{};
    static_cast<void>(session.ConnectedSession("CONNECT 38400", entry, 1, tags));
    platform.events.onIdle = nullptr;
    ASSERT_EQ(answeredMs.size(), queriesMs.size()) << ::testing::PrintToString(modem->written);
    for (size_t i = 0; i < queriesMs.size(); ++i)
      EXPECT_LE(answeredMs[i] - queriesMs[i], 100) << "the query sent " << queriesMs[i] << " ms after CONNECT";
    EXPECT_EQ(platform.speaker.Tones().size(), c.sound ? 8u : 0u);
    if (c.calls == 1) {
      EXPECT_TRUE(boardUnderQuestion) << "the board's output is drawn under the question";
      EXPECT_FALSE(ScreenShows("TURN CAPTURE FILE ON?"));
      EXPECT_TRUE(ScreenShows("Welcome to the board")) << "and stays once the question has gone";
    }
  }
}

// A board that starts a ZMODEM download right after CONNECT is answered at once, not
// after the line's settling second; the new system's question is not asked over it.
TEST_F(SessionTest, AnAutomaticDownloadRightAfterConnectStartsAtOnce) {
  RecordingTransfers transfers(platform.clock);
  testing::SessionUnderTest withTransfers(
      callHost, testing::GivenParts{&recorders, &scrollBack, &script, nullptr, &transfers, nullptr});
  settings.autoZmodem = true;
  entry.calls = 2;
  modem->carrier = true;
  const int64_t start = platform.clock.MonotonicMs();
  modem->Say(
      "rz\r**\x18"
      "B00000000000000\r\x8a\x11",
      20);
  modem->Say("", 3000, false);
  TagSet tags{};
  static_cast<void>(withTransfers.ConnectedSession("CONNECT 38400", entry, 1, tags));
  ASSERT_EQ(transfers.downloadsAtMs.size(), 1u);
  EXPECT_LE(transfers.downloadsAtMs[0] - start, 120) << "the start came 20 ms after CONNECT";
}

TEST_F(SessionTest, AutoDialLimitsHangUpAndSayWhy) {
  struct Case {
    bool autoDial;
    int dataEveryMs;  // 0: the board stays silent
    int32_t maxSeconds;
    int endsAfterSeconds;  // about
    int error;
    DialResult result;
  };
  const Case cases[] = {
      {true, 30000, 5 * 60, 5 * 60, 30, DialResult::kTimeExceeded},
      {true, 0, 60 * 60, 2 * 60, 8, DialResult::kHalted},
      {true, 30000, 60, 60, 30, DialResult::kTimeExceeded},  // a record's 0:01 is one minute
      {false, 0, 5 * 60, 15 * 60, 0, DialResult::kNone},
  };
  for (const Case& c : cases) {
    errors.clear();
    call.autoDialActive = c.autoDial;
    call.autoDialMaxSeconds = c.maxSeconds;
    call.dialResult = DialResult::kNone;
    settings.autoDialTimeout = 2;
    modem->carrier = true;
    if (c.dataEveryMs > 0)
      for (int at = c.dataEveryMs; at < 20 * 60 * 1000; at += c.dataEveryMs) modem->Say("x", at);
    modem->Say("", 15 * 60 * 1000, false);
    TagSet tags{};
    const int64_t start = platform.clock.MonotonicMs();
    static_cast<void>(session.ConnectedSession("CONNECT 2400", entry, 1, tags));
    const int64_t lasted = (platform.clock.MonotonicMs() - start) / 1000;
    EXPECT_GE(lasted, c.endsAfterSeconds) << c.error;
    EXPECT_LT(lasted, c.endsAfterSeconds + 30) << c.error;
    EXPECT_EQ(call.dialResult, c.result);
    if (c.error != 0) {
      EXPECT_TRUE(Reported(c.error)) << c.error;
    }
    if (c.error == 8) {
      EXPECT_EQ(errors.back().second, "Sunset BBS");
    }
    platform.events.Delay(static_cast<int>(21 * 60 * 1000 - lasted * 1000));  // what the board still had to say
  }
}

// A transfer starts the minutes without data again, so a long transfer is not a silent call.
TEST_F(SessionTest, RestartingTheIdleTimerPutsOffTheNoDataHangUp) {
  call.autoDialActive = true;
  call.autoDialMaxSeconds = 60 * 60;
  settings.autoDialTimeout = 2;
  modem->carrier = true;
  modem->Say("", 15 * 60 * 1000, false);
  const int64_t start = platform.clock.MonotonicMs();
  bool restarted = false;
  platform.events.onIdle = [&] {
    if (!restarted && platform.clock.MonotonicMs() - start >= 90 * 1000) {
      restarted = true;
      session.RestartIdleTimer();
    }
  };
  TagSet tags{};
  static_cast<void>(session.ConnectedSession("CONNECT 2400", entry, 1, tags));
  const int64_t lasted = (platform.clock.MonotonicMs() - start) / 1000;
  EXPECT_TRUE(restarted);
  EXPECT_GE(lasted, 90 + 2 * 60);
  EXPECT_LT(lasted, 90 + 2 * 60 + 30);
  EXPECT_EQ(call.dialResult, DialResult::kHalted);
  EXPECT_TRUE(Reported(8));
}

TEST_F(SessionTest, TerminalModeTypesToTheModemAndGoesOnLineWhenTheCarrierComes) {
  settings.defaultTerminal = 1;
  modem->responder = [this](const std::string& command) -> std::string {
    if (command.rfind("ATDT", 0) == 0) {
      modem->Say("\r\nCONNECT 9600\r\n", 300);
      modem->Say("", 400, true);
      modem->Say("Hello from the board\r\n", 500);
      modem->Say("", 5000, false);
      return {};
    }
    return "\r\nOK\r\n";
  };
  bool typed = false, escapedOnLine = false, left = false;
  std::string bar;
  platform.events.onIdle = [&] {
    if (!typed && ScreenShows("ESC exits")) {
      typed = true;
      platform.keyboard.Type("ATDT 555-1234\r");
    }
    if (modem->carrier && platform.screen.RowText(25).find('\xB3') != std::string::npos)
      bar = platform.screen.RowText(25);
    if (ScreenShows("Hello from the board") && !escapedOnLine) {
      escapedOnLine = true;
      platform.keyboard.Press(keys::kEscape);  // sent to the board, not leaving
    }
    if (escapedOnLine && !modem->carrier && !left &&
        platform.screen.RowText(25).find("ESC exits") != std::string::npos) {
      left = true;
      platform.keyboard.Press(keys::kEscape);
    }
  };
  session.TerminalMode();
  EXPECT_TRUE(left);
  EXPECT_EQ(session.LastCommand(), "ATDT 555-1234\r");
  EXPECT_EQ(modem->CommandCount("ATDT 555-1234"), 1);
  EXPECT_NE(bar.find(" 555-1234 "), std::string::npos) << "the call is named by the dialled number: " << bar;
  EXPECT_NE(bar.find("9600 "), std::string::npos) << bar;
  EXPECT_NE(modem->written.find('\x1B'), std::string::npos) << "ESC on line goes to the remote";
  EXPECT_EQ(call.connectSpeed, 9600);
}

}  // namespace
}  // namespace korvelt

namespace korvelt {
namespace {

TEST_F(SessionTest, ARequestToEndLeavesTheOnLineLoop) {
  TagSet tags{};
  modem->carrier = true;
  platform.events.onIdle = [this] {
    if (platform.clock.MonotonicMs() > 1005000) platform.events.terminationRequested = true;
  };
  EXPECT_THROW(static_cast<void>(session.ConnectedSession("CONNECT 2400", entry, 1, tags)), TerminationSignal);
}

}  // namespace
}  // namespace korvelt

namespace korvelt {
namespace {

TEST_F(SessionTest, WithoutCarrierCheckTerminalModeAsksBeforeTakingOverACall) {
  session.SetCarrierCheck(false);
  modem->carrier = true;
  TypeWhenShown("CARRIER SIGNAL DETECTED ON SERIAL PORT!", {'n'});
  session.TerminalMode();
  EXPECT_TRUE(modem->carrier) << "N keeps the call as it is";
  EXPECT_EQ(Sent(), "");
}

}  // namespace
}  // namespace korvelt

namespace korvelt {
namespace {

// What every recorder got from one session.
struct Recorded {
  std::string script, captured, printed, raw, currentLine;
  std::vector<std::string> lines;
  bool operator==(const Recorded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Recorded& r) {
  out << "script " << ::testing::PrintToString(r.script) << " capture " << ::testing::PrintToString(r.captured)
      << " printer " << ::testing::PrintToString(r.printed) << " raw " << ::testing::PrintToString(r.raw) << " line "
      << ::testing::PrintToString(r.currentLine) << " scroll-back";
  for (const std::string& line : r.lines) out << " " << ::testing::PrintToString(line);
  return out;
}

struct RunCase {
  const char* name;
  Emulation emulation;
  bool addLineFeeds;
  std::string input;
};

std::ostream& operator<<(std::ostream& out, const RunCase& c) { return out << c.name; }

class SessionRuns : public SessionTest, public ::testing::WithParamInterface<RunCase> {
 protected:
  // A fresh session given the input in one go, or a byte a pass as the ring once handed it.
  Recorded Record(bool byteAPass) {
    const RunCase& c = GetParam();
    RecordingScript runScript;
    RecordingRecorders runRecorders;
    RecordingScrollBack runScrollBack;
    testing::SessionUnderTest run(
        callHost, testing::GivenParts{&runRecorders, &runScrollBack, &runScript, nullptr, nullptr, nullptr});
    run.GetEmulator().SetEmulation(c.emulation);
    run.GetEmulator().SetAddLineFeeds(c.addLineFeeds);
    modem->carrier = true;
    platform.screen.Clear();
    platform.screen.SetCursor(1, 1);
    auto pass = [&](const std::string& bytes) {
      modem->Say(bytes);
      platform.events.Delay(2);
      run.ProcessIncoming();
    };
    if (byteAPass) {
      for (char b : c.input) pass(std::string(1, b));
    } else {
      pass(c.input);
    }
    return {runScript.received, runRecorders.captured,         runRecorders.printed,
            runRecorders.raw,   run.Receiving().CurrentLine(), runScrollBack.lines};
  }
};

TEST_P(SessionRuns, RecordersGetTheSameBytesAsFromOneByteAPass) {
  Recorded whole = Record(false);
  Recorded byByte = Record(true);
  EXPECT_EQ(whole, byByte);
  EXPECT_FALSE(whole.raw.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SessionRuns,
    ::testing::Values(RunCase{"AnsiLines", Emulation::kAnsi, false, "Hello\r\nWorld\r\n\x1B[31mred\x1B[0m text\r\nend"},
                      RunCase{"AnsiEndOfFileInAndOutOfSequences", Emulation::kAnsi, false,
                              std::string("a\x1A\x1B[\x1A"
                                          "1mb\x1A",
                                          9)},
                      RunCase{"AnsiLongLineWithoutCr", Emulation::kAnsi, false,
                              std::string(200, 'x') + "\ry\n" + std::string(90, 'z')},
                      RunCase{"AnsiAddedLineFeeds", Emulation::kAnsi, true, "ab\rc\x1B[3\r;4Hd\r\r\n"},
                      RunCase{"TeletypeControls", Emulation::kTeletype, false,
                              "a\x07\tb\x1B[m\r\n\x0C"
                              "c\x08"},
                      RunCase{"AvatarRepeatsAndCommands", Emulation::kAvatar, false,
                              "a\x19Z\x03\x16\x01\x1f"
                              "b\x1B[mc\t\x16\x19\x01-\x02\x19\r\x02line\r\n"},
                      RunCase{"Vt52PrinterCapture", Emulation::kVt52, false,
                              "a\x1BYxxb\x1BWprinted\r\nrow\x1BXnot\r\x1B^x\x1B_"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace korvelt

namespace korvelt {
namespace {

// A board that sends without pause for ten seconds, so that bytes wait at every pass:
// the bar's texts the screen showed meanwhile. Each pass of the session (a wait of the
// event loop) takes a quarter of a second.
class StreamingSessionTest : public SessionTest {
 protected:
  static constexpr int64_t kStreamMs = 10000;
  static constexpr int64_t kPassMs = 250;

  void StreamWhileOnLine() {
    platform.events.AddSource(-1, [this] {
      if (!modem->carrier || platform.events.waits == lastWaits_) return false;  // not a pass on line
      lastWaits_ = platform.events.waits;
      if (startMs_ < 0) startMs_ = platform.clock.MonotonicMs();
      if (platform.clock.MonotonicMs() - startMs_ >= kStreamMs) {
        modem->carrier = false;
        ended_ = true;
        return false;
      }
      bars.insert(platform.screen.RowText(25));
      modem->Say(std::string(2000, 'x') + "\r\n");
      platform.clock.Advance(kPassMs);
      return false;
    });
    // Terminal mode: dial, and leave once the call is over.
    platform.events.onIdle = [this] {
      if (modem->carrier || !ScreenShows("ESC exits")) return;
      if (!dialled_) platform.keyboard.Type("ATDT 555-1234\r");
      if (ended_) platform.keyboard.Press(keys::kEscape);
      dialled_ = true;
    };
  }

  std::set<std::string> bars;

 private:
  int lastWaits_ = -1;
  int64_t startMs_ = -1;
  bool dialled_ = false, ended_ = false;
};

TEST_F(StreamingSessionTest, TheBarOfADialledCallKeepsTimeWhileBytesWait) {
  TagSet tags{};
  modem->carrier = true;
  modem->Say(std::string(64 * 1024, 'x'));
  StreamWhileOnLine();
  static_cast<void>(session.ConnectedSession("CONNECT 14400", entry, 1, tags));
  EXPECT_GE(bars.size(), static_cast<size_t>(kStreamMs / 1000 - 1)) << "one bar a second";
}

TEST_F(StreamingSessionTest, TheBarOfTerminalModeOnLineKeepsTimeWhileBytesWait) {
  modem->responder = [this](const std::string& command) -> std::string {
    if (command.rfind("ATDT", 0) == 0) {
      modem->Say("\r\nCONNECT 9600\r\n", 300);
      modem->Say("", 400, true);
      modem->Say(std::string(64 * 1024, 'x'), 450);
      return {};
    }
    return "\r\nOK\r\n";
  };
  StreamWhileOnLine();
  session.TerminalMode();
  EXPECT_GE(bars.size(), static_cast<size_t>(kStreamMs / 1000 - 1)) << "one bar a second";
}

}  // namespace
}  // namespace korvelt
