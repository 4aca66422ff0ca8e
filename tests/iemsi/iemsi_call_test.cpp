// IEMSI in a dialled call on the fake platform: the working packet, the negotiation
// inside the session, the session's first minute, and a password that goes only to the line.
#include "iemsi/iemsi_call.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "iemsi/iemsi_negotiation.h"
#include "serial/call_fixture.h"
#include "terminal/session_fixture.h"

namespace korvelt {
namespace {

class RecordingRecorders : public SessionRecorders {
 public:
  bool Recording() const override { return true; }
  void CaptureWrite(std::string_view shown) override { captured += shown; }
  void RawLogBytes(std::string_view stored) override { raw += stored; }
  std::string captured, raw;
};

class CountingScript : public SessionScript {
 public:
  explicit CountingScript(const Clock& clock) : clock_(clock) {}
  void FeedReceived(std::string_view bytes) override { received += bytes; }
  bool Running() const override { return true; }
  bool ScriptStep() override {
    stepTimes.push_back(clock_.MonotonicMs());
    return false;
  }
  std::string received;
  std::vector<int64_t> stepTimes;

 private:
  const Clock& clock_;
};

class IemsiCallTest : public testing::CallFixture {
 protected:
  IemsiCallTest()
      : iemsi(
            callHost.line, ui, password, packets, [this](std::string_view text) { logged.emplace_back(text); },
            [this] { return session.GetEmulator().Current(); }),
        session(callHost, testing::GivenParts{&recorders, nullptr, &script, &iemsi, nullptr, nullptr}) {
    settings.userName = "Jane Doe";
    packets[0].title = "HOME";
    packets[0].name = "*name";
    packets[0].password = "*PASSWORD";
    port.OpenPortWithFifo(1, 38400, 'N', 8, 1);
    entry = MakeBlankEntry(settings);
    SetField(entry.name, "IEMSI BBS");
    SetField(entry.password, "Sesame");
    entry.terminal = 1;
    entry.iemsiPacket = 1;
    entry.calls = 2;
  }
  void Call() {
    call.currentCall = entry;  // as the directory hands the dialler a copy
    iemsi.PrepareForCall(entry);
    modem->carrier = true;
    TagSet tags{};
    static_cast<void>(session.ConnectedSession("CONNECT 38400", entry, 1, tags));
  }
  std::string Isi() { return BuildEmsiDataPacket("EMSI_ISI", "{DEMO}{IEMSI BBS}{}"); }
  int Count(const std::string& text) const {
    int n = 0;
    for (size_t at = modem->written.find(text); at != std::string::npos; at = modem->written.find(text, at + 1)) ++n;
    return n;
  }
  // Whether IEMSI processing was over at the given second of the call.
  void WatchOver(std::vector<int> seconds) {
    platform.events.onIdle = [this, seconds] {
      int64_t at = platform.clock.MonotonicMs() - start;
      for (int s : seconds)
        if (at / 1000 == s && !overAt.count(s)) overAt[s] = session.IemsiOver();
      if (ScreenShows(" ATTEMPTING IEMSI NEGOTIATION - PLEASE WAIT! ")) messageSeen = true;
    };
  }

  IemsiPackets packets;
  std::vector<std::string> logged;
  RecordingRecorders recorders;
  CountingScript script{platform.clock};
  IemsiCall iemsi;
  testing::SessionUnderTest session;
  DirectoryEntry entry;
  int64_t start = 0;
  std::map<int, bool> overAt;
  bool messageSeen = false;
};

TEST_F(IemsiCallTest, BoardsRequestIsAnsweredAndThePasswordGoesOnlyToTheLine) {
  start = platform.clock.MonotonicMs();
  modem->Say("Welcome\r\n**EMSI_IRQ8E08\r", 500);
  modem->Say(Isi(), 4000);
  modem->Say("Hello, Jane Doe\r\n", 5000);
  modem->Say("", 9000, false);
  WatchOver({3, 6});
  Call();
  IemsiPacket sent = packets[0];
  sent.name = "Jane Doe";
  sent.password = "Sesame";
  EXPECT_EQ(Count(BuildIciPacket(sent, Emulation::kAnsi)), 1);
  EXPECT_EQ(Count("**EMSI_ACKA490\r"), 2);
  EXPECT_TRUE(messageSeen);
  EXPECT_FALSE(overAt[3]);
  EXPECT_TRUE(overAt[6]) << "the packet number is 0 once the log-on is done";
  EXPECT_EQ(entry.iemsiPacket, 1) << "and the entry has its packet again after the call";
  EXPECT_EQ(call.IemsiPacketNumber(), 0) << "the call's own number stays 0 for the diagnostic report";
  EXPECT_EQ(logged, (std::vector<std::string>{" IEMSI negotiation started.", " IEMSI log on completed."}));
  EXPECT_TRUE(ScreenShows("Hello, Jane Doe"));
  for (const std::string* recorded : {&recorders.captured, &recorders.raw, &script.received}) {
    EXPECT_EQ(recorded->find("Sesame"), std::string::npos);
    EXPECT_EQ(recorded->find("EMSI_ISI"), std::string::npos) << "the negotiation's packets are not shown";
    EXPECT_NE(recorded->find("Hello"), std::string::npos);
  }
  auto stepsBetween = [this](int64_t from, int64_t to) {
    return std::count_if(script.stepTimes.begin(), script.stepTimes.end(),
                         [&](int64_t t) { return t > start + from && t < start + to; });
  };
  EXPECT_EQ(stepsBetween(1600, 3900), 0) << "the script waits while the negotiation has the line";
  EXPECT_GT(stepsBetween(5000, 8000), 0);
  for (const std::string& text : logged) EXPECT_EQ(text.find("Sesame"), std::string::npos);
  for (const auto& error : errors) EXPECT_EQ(error.second.find("Sesame"), std::string::npos);
}

TEST_F(IemsiCallTest, WatchingEndsAfterTheFirstMinuteEvenWhenTheLineIsQuiet) {
  start = platform.clock.MonotonicMs();
  modem->Say("**EMSI_IRQ8E08\r", 62000);
  modem->Say("", 66000, false);
  WatchOver({59, 62});
  Call();
  EXPECT_FALSE(overAt[59]);
  EXPECT_TRUE(overAt[62]) << "a second after the minute (the call was connected a second after the start)";
  EXPECT_EQ(Count("EMSI_ICI"), 0);
  EXPECT_TRUE(ScreenShows("**EMSI_IRQ8E08")) << "after the first minute a packet is only text";
  EXPECT_EQ(call.IemsiPacketNumber(), 0);
}

TEST_F(IemsiCallTest, ACallOverBeforeIemsiEndedKeepsItsPacketNumber) {
  modem->Say("Welcome\r\n", 500);
  modem->Say("", 5000, false);
  Call();
  EXPECT_EQ(call.IemsiPacketNumber(), 1);
}

TEST_F(IemsiCallTest, NegotiationBegunInTheFirstMinuteGoesOnPastIt) {
  start = platform.clock.MonotonicMs();
  modem->Say("**EMSI_IRQ8E08\r", 50000);
  modem->Say(Isi(), 65000);
  modem->Say("", 70000, false);
  WatchOver({62});
  Call();
  EXPECT_FALSE(overAt[62]);
  EXPECT_EQ(Count("**EMSI_ACKA490\r"), 2);
}

TEST_F(IemsiCallTest, TerminalModeConnectLineStartsWatchingWithoutAPassword) {
  iemsi.PrepareForCall(entry);  // the last call dialled with a packet
  iemsi.FeedLine("CONNECT 2400");
  EXPECT_FALSE(iemsi.Over());
  for (char c : std::string("**EMSI_IRQ8E08\r")) iemsi.Feed(static_cast<uint8_t>(c));
  EXPECT_TRUE(iemsi.Negotiating());
  platform.events.Delay(10);
  EXPECT_NE(modem->written.find("{Jane Doe}{}{}{}{}{}{}{TTY"), std::string::npos) << "no password in terminal mode";
  EXPECT_EQ(iemsi.WorkingPacket().password, "*PASSWORD") << "the working packet keeps its tokens";
}

}  // namespace
}  // namespace korvelt
