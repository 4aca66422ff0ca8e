// The dialler against a simulated modem in virtual time: the modem strings it sends, the
// busy, time-out and connect rules, the keys while dialling, and the failures it reports.
#include "serial/dialler.h"

#include <gtest/gtest.h>

#include "platform/key_codes.h"
#include "serial/call_fixture.h"

namespace korvelt {
namespace {

using testing::CallFixture;

// Records the call the dialler hands over; the remote drops the line at once.
class RecordingSession : public OnLineSession {
 public:
  bool ConnectedSession(const std::string& modemLine, DirectoryEntry& entry, int, TagSet&) override {
    connectLines.push_back(modemLine);
    if (onCall) onCall();
    callsSeen = entry.calls;
    if (modem) modem->carrier = false;
    return false;
  }
  testing::SimulatedModem* modem = nullptr;
  std::vector<std::string> connectLines;
  int callsSeen = 0;
  std::function<void()> onCall;
  int64_t calledAtMs = 0;
};

class DiallerTest : public CallFixture {
 protected:
  DiallerTest() : dialler(Host(), session, iemsi) {
    entry = MakeBlankEntry(settings);
    SetField(entry.name, "Sunset BBS");
    SetField(entry.number, "5551234");
    entry.prefix = 1;
    entry.dialTime = 30;
    tags[0] = true;
    session.modem = modem;
    modem->responder = [this](const std::string& command) { return Answer(command); };
  }

  std::string Answer(const std::string& command) {
    if (command.rfind("ATD", 0) != 0) return "\r\nOK\r\n";
    if (dialReplies.empty()) return {};
    std::string reply = dialReplies.front();
    if (dialReplies.size() > 1) dialReplies.erase(dialReplies.begin());
    if (reply.find("CONNECT") != std::string::npos) {
      modem->Say("", 900, true);  // DCD comes up before the message
      modem->Say("\r\n" + reply + "\r\n", 1000);
      return {};
    }
    return "\r\n" + reply + "\r\n";
  }

  void Dial() { redial = dialler.DialEntry(entry, 1, tags).dialAgain; }

  RecordingSession session;
  DiallerIemsi iemsi;
  ModemDialler dialler;
  DirectoryEntry entry;
  TagSet tags{};
  bool redial = true;
  std::vector<std::string> dialReplies{"CONNECT 14400/ARQ"};
};

TEST_F(DiallerTest, NewConfigurationResetsInitialisesDialsAndConnects) {
  Dial();
  EXPECT_EQ(modem->written.substr(0, 12), "ATZ\rAT S0=0\r");
  ASSERT_GE(modem->commands.size(), 3u);
  EXPECT_EQ(modem->commands[0], "ATZ");
  EXPECT_EQ(modem->commands[1], "AT S0=0");
  EXPECT_EQ(modem->commands[2], "ATDT5551234");
  ASSERT_EQ(session.connectLines.size(), 1u);
  EXPECT_EQ(session.connectLines[0], "CONNECT 14400/ARQ");
  EXPECT_EQ(session.callsSeen, 1) << "the call is counted before the session runs";
  EXPECT_EQ(entry.calls, 1);
  EXPECT_EQ(password, "");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(FieldValue(call.currentCall.name), "Sunset BBS");
  EXPECT_TRUE(platform.speaker.Tones().empty()) << "the session plays the chime, serving the line meanwhile";
}

// The board speaks as soon as it is connected: once the carrier is up, the dialler waits
// for no more than the connect line before the session takes the line.
TEST_F(DiallerTest, TheSessionHasTheLineAsSoonAsTheConnectLineIsIn) {
  struct Case {
    const char* name;
    int carrierMs, lineMs, lineEndMs;  // after the dial command: DCD, the line, its CR
  };
  for (const Case& c : {Case{"DCD first", 900, 1000, 1000}, Case{"DCD with the line", 1000, 1000, 1000},
                        Case{"the line's end late", 900, 1000, 1300}}) {
    SCOPED_TRACE(c.name);
    session.connectLines.clear();
    int64_t lineEndAt = 0;
    modem->responder = [&](const std::string& command) -> std::string {
      if (command.rfind("ATD", 0) != 0) return "\r\nOK\r\n";
      lineEndAt = platform.clock.MonotonicMs() + c.lineEndMs;
      modem->Say("", c.carrierMs, true);
      modem->Say("\r\nCONNECT 38", c.lineMs);
      modem->Say("400\r\nWelcome", c.lineEndMs);
      return {};
    };
    session.onCall = [&] { session.calledAtMs = platform.clock.MonotonicMs(); };
    Dial();
    ASSERT_EQ(session.connectLines.size(), 1u);
    EXPECT_EQ(session.connectLines[0], "CONNECT 38400");
    EXPECT_LT(session.calledAtMs - lineEndAt, 100);
  }
}

TEST_F(DiallerTest, PrefixZeroSendsNoDialCommandAndWaitsForTheModem) {
  entry.prefix = 0;
  modem->Say("", 20000, true);
  modem->Say("\r\nCONNECT 2400\r\n", 20010);
  Dial();
  EXPECT_EQ(modem->CommandCount("ATD"), 0);
  ASSERT_EQ(session.connectLines.size(), 1u);
  EXPECT_EQ(session.connectLines[0], "CONNECT 2400");
}

TEST_F(DiallerTest, BusyRedialsASingleTaggedEntryUntilEscape) {
  dialReplies = {"BUSY"};
  TypeWhenShown("Dialling...", {});
  platform.events.onIdle = [this] {
    if (modem->CommandCount("ATD") == 3 && platform.keyboard.Waiting() == 0) platform.keyboard.Press(keys::kEscape);
  };
  Dial();
  EXPECT_EQ(modem->CommandCount("ATD"), 3);
  EXPECT_EQ(modem->CommandCount("ATZ"), 1) << "a redial does not reset the modem again";
  EXPECT_FALSE(redial);
  EXPECT_FALSE(tags[0]) << "ESC clears the queue";
  EXPECT_TRUE(session.connectLines.empty());
}

TEST_F(DiallerTest, BusyWithSeveralTaggedEntriesHandsBackAtOnce) {
  dialReplies = {"BUSY"};
  tags[4] = true;
  Dial();
  EXPECT_EQ(modem->CommandCount("ATD"), 1);
  EXPECT_TRUE(redial) << "the queue moves on to the next entry";
  EXPECT_TRUE(tags[0] && tags[4]);
  EXPECT_EQ(modem->CommandCount("+++"), 0) << "no hang-up after a busy line";
}

TEST_F(DiallerTest, TimeOutHangsUpAndDialsTheSameEntryAgainUntilSpace) {
  dialReplies = {};
  entry.dialTime = 10;
  platform.events.onIdle = [this] {
    if (modem->CommandCount("ATD") == 2 && platform.keyboard.Waiting() == 0) platform.keyboard.Press(keys::kSpace);
  };
  Dial();
  EXPECT_EQ(modem->CommandCount("ATDT5551234"), 2);
  EXPECT_TRUE(ScreenShows("DIALLING TIMED OUT"));
  EXPECT_TRUE(redial) << "SPACE leaves the redial flag set";
  EXPECT_TRUE(tags[0]);
  // The hang-up without carrier is a complete command, so the next dial is read cleanly.
  EXPECT_NE(modem->written.find("+++AT H0\rATDT5551234\r"), std::string::npos) << modem->written;
}

TEST_F(DiallerTest, UpAndDownChangeTheCountdown) {
  dialReplies = {"RINGING"};
  // RINGING is a busy response: the modem's first answer is its echo instead.
  modem->responder = [this](const std::string& command) -> std::string {
    if (command.rfind("ATD", 0) == 0) {
      modem->Say("\r\nATDT\r\n", 100);
      return {};
    }
    return "\r\nOK\r\n";
  };
  entry.dialTime = 250;
  bool raised = false, lowered = false;
  platform.events.onIdle = [&] {
    if (!raised && ScreenShows(" 250 secs")) {
      raised = true;
      for (int i = 0; i < 3; ++i) platform.keyboard.Press(keys::kUp);
    }
    // Up stops at 255 (without the limit the next seconds would show 264 or 265).
    if (raised && !lowered && (ScreenShows(" 255 secs") || ScreenShows(" 254 secs"))) {
      lowered = true;
      for (int i = 0; i < 60; ++i) platform.keyboard.Press(keys::kDown);
    }
    if (lowered && ScreenShows("DIALLING TIMED OUT") && platform.keyboard.Waiting() == 0)
      platform.keyboard.Press(keys::kEscape);
  };
  int64_t start = platform.clock.MonotonicMs();
  Dial();
  EXPECT_TRUE(raised);
  EXPECT_TRUE(lowered);
  EXPECT_LT(platform.clock.MonotonicMs() - start, 60000) << "Down to 0 times the attempt out";
}

struct FailureCase {
  const char* name;
  std::function<void(DiallerTest&)> arrange;
  int error;
  bool redialAfter;
};

TEST_F(DiallerTest, PreparationFailuresReportAndStopTheQueue) {
  const FailureCase cases[] = {
      {"no reply to reset", [](DiallerTest& t) { t.modem->responder = nullptr; }, 32, false},
      {"modem error string",
       [](DiallerTest& t) {
         t.settings.modemError = "ERROR";
         t.modem->responder = [](const std::string&) { return std::string("\r\nERROR\r\n"); };
       },
       33, false},
      {"no DSR", [](DiallerTest& t) { t.modem->dataSetReady = false; }, 10, false},
      {"port refused",
       [](DiallerTest& t) {
         t.port.ClosePort(true);
         t.modem->refuseOpen = true;
       },
       17, false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    redial = true;
    tags[0] = true;
    modem->responder = [this](const std::string& command) { return Answer(command); };
    modem->dataSetReady = true;
    modem->refuseOpen = false;
    settings.modemError.clear();
    c.arrange(*this);
    Dial();
    EXPECT_TRUE(Reported(c.error));
    EXPECT_EQ(redial, c.redialAfter);
    EXPECT_FALSE(tags[0]);
    EXPECT_TRUE(session.connectLines.empty());
  }
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().second, "1") << "#17 names the port";
}

TEST_F(DiallerTest, AnEmptyModemErrorNeverMatches) {
  settings.modemError.clear();
  Dial();
  EXPECT_FALSE(Reported(33));
  EXPECT_EQ(session.connectLines.size(), 1u);
}

TEST_F(DiallerTest, CarrierWithoutConnectLineReportsFourAndDialsAgain) {
  entry.dialTime = 10;
  modem->responder = [this](const std::string& command) -> std::string {
    if (command.rfind("ATD", 0) != 0) return "\r\nOK\r\n";
    if (modem->CommandCount("ATD") == 1) {
      modem->Say("", 500, true);
      modem->Say("\r\nCARRIER 2400\r\n", 600);  // no connect string in it
      return {};
    }
    modem->carrier = false;
    modem->Say("", 500, true);
    modem->Say("\r\nCONNECT 2400\r\n", 600);
    return {};
  };
  Dial();
  EXPECT_TRUE(Reported(4));
  EXPECT_EQ(modem->CommandCount("ATD"), 2);
  ASSERT_EQ(session.connectLines.size(), 1u);
}

TEST_F(DiallerTest, BareConnectIsTheThreeHundredStringsConnection) {
  // "CONNECT^M" expands with its CR: it finds the line as the modem ended it.
  dialReplies = {"CONNECT"};
  Dial();
  EXPECT_FALSE(Reported(4));
  ASSERT_EQ(session.connectLines.size(), 1u);
  EXPECT_EQ(session.connectLines[0], "CONNECT");
}

TEST_F(DiallerTest, ConnectLineWithoutCarrierTimesOut) {
  dialReplies = {"CONNECT 2400"};
  entry.dialTime = 10;
  modem->responder = [this](const std::string& command) -> std::string {
    if (command.rfind("ATD", 0) == 0) {
      if (modem->CommandCount("ATD") == 2) platform.keyboard.Press(keys::kEscape);
      return "\r\nCONNECT 2400\r\n";  // DCD never comes up
    }
    return "\r\nOK\r\n";
  };
  Dial();
  EXPECT_TRUE(ScreenShows("DIALLING TIMED OUT"));
  EXPECT_TRUE(session.connectLines.empty());
}

TEST_F(DiallerTest, NoiseWithoutLineEndsIsReadInBoundedPieces) {
  entry.dialTime = 10;
  modem->responder = [this](const std::string& command) -> std::string {
    if (command.rfind("ATD", 0) == 0) {
      if (modem->CommandCount("ATD") == 2) platform.keyboard.Press(keys::kEscape);
      return std::string(5000, '\x7e');
    }
    return "\r\nOK\r\n";
  };
  Dial();
  EXPECT_LE(call.modemLine.size(), 255u);
  EXPECT_TRUE(ScreenShows("DIALLING TIMED OUT"));
}

}  // namespace
}  // namespace korvelt
