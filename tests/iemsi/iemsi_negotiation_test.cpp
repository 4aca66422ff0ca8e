// The IEMSI engine: EMSI packets and checks, the EMSI_ICI byte for byte, and the
// negotiation's answers, windows and limits in virtual time.
#include "iemsi/iemsi_negotiation.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvelt {
namespace {

using Kind = IemsiAction::Kind;

const std::string kAck = "**EMSI_ACKA490\r";
const std::string kNak = "**EMSI_NAKEEC3\r";
const std::string kIrq = "**EMSI_IRQ8E08\r";

TEST(EmsiPackets, FixedPacketsCarryTheirCrc16) {
  const std::pair<const char*, const char*> cases[] = {{"EMSI_ACK", "**EMSI_ACKA490\r"},
                                                       {"EMSI_NAK", "**EMSI_NAKEEC3\r"},
                                                       {"EMSI_CLI", "**EMSI_CLIFA8C\r"},
                                                       {"EMSI_IRQ", "**EMSI_IRQ8E08\r"}};
  for (const auto& [name, text] : cases) EXPECT_EQ(EmsiControlPacket(name), text) << name;
}

TEST(EmsiPackets, Crc32IsNotInvertedAtTheEnd) {
  // The check value of CRC-32 for "123456789" is CBF43926h once inverted.
  EXPECT_EQ(EmsiCrc32("123456789"), ~0xCBF43926u);
  EXPECT_EQ(HexText(0x0000ABCDu, 8), "0000ABCD");
}

TEST(EmsiPackets, KindsByNameAndCrc16) {
  const std::pair<std::string, EmsiKind> cases[] = {
      {"**EMSI_IRQ8E08\r", EmsiKind::kIrq},  {"**EMSI_IRQ8E09\r", EmsiKind::kNone},  // a wrong CRC-16 makes it no kind
      {"**EMSI_irq8E08\r", EmsiKind::kNone}, {"**EMSI_ISI0000", EmsiKind::kIsi},     // checked later by its CRC-32
      {"**EMSI_ACKa490\r", EmsiKind::kAck},  {"**EMSI_IIR" + EmsiCrc16Text("EMSI_IIR") + "\r", EmsiKind::kIir},
      {"**EMSI_", EmsiKind::kNone},
  };
  for (const auto& [packet, kind] : cases) EXPECT_EQ(EmsiPacketKind(packet), kind) << packet;
  EXPECT_EQ(EmsiPacketKind(EmsiControlPacket("EMSI_REQ")), EmsiKind::kReq);
}

TEST(EmsiPackets, DataPacketsAreCheckedByLengthAndCrc32) {
  std::string good = BuildEmsiDataPacket("EMSI_ISI", "{BOARD}{}");
  EXPECT_EQ(good.substr(0, 14), "**EMSI_ISI0009");
  EXPECT_TRUE(EmsiCrc32Matches(good));
  EXPECT_EQ(EmsiPacketData(good), "{BOARD}{}");
  // A length that lies, hex digits that are not hex, a changed byte.
  std::string lying = "EMSI_ISI0010{BOARD}{}";
  std::string notHex = "EMSI_ISI00G9{BOARD}{}";
  for (const std::string& checked : {lying, notHex}) {
    std::string packet = "**" + checked + HexText(EmsiCrc32(checked), 8) + "\r";
    EXPECT_TRUE(EmsiCrc32Matches(packet));
    EXPECT_FALSE(EmsiPacketData(packet)) << checked;
  }
  std::string changed = good;
  changed[12] = 'X';
  EXPECT_FALSE(EmsiCrc32Matches(changed));
  EXPECT_EQ(EmsiFields("{A}{B,C}{}"), (std::vector<std::string>{"A", "B,C", ""}));
}

IemsiPacket FullPacket() {
  IemsiPacket p;
  p.title = "HOME";
  p.name = "JANE DOE";
  p.alias = "JD";
  p.location = "LEEDS";
  p.dataPhone = "0113 4960000";
  p.voicePhone = "0113 4960001";
  p.password = "SECRET";
  return p;
}

std::string Ici(const std::string& data) {
  std::string checked = "EMSI_ICI" + HexText(static_cast<uint32_t>(data.size()), 4) + data;
  return "**" + checked + HexText(EmsiCrc32(checked), 8) + "\r";
}

TEST(EmsiIci, EveryFieldAndAllEightRequests) {
  IemsiPacket p = FullPacket();
  p.flags = {1, 1, 1, 1, 1, 0, 1, 1};  // chat not allowed: HUSH
  const std::string data =
      "{JANE DOE}{JD}{LEEDS}{0113 4960000}{0113 4960001}{SECRET}{}{ANSI,24,80,0}{ZMO}{TAB,ASCII8}"
      "{NEWS,MAIL,FILE,HOT,CLR,HUSH,MORE,FSED}{KORVELT version 2.00}{}";
  std::string ici = BuildIciPacket(p, Emulation::kAnsi);
  EXPECT_EQ(ici, Ici(data));
  EXPECT_EQ(ici.substr(10, 4), "0099") << "153 characters of data";
  EXPECT_EQ(EmsiPacketData(ici), data);
}

TEST(EmsiIci, NoRequestsAndEachTerminal) {
  IemsiPacket p;
  p.flags[static_cast<size_t>(IemsiRequest::kChat)] = 1;  // chat allowed: no HUSH
  const std::pair<Emulation, const char*> terminals[] = {{Emulation::kTeletype, "{TTY,24,80,0}"},
                                                         {Emulation::kAnsi, "{ANSI,24,80,0}"},
                                                         {Emulation::kAvatar, "{AVT0,24,80,0}"},
                                                         {Emulation::kVt52, "{VT52,24,80,0}"}};
  for (const auto& [emulation, field] : terminals) {
    std::string data = std::string("{}{}{}{}{}{}{}") + field + "{ZMO}{TAB,ASCII8}{}{KORVELT version 2.00}{}";
    EXPECT_EQ(BuildIciPacket(p, emulation), Ici(data)) << field;
  }
  p.flags = {};
  EXPECT_NE(BuildIciPacket(p, Emulation::kAnsi).find("{TAB,ASCII8}{HUSH}{KORVELT"), std::string::npos);
}

TEST(EmsiIci, FiftyCharacterNameIsSentWhole) {
  IemsiPacket p;
  p.name = std::string(50, 'N');
  std::string ici = BuildIciPacket(p, Emulation::kTeletype);
  EXPECT_NE(ici.find("{" + p.name + "}"), std::string::npos);
  std::optional<std::string> data = EmsiPacketData(ici);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::stoul(ici.substr(10, 4), nullptr, 16), data->size());
}

TEST(EmsiIci, WorkingPacketFillsInNameAndPassword) {
  IemsiPacket p;
  p.name = "*name";
  p.password = "*Password";
  IemsiPacket working = ResolveWorkingPacket(p, "Jane Doe", "Open Sesame 1234567");
  EXPECT_EQ(working.name, "Jane Doe");
  EXPECT_EQ(working.password, "Open Sesame 123") << "cut to 15";
  p.name = "*NAMES";
  EXPECT_EQ(ResolveWorkingPacket(p, "Jane", "").name, "*NAMES");
}

// ---------------------------------------------------------------------------------------

class Engine : public ::testing::Test {
 protected:
  Engine() {
    IemsiPacket p = FullPacket();
    engine.Start(p);
    engine.SetTerminal(Emulation::kAnsi);
    ici = BuildIciPacket(p, Emulation::kAnsi);
  }
  // Feeds the text at the time now; returns the bytes that were left to be shown.
  std::string Feed(const std::string& text) {
    std::string shown;
    for (char c : text)
      if (!engine.Feed(static_cast<uint8_t>(c), now)) shown += c;
    Collect();
    return shown;
  }
  void Tick() {
    engine.Tick(now);
    Collect();
  }
  void Collect() {
    for (IemsiAction& action : engine.TakeActions()) {
      if (action.kind == Kind::kSend) sent.push_back(action.text);
      if (action.kind == Kind::kShowMessage) messages.push_back(action.text);
      if (action.kind == Kind::kLogLine) logged.push_back(action.text);
    }
  }
  int Count(const std::string& packet) const { return static_cast<int>(std::count(sent.begin(), sent.end(), packet)); }
  std::string Isi(std::string data = "{DEMO BOARD}{}") { return BuildEmsiDataPacket("EMSI_ISI", data); }

  IemsiNegotiation engine;
  int64_t now = 1000;
  std::string ici;
  std::vector<std::string> sent, messages, logged;
};

TEST_F(Engine, IrqStartsTheNegotiationAndAGoodIsiIsAcknowledgedTwice) {
  EXPECT_EQ(Feed("Welcome\r\n" + kIrq), "Welcome\r\n**EMSI_") << "the prefix is shown, the rest is not";
  EXPECT_EQ(engine.State(), IemsiState::kNegotiating);
  EXPECT_EQ(messages, std::vector<std::string>{" ATTEMPTING IEMSI NEGOTIATION - PLEASE WAIT! "});
  EXPECT_EQ(sent, std::vector<std::string>{ici});
  EXPECT_EQ(Feed("Display? " + Isi()), "") << "nothing is shown while negotiating";
  EXPECT_EQ(sent, (std::vector<std::string>{ici, kAck, kAck}));
  EXPECT_EQ(engine.State(), IemsiState::kEnded);
  EXPECT_EQ(engine.Outcome(), IemsiOutcome::kLoggedOn);
  EXPECT_EQ(logged, (std::vector<std::string>{" IEMSI negotiation started.", " IEMSI log on completed."}));
  EXPECT_EQ(Feed("Hello"), "Hello");
}

TEST_F(Engine, NoiseInThePrefixOrABadCrc16StartsNothing) {
  for (const std::string& text : {std::string("**EMxyzSI_IRQ8E08\r"), std::string("**EMSI_IRQ8E09\r")}) {
    Feed(text);
    EXPECT_EQ(engine.State(), IemsiState::kWatching) << text;
    EXPECT_TRUE(sent.empty());
  }
}

TEST_F(Engine, MailerRequestIsAnsweredAndWatchingGoesOn) {
  Feed(EmsiControlPacket("EMSI_REQ"));
  EXPECT_EQ(messages, std::vector<std::string>{" IEMSI ATTEMPTING TO BYPASS MAILER SYSTEM! "});
  EXPECT_EQ(sent, std::vector<std::string>{"**EMSI_CLIFA8C\r"});
  EXPECT_EQ(engine.State(), IemsiState::kWatching);
  Feed(EmsiControlPacket("EMSI_IIR"));
  EXPECT_EQ(engine.State(), IemsiState::kEnded);
  EXPECT_EQ(engine.Outcome(), IemsiOutcome::kInterrupted);
}

TEST_F(Engine, BadIsiGetsNakAndANewWindowWithoutAnotherIci) {
  Feed(kIrq);
  std::string bad = Isi();
  bad[bad.size() - 2] = bad[bad.size() - 2] == '0' ? '1' : '0';
  Feed(bad);
  EXPECT_EQ(sent, (std::vector<std::string>{ici, kNak}));
  now += 19'000;
  Tick();
  EXPECT_EQ(Count(ici), 1) << "the new window began with the NAK";
  Feed(Isi());
  EXPECT_EQ(Count(kAck), 2);
}

TEST_F(Engine, ThreeWindowsOfTwentySecondsThenSilence) {
  Feed(kIrq);
  for (int64_t second = 1; second <= 70; ++second) {
    now += 1000;
    Tick();
    if (second == 19) {
      EXPECT_EQ(Count(ici), 1);
    }
    if (second == 20) {
      EXPECT_EQ(Count(ici), 2);
    }
    if (second == 40) {
      EXPECT_EQ(Count(ici), 3);
    }
    if (second == 59) {
      EXPECT_EQ(engine.State(), IemsiState::kNegotiating);
    }
  }
  EXPECT_EQ(Count(ici), 3) << "no ICI goes out without a window to answer it in";
  EXPECT_EQ(engine.Outcome(), IemsiOutcome::kAbandoned);
  EXPECT_EQ(logged.back(), " IEMSI negotiation abandoned.");
  EXPECT_EQ(messages.size(), 3u);
}

TEST_F(Engine, BoardAnsweringEveryIciWithNakIsGivenUp) {
  Feed(kIrq);
  for (int i = 0; i < 10; ++i) Feed(kNak);
  EXPECT_EQ(Count(ici), 3);
  EXPECT_EQ(engine.Outcome(), IemsiOutcome::kAbandoned);
  EXPECT_EQ(Feed("text"), "text");
}

TEST_F(Engine, EndlessPacketsAreCutAt2048Characters) {
  // Watching: after the prefix at most 2048 characters are taken, then text shows again.
  std::string flood(1 << 20, 'x');
  std::string shown = Feed("**EMSI_" + flood);
  EXPECT_EQ(shown.size(), 7 + flood.size() - (IemsiNegotiation::kPacketLimit - 7));
  EXPECT_EQ(engine.State(), IemsiState::kWatching);
  // Negotiating: an EMSI_ISI that never ends is cut, refused, and the window goes on.
  Feed(kIrq);
  Feed("**EMSI_ISI" + std::string(5000, '7'));
  EXPECT_EQ(Count(kNak), 1);
  EXPECT_EQ(engine.State(), IemsiState::kNegotiating);
  Feed(Isi());
  EXPECT_EQ(engine.Outcome(), IemsiOutcome::kLoggedOn);
}

TEST_F(Engine, ModemTextEndsAPacketWithoutItsCr) {
  engine.FeedText("CONNECT 38400/ARQ **EMSI_IRQ8E08", now);
  Collect();
  EXPECT_EQ(engine.State(), IemsiState::kNegotiating);
  EXPECT_EQ(sent, std::vector<std::string>{ici});
}

}  // namespace
}  // namespace korvelt
