// The built-in modem's command interpreter: the AT dialogue, calls, escape, rings, DTR.
#include "platform/modem/hayes_engine.h"

#include <gtest/gtest.h>

#include <map>

namespace korvelt {
namespace {

using Kind = ModemAction::Kind;
using State = HayesEngine::State;

class HayesEngineTest : public ::testing::Test {
 protected:
  HayesEngineTest()
      : engine(ModemProfile{}, [](std::string_view number) -> std::optional<std::string> {
          if (NormaliseNumber(number) == "5551234") return "bbs.example.org:2323";
          return std::nullopt;
        }) {}

  // Types text at the current time and returns what the modem answered.
  std::string Type(std::string_view text) {
    engine.FromTerminal(reinterpret_cast<const uint8_t*>(text.data()), text.size(), now);
    return TakeOutput();
  }
  std::string TakeOutput() { return engine.TakeTerminalOutput(); }
  std::string Advance(int64_t ms) {
    now += ms;
    engine.Tick(now);
    return TakeOutput();
  }
  std::vector<Kind> TakeActions() {
    std::vector<Kind> kinds;
    while (std::optional<ModemAction> action = engine.NextAction()) kinds.push_back(action->kind);
    return kinds;
  }
  std::string TakeRemote() {
    std::vector<uint8_t> bytes = engine.TakeRemoteOutput();
    return std::string(bytes.begin(), bytes.end());
  }
  void Connect() {
    Type("ATDT bbs.example.org\r");
    TakeActions();
    engine.CallConnected(now);
    TakeOutput();
  }

  HayesEngine engine;
  int64_t now = 100000;
};

struct Exchange {
  const char* typed;
  const char* answered;
};

TEST_F(HayesEngineTest, CommandDialogue) {
  // Each row runs on a fresh modem; the rows of one dialogue share it.
  const std::vector<std::vector<Exchange>> dialogues = {
      {{"AT\r", "AT\r\r\nOK\r\n"}},
      {{"at\r", "at\r\r\nOK\r\n"}},
      {{"AT S0=0\r", "AT S0=0\r\r\nOK\r\n"}},
      {{"ATZ\r", "ATZ\r\r\nOK\r\n"}},
      {{"AT&F&C1&D2\\N3%C0&K3\r", "AT&F&C1&D2\\N3%C0&K3\r\r\nOK\r\n"}},
      {{"ATE0\r", "ATE0\r\r\nOK\r\n"}, {"AT\r", "\r\nOK\r\n"}, {"ATE1\r", "\r\nOK\r\n"}},
      {{"ATV0\r", "ATV0\r0\r"}, {"ATJ\r", "ATJ\r4\r"}, {"ATDT\r", "ATDT\r4\r"}},
      {{"ATQ1\r", "ATQ1\r"}, {"ATJ\r", "ATJ\r"}, {"ATQ0\r", "ATQ0\r\r\nOK\r\n"}},
      {{"ATS7=30\r", "ATS7=30\r\r\nOK\r\n"}, {"ATS7?\r", "ATS7?\r\r\n030\r\n\r\nOK\r\n"}},
      {{"ATS2?S12?\r", "ATS2?S12?\r\r\n043\r\n\r\n050\r\n\r\nOK\r\n"}},
      {{"ATS3\r", "ATS3\r\r\nOK\r\n"}, {"AT?\r", "AT?\r\r\n013\r\n\r\nOK\r\n"}},
      {{"ATS256=1\r", "ATS256=1\r\r\nERROR\r\n"}},
      {{"ATS7=256\r", "ATS7=256\r\r\nERROR\r\n"}},
      {{"ATS=5\r", "ATS=5\r\r\nERROR\r\n"}},
      {{"ATE2\r", "ATE2\r\r\nERROR\r\n"}},
      {{"AT+GCI?\r", "AT+GCI?\r\r\nERROR\r\n"}},
      {{"AT&X\r", "AT&X\r\r\nERROR\r\n"}},
      {{"ATH\r", "ATH\r\r\nOK\r\n"}, {"ATO\r", "ATO\r\r\nNO CARRIER\r\n"}, {"ATA\r", "ATA\r\r\nNO CARRIER\r\n"}},
      {{"ATDT\r", "ATDT\r\r\nERROR\r\n"}},
      {{"ATD T ;\r", "ATD T ;\r\r\nERROR\r\n"}},
      {{"ATDT 555-0000\r", "ATDT 555-0000\r\r\nNO CARRIER\r\n"}},
      {{"ATDT host:99999\r", "ATDT host:99999\r\r\nERROR\r\n"}},
      {{"line noise AT\r", "line noise AT\r\r\nOK\r\n"}},
      {{"ATX\x08\r", "ATX\x08\r\r\nOK\r\n"}},
      {{"ATS7=9\r", "ATS7=9\r\r\nOK\r\n"},
       {"ATS7?\r", "ATS7?\r\r\n009\r\n\r\nOK\r\n"},
       {"A/", "A/\r\n009\r\n\r\nOK\r\n"}},
      {{"ATE0\r", "ATE0\r\r\nOK\r\n"}, {"ATS7=9Z\r", "\r\nOK\r\n"}, {"ATS7?\r", "ATS7?\r\r\n050\r\n\r\nOK\r\n"}},
  };
  for (const auto& dialogue : dialogues) {
    HayesEngine fresh;
    for (const Exchange& exchange : dialogue) {
      std::string_view typed = exchange.typed;
      fresh.FromTerminal(reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), now);
      EXPECT_EQ(fresh.TakeTerminalOutput(), exchange.answered) << typed;
    }
  }
}

TEST_F(HayesEngineTest, OverlongCommandLineIsAnErrorAndMemoryStaysBounded) {
  Type("ATE0\r");
  std::string line = "AT" + std::string(100000, 'S') + "\r";
  EXPECT_EQ(Type(line), "\r\nERROR\r\n");
  EXPECT_EQ(Type("AT\r"), "\r\nOK\r\n");
}

TEST_F(HayesEngineTest, DialConnectsAndDataGoesToTheRemote) {
  EXPECT_EQ(Type("ATDT 555-1234\r"), "ATDT 555-1234\r");
  std::optional<ModemAction> dial = engine.NextAction();
  ASSERT_TRUE(dial);
  DialTarget expected;
  expected.host = "bbs.example.org";
  expected.port = 2323;
  EXPECT_EQ(dial->target, expected);
  EXPECT_TRUE(TakeActions().empty()) << "one action only";
  EXPECT_FALSE(engine.Lines().carrierDetect);
  engine.CallConnected(now);
  EXPECT_EQ(TakeOutput(), "\r\nCONNECT 2400\r\n");
  EXPECT_TRUE(engine.Lines().carrierDetect);
  EXPECT_EQ(Type("hello ATH\r"), "");
  EXPECT_EQ(TakeRemote(), "hello ATH\r");
}

TEST_F(HayesEngineTest, ConnectReportsTheProfileSpeedOrThePortSpeed) {
  struct Case {
    long profileSpeed, portSpeed;
    const char* setup;
    const char* connect;
  } cases[] = {
      {0, 2400, "", "\r\nCONNECT 2400\r\n"},
      {0, 57600, "", "\r\nCONNECT 57600\r\n"},
      {9600, 2400, "", "\r\nCONNECT 9600\r\n"},
      {0, 2400, "ATX0\r", "\r\nCONNECT\r\n"},
      {300, 2400, "", "\r\nCONNECT\r\n"},
      {300, 2400, "ATV0\r", "1\r"},
      {0, 2400, "ATV0\r", "10\r"},
      {14400, 2400, "ATV0\r", "15\r"},
  };
  for (const Case& c : cases) {
    HayesEngine modem(ModemProfile{c.profileSpeed, false});
    modem.SetPortSpeed(c.portSpeed);
    std::string setup = std::string("ATE0\r") + c.setup + "ATDhost\r";
    modem.FromTerminal(reinterpret_cast<const uint8_t*>(setup.data()), setup.size(), now);
    modem.TakeTerminalOutput();
    modem.CallConnected(now);
    EXPECT_EQ(modem.TakeTerminalOutput(), c.connect) << c.profileSpeed << " " << c.setup;
  }
}

TEST_F(HayesEngineTest, FailedDialsGiveTheirResultCodes) {
  struct Case {
    const char* setup;
    ModemResult failure;
    const char* answer;
  } cases[] = {
      {"", ModemResult::kBusy, "\r\nBUSY\r\n"},
      {"", ModemResult::kNoCarrier, "\r\nNO CARRIER\r\n"},
      {"ATX0\r", ModemResult::kBusy, "\r\nNO CARRIER\r\n"},
      {"ATV0\r", ModemResult::kBusy, "7\r"},
  };
  for (const Case& c : cases) {
    HayesEngine modem;
    std::string setup = std::string("ATE0\r") + c.setup + "ATDhost\r";
    modem.FromTerminal(reinterpret_cast<const uint8_t*>(setup.data()), setup.size(), now);
    modem.TakeTerminalOutput();
    modem.CallFailed(c.failure);
    EXPECT_EQ(modem.TakeTerminalOutput(), c.answer);
    EXPECT_EQ(modem.CurrentState(), State::kCommand);
  }
}

TEST_F(HayesEngineTest, NoAnswerWhenTheCarrierWaitRunsOut) {
  Type("ATS7=5\r");
  Type("ATDhost\r");
  TakeActions();
  EXPECT_EQ(Advance(4999), "");
  EXPECT_EQ(Advance(1), "\r\nNO ANSWER\r\n");
  EXPECT_EQ(TakeActions(), std::vector<Kind>{Kind::kCancelCall});
  engine.CallConnected(now);  // too late: ignored
  EXPECT_FALSE(engine.Lines().carrierDetect);
}

TEST_F(HayesEngineTest, AKeyWhileDiallingAbandonsTheCall) {
  Type("ATDhost\r");
  TakeActions();
  EXPECT_EQ(Type("x"), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(TakeActions(), std::vector<Kind>{Kind::kCancelCall});
  EXPECT_EQ(engine.NextDeadline(), -1);
}

TEST_F(HayesEngineTest, EscapeNeedsGuardTimeBeforeAndAfter) {
  Connect();
  Type("data");
  // Too soon after data: no escape.
  EXPECT_EQ(Type("+++"), "");
  EXPECT_EQ(Advance(2000), "");
  EXPECT_TRUE(engine.InDataMode());
  // Guard time before, but a byte follows within the guard time.
  Advance(1000);
  Type("+++");
  Advance(500);
  Type("x");
  EXPECT_EQ(Advance(2000), "");
  EXPECT_TRUE(engine.InDataMode());
  // Guard time on both sides; the pluses still reach the remote.
  Advance(1000);
  TakeRemote();
  Type("+");
  Advance(200);
  Type("++");
  EXPECT_EQ(engine.NextDeadline(), now + 1000);
  EXPECT_EQ(Advance(999), "");
  EXPECT_EQ(Advance(1), "\r\nOK\r\n");
  EXPECT_EQ(TakeRemote(), "+++");
  EXPECT_EQ(engine.CurrentState(), State::kOnlineCommand);
  EXPECT_TRUE(engine.Lines().carrierDetect);
  // ATO goes back on line; +++ and ATH then hang up.
  EXPECT_EQ(Type("ATO\r"), "ATO\r\r\nCONNECT 2400\r\n");
  EXPECT_TRUE(engine.InDataMode());
  Advance(1500);
  Type("+++");
  Advance(1000);
  EXPECT_EQ(Type("ATH\r"), "ATH\r\r\nOK\r\n");
  EXPECT_EQ(TakeActions(), std::vector<Kind>{Kind::kHangUp});
  EXPECT_FALSE(engine.Lines().carrierDetect);
}

TEST_F(HayesEngineTest, TheUsualHangUpStringWorksWithTheDefaultGuardTime) {
  Connect();
  // "~~~+++~~~AT H0^M": each ~ is a 500 ms pause.
  for (char c : std::string("~~~+++~~~AT H0\r")) {
    if (c == '~') {
      Advance(500);
    } else {
      Type(std::string(1, c));
    }
  }
  EXPECT_EQ(TakeActions(), std::vector<Kind>{Kind::kHangUp});
  EXPECT_FALSE(engine.Lines().carrierDetect);
  EXPECT_EQ(TakeRemote(), "+++");
}

TEST_F(HayesEngineTest, EscapeFollowsS2AndS12) {
  Type("ATS2=33S12=10\r");  // '!' and 200 ms
  Connect();
  Advance(200);
  Type("!!!");
  EXPECT_EQ(Advance(200), "\r\nOK\r\n");
  Type("ATO\r");
  Type("ATS2=200\r");  // above 127: no escape at all
  Advance(1000);
  Type("\xC8\xC8\xC8");
  EXPECT_EQ(Advance(1000), "");
}

TEST_F(HayesEngineTest, RemoteCloseDropsTheCarrier) {
  Connect();
  engine.RemoteClosed();
  EXPECT_EQ(TakeOutput(), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(engine.Lines().carrierDetect);
  EXPECT_EQ(engine.CurrentState(), State::kCommand);
}

TEST_F(HayesEngineTest, DtrDropFollowsAmpersandD) {
  struct Case {
    const char* mode;
    State after;
    const char* answer;
    std::vector<Kind> actions;
  } cases[] = {
      {"AT&D0\r", State::kOnline, "", {}},
      {"AT&D1\r", State::kOnlineCommand, "\r\nOK\r\n", {}},
      {"AT&D2\r", State::kCommand, "\r\nNO CARRIER\r\n", {Kind::kHangUp}},
      {"AT&D3\r", State::kCommand, "\r\nNO CARRIER\r\n", {Kind::kHangUp}},
  };
  for (const Case& c : cases) {
    HayesEngine modem;
    std::string setup = std::string("ATE0\r") + c.mode + "ATDhost\r";
    modem.FromTerminal(reinterpret_cast<const uint8_t*>(setup.data()), setup.size(), now);
    while (modem.NextAction()) {}
    modem.CallConnected(now);
    modem.TakeTerminalOutput();
    modem.SetDtr(false, now);
    EXPECT_EQ(modem.CurrentState(), c.after) << c.mode;
    EXPECT_EQ(modem.TakeTerminalOutput(), c.answer) << c.mode;
    std::vector<Kind> kinds;
    while (std::optional<ModemAction> action = modem.NextAction()) kinds.push_back(action->kind);
    EXPECT_EQ(kinds, c.actions) << c.mode;
  }
}

TEST_F(HayesEngineTest, RingsRaiseRiAndAnswerAfterS0Rings) {
  Type("ATE0S0=2\r");
  TakeOutput();
  EXPECT_TRUE(engine.CallerArrived(now));
  EXPECT_FALSE(engine.CallerArrived(now));  // one caller at a time
  EXPECT_EQ(TakeOutput(), "\r\nRING\r\n");
  EXPECT_TRUE(engine.Lines().ringIndicator);
  EXPECT_EQ(Advance(HayesEngine::kRingOnMs), "");
  EXPECT_FALSE(engine.Lines().ringIndicator);
  EXPECT_EQ(engine.Register(sreg::kRingCount), 1);
  EXPECT_EQ(Advance(HayesEngine::kRingPeriodMs - HayesEngine::kRingOnMs), "\r\nRING\r\n");
  EXPECT_TRUE(TakeActions().empty()) << "the ring is heard in full first";
  EXPECT_TRUE(engine.Lines().ringIndicator);
  Advance(HayesEngine::kRingOnMs);
  EXPECT_EQ(TakeActions(), std::vector<Kind>{Kind::kAnswer});
  engine.CallConnected(now);
  EXPECT_EQ(TakeOutput(), "\r\nCONNECT 2400\r\n");
  EXPECT_FALSE(engine.Lines().ringIndicator);
  EXPECT_FALSE(engine.CallerArrived(now));  // busy while on line
}

TEST_F(HayesEngineTest, S0Of1ShowsTheRingBeforeItAnswers) {
  Type("ATE0S0=1\r");
  TakeOutput();
  EXPECT_TRUE(engine.CallerArrived(now));
  EXPECT_EQ(TakeOutput(), "\r\nRING\r\n");
  EXPECT_TRUE(engine.Lines().ringIndicator);
  EXPECT_TRUE(TakeActions().empty());
  Advance(HayesEngine::kRingOnMs - 1);
  EXPECT_TRUE(engine.Lines().ringIndicator) << "RI stays on for the whole ring";
  Advance(1);
  EXPECT_EQ(TakeActions(), std::vector<Kind>{Kind::kAnswer});
  EXPECT_FALSE(engine.Lines().ringIndicator);
}

TEST_F(HayesEngineTest, AtaAnswersARingingCallerAndACallerMayGiveUp) {
  Type("ATE0\r");
  engine.CallerArrived(now);
  Advance(HayesEngine::kRingPeriodMs * 3);
  EXPECT_EQ(engine.Register(sreg::kRingCount), 4);  // S0=0: rings on and on
  engine.CallerLeft();
  EXPECT_EQ(Advance(HayesEngine::kRingPeriodMs), "");
  EXPECT_EQ(Type("ATA\r"), "\r\nNO CARRIER\r\n");
  engine.CallerArrived(now);
  TakeOutput();
  Type("ATA\r");
  EXPECT_EQ(TakeActions(), std::vector<Kind>{Kind::kAnswer});
}

TEST_F(HayesEngineTest, NoAutoAnswerWhileDtrIsOff) {
  Type("ATE0S0=1\r");
  engine.SetDtr(false, now);
  engine.CallerArrived(now);
  EXPECT_TRUE(TakeActions().empty());
  engine.SetDtr(true, now);
  Advance(HayesEngine::kRingPeriodMs);
  EXPECT_EQ(TakeActions(), std::vector<Kind>{Kind::kAnswer});
}

TEST_F(HayesEngineTest, DialWhileOnLineIsAnErrorAndZHangsUp) {
  Connect();
  Advance(1500);
  Type("+++");
  Advance(1000);
  EXPECT_EQ(Type("ATE0DThost\r"), "ATE0DThost\r\r\nERROR\r\n");
  EXPECT_EQ(Type("ATZ\r"), "\r\nOK\r\n");
  EXPECT_EQ(TakeActions(), std::vector<Kind>{Kind::kHangUp});
  EXPECT_EQ(engine.CurrentState(), State::kCommand);
}

}  // namespace
}  // namespace korvelt
