// Telnet negotiation and framing of the built-in modem.
#include "platform/modem/telnet_engine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace korvelt {
namespace {

constexpr char IAC = '\xFF', DONT = '\xFE', DO = '\xFD', WONT = '\xFC', WILL = '\xFB', SB = '\xFA', SE = '\xF0';
constexpr char NOP = '\xF1';
constexpr char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

class TelnetEngineTest : public ::testing::Test {
 protected:
  std::string Receive(const std::string& bytes) {
    std::vector<uint8_t> data;
    telnet.Receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data);
    return std::string(data.begin(), data.end());
  }
  std::string Send(const std::string& bytes) {
    telnet.Send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return TakeToRemote();
  }
  std::string TakeToRemote() {
    std::vector<uint8_t> bytes = telnet.TakeOutput();
    std::string out(bytes.begin(), bytes.end());
    return out;
  }
  void AgreeBinaryBothWays() {
    telnet.Start();
    TakeToRemote();
    Receive(S({IAC, DO, BINARY, IAC, WILL, BINARY}));
    TakeToRemote();
    ASSERT_TRUE(telnet.BinaryToRemote() && telnet.BinaryFromRemote());
  }

  TelnetEngine telnet{TelnetEngine::Role::kCaller};
};

TEST_F(TelnetEngineTest, AsksForBinaryAndSuppressGoAhead) {
  telnet.Start();
  EXPECT_EQ(TakeToRemote(), S({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, SGA}));
}

TEST_F(TelnetEngineTest, AnswersABoardsNegotiation) {
  std::string data = Receive(S({IAC, DO, TTYPE, IAC, DO, NAWS, IAC, WILL, ECHO, IAC, WILL, SGA}) + "Welcome" +
                             S({IAC, SB, TTYPE, 1, IAC, SE}));
  EXPECT_EQ(data, "Welcome");
  std::string replies = TakeToRemote();
  for (const std::string& expected :
       {S({IAC, WILL, TTYPE}), S({IAC, WILL, NAWS}), S({IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE}), S({IAC, DO, ECHO}),
        S({IAC, DO, SGA}), S({IAC, SB, TTYPE, 0}) + "ANSI" + S({IAC, SE})})
    EXPECT_NE(replies.find(expected), std::string::npos) << "missing reply of " << expected.size() << " bytes";
  EXPECT_TRUE(telnet.RemoteEchoes());
  // Options we do not know are refused.
  Receive(S({IAC, DO, 42, IAC, WILL, 43}));
  EXPECT_EQ(TakeToRemote(), S({IAC, WONT, 42, IAC, DONT, 43}));
}

// A subnegotiation for an option neither side has enabled is dropped whole, whatever
// it is and wherever the packets split it; the data around it passes.
TEST_F(TelnetEngineTest, UnsolicitedSubnegotiationsAreIgnored) {
  constexpr char COMPRESS2 = 86;
  const std::string unsolicited[] = {
      S({IAC, SB, COMPRESS2, IAC, SE}),  // would start decompressing what follows
      S({IAC, SB, TTYPE, 1, IAC, SE}),   // TTYPE SEND before DO TTYPE: no answer
      S({IAC, SB, NAWS, 0, 1, IAC, IAC, 2, IAC, SE}),
      S({IAC, SB, 42, 'x', IAC, 'y', IAC, SE}),         // a stray command inside
      S({IAC, WONT, IAC, IAC, SB, IAC, 'z', IAC, SE}),  // option 255 is an option, not an IAC
  };
  for (const std::string& sb : unsolicited) {
    std::string stream = "before" + sb + "after\r\n";
    for (size_t split = 0; split <= stream.size(); ++split) {
      TelnetEngine fresh{TelnetEngine::Role::kCaller};
      std::vector<uint8_t> data;
      fresh.Receive(reinterpret_cast<const uint8_t*>(stream.data()), split, data);
      fresh.Receive(reinterpret_cast<const uint8_t*>(stream.data()) + split, stream.size() - split, data);
      std::string got(data.begin(), data.end());
      EXPECT_EQ(got.substr(0, 6), "before") << split;
      EXPECT_NE(got.find("after\r\n"), std::string::npos) << sb.size() << " split at " << split;
      EXPECT_FALSE(fresh.Failed());
      std::vector<uint8_t> replies = fresh.TakeOutput();
      EXPECT_TRUE(replies.empty()) << sb.size() << " split at " << split;
    }
  }
  // Once DO TTYPE has enabled it, the same request is answered.
  Receive(S({IAC, DO, TTYPE}));
  TakeToRemote();
  Receive(S({IAC, SB, TTYPE, 1, IAC, SE}));
  EXPECT_EQ(TakeToRemote(), S({IAC, SB, TTYPE, 0}) + "ANSI" + S({IAC, SE}));
  // A subnegotiation hidden inside an enabled one is looked at like any other: an
  // unasked-for COMPRESS2 there starts nothing, and the data after it stays as it came.
  std::string hidden = S({IAC, SB, TTYPE, 1, IAC, SB, COMPRESS2, IAC, SE}) + "plain text";
  EXPECT_EQ(Receive(hidden), "plain text");
}

TEST_F(TelnetEngineTest, IacIsDoubledBothWays) {
  EXPECT_EQ(Receive(S({'a', IAC, IAC, 'b'})), S({'a', IAC, 'b'}));
  EXPECT_EQ(Send(S({'a', IAC, 'b'})), S({'a', IAC, IAC, 'b'}));
}

TEST_F(TelnetEngineTest, CrNulOutsideBinaryMode) {
  EXPECT_EQ(Receive(S({'a', '\r', 0, 'b', '\r', '\n'})), "a\rb\r\n");
  EXPECT_EQ(Receive("x\r"), "x\r");
  EXPECT_EQ(Receive(S({0, 'y'})), "y");                // the NUL came in the next packet
  EXPECT_EQ(Receive(S({0, 'z', 0})), S({0, 'z', 0}));  // NULs after anything but CR are data
  EXPECT_EQ(Receive(S({'\r', 0, 0, '\r', '\r', 0, 'w'})), S({'\r', 0, '\r', '\r', 'w'}));
  EXPECT_EQ(Send("ATDT\r"), S({'A', 'T', 'D', 'T', '\r', 0}));
  EXPECT_EQ(Send("line\r\nnext"), "line\r\nnext");
}

TEST_F(TelnetEngineTest, BinaryModeCarriesCrAndNulAsData) {
  AgreeBinaryBothWays();
  EXPECT_EQ(Receive(S({'\r', 0})), S({'\r', 0}));
  EXPECT_EQ(Send("\r"), "\r");
}

TEST_F(TelnetEngineTest, SubnegotiationFloodStaysBoundedAndDataResumes) {
  std::string flood = S({IAC, SB, TTYPE});
  flood.append(4 << 20, 'x');  // 4 MB without an end
  std::string data = Receive(flood);
  EXPECT_LE(data.size(), flood.size());
  EXPECT_FALSE(telnet.Failed());
  std::string after = Receive(S({IAC, SE}) + "still here");
  EXPECT_NE(after.find("still here"), std::string::npos);
}

TEST_F(TelnetEngineTest, BinaryNoiseNeverGrowsTheData) {
  std::mt19937 random(7);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string data = Receive(noise);
  EXPECT_LE(data.size(), noise.size());
  TakeToRemote();
  ASSERT_FALSE(telnet.Failed());
  std::string after = Receive(S({IAC, SE}) + "ok");  // ends a subnegotiation the noise may have begun
  EXPECT_EQ(after.substr(after.size() - 2), "ok");
}

// Data runs go round libtelnet's parser only while it stands in its data state: the same
// bytes split anywhere give the same data, replies and modes.
TEST(TelnetEngineSplitTest, EverySplitGivesTheSameDataRepliesAndModes) {
  const std::string commands = S({IAC, WILL, ECHO, IAC, WILL, SGA}) + "Wel" + S({IAC, IAC}) + "come" +
                               S({'\r', 0, IAC, NOP}) + "line\r\n" + S({IAC, DO, TTYPE, IAC, SB, TTYPE, 1, IAC, SE}) +
                               "x" + S({IAC, DO, NAWS}) + "y\r" + S({IAC, SB, '\xC8', 'a', IAC, IAC, 'b', IAC, SE}) +
                               S({0}) + "z\r\n" + S({IAC, WONT, ECHO}) + "a\r\r" + S({0}) + "b\rq";
  struct Case {
    const char* name;
    std::string stream, data;
  };
  const Case cases[] = {
      {"without BINARY", commands,
       "Wel\xFF"
       "come\rline\r\nxy\rz\r\na\r\rb\rq"},
      {"with BINARY", S({IAC, WILL, BINARY}) + commands,
       S({'W', 'e', 'l', IAC}) + "come" + S({'\r', 0}) + "line\r\nxy\r" + S({0}) + "z\r\na\r\r" + S({0}) + "b\rq"},
  };
  struct Result {
    std::string data, replies;
    bool binaryIn, echoes, failed;
    bool operator==(const Result&) const = default;
  };
  auto feed = [](const std::string& stream, std::vector<size_t> cuts) {
    TelnetEngine telnet{TelnetEngine::Role::kCaller};
    std::vector<uint8_t> data;
    cuts.push_back(stream.size());
    size_t from = 0;
    for (size_t cut : cuts) {
      telnet.Receive(reinterpret_cast<const uint8_t*>(stream.data()) + from, cut - from, data);
      from = cut;
    }
    std::vector<uint8_t> replies = telnet.TakeOutput();
    return Result{std::string(data.begin(), data.end()), std::string(replies.begin(), replies.end()),
                  telnet.BinaryFromRemote(), telnet.RemoteEchoes(), telnet.Failed()};
  };
  for (const Case& c : cases) {
    const Result whole = feed(c.stream, {});
    EXPECT_EQ(whole.data, c.data) << c.name;
    EXPECT_FALSE(whole.failed || whole.echoes) << c.name;
    EXPECT_NE(whole.replies.find(S({IAC, SB, TTYPE, 0}) + "ANSI"), std::string::npos) << c.name;
    for (size_t first = 0; first <= c.stream.size(); ++first)
      for (size_t second = first; second <= c.stream.size(); ++second)
        ASSERT_EQ(feed(c.stream, {first, second}), whole) << c.name << " split at " << first << " and " << second;
  }
}

}  // namespace
}  // namespace korvelt
