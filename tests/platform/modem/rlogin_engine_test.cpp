// The RLogin engine on its own: start strings, the server's first byte, window sizes.
#include "platform/modem/rlogin_engine.h"

#include <gtest/gtest.h>

#include <string>

namespace korvelt {
namespace {

using namespace std::string_literals;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Received(RloginEngine& engine, std::initializer_list<std::string> pieces) {
  std::vector<uint8_t> data;
  for (const std::string& piece : pieces)
    engine.Receive(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), data);
  return Text(data);
}

TEST(RloginEngine, StartStringsAreCutToWhatServersTake) {
  RloginEngine engine({"joe\0x"s, std::string(100, 'u'), "ansi", 2400});
  engine.Start();
  EXPECT_EQ(Text(engine.TakeOutput()), "\0joex\0"s + std::string(RloginEngine::kMaxField, 'u') + "\0ansi/2400\0"s);
  EXPECT_TRUE(engine.TakeOutput().empty());
}

TEST(RloginEngine, OnlyTheServersFirstByteIsItsAnswer) {
  struct Case {
    std::initializer_list<std::string> pieces;
    std::string data;
  };
  const Case cases[] = {
      {{"\0"s, "\0hello"s}, "\0hello"s},                            // the zero byte alone, then data with a NUL
      {{"\0login: "s}, "login: "},                                  // in one piece with the data
      {{"\x01Permission denied.\r\n"s}, "Permission denied.\r\n"},  // a refusal's mark
      {{"login: "s}, "login: "},                                    // a server that never acknowledged
      {{""s, "\0x"s}, "x"},                                         // nothing yet, then the answer
  };
  for (const Case& c : cases) {
    RloginEngine engine({"a", "a"});
    EXPECT_EQ(Received(engine, c.pieces), c.data);
    EXPECT_TRUE(engine.Acknowledged());
  }
}

TEST(RloginEngine, WindowSizeGoesOnlyAfterTheServerAskedAndOnEveryChange) {
  RloginEngine engine({"a", "a"});
  engine.SetWindowSize(80, 24);
  engine.Urgent(RloginEngine::kRawMode);
  engine.Urgent(RloginEngine::kDiscardOutput);
  EXPECT_TRUE(engine.TakeOutput().empty());
  EXPECT_FALSE(engine.WindowRequested());
  engine.Urgent(RloginEngine::kWindowRequest | RloginEngine::kCookedMode);
  EXPECT_EQ(Text(engine.TakeOutput()), "\xFF\xFFss\0\x18\0\x50\0\0\0\0"s);
  engine.SetWindowSize(80, 24);
  EXPECT_TRUE(engine.TakeOutput().empty()) << "no change, nothing sent";
  engine.SetWindowSize(132, 25);
  EXPECT_EQ(Text(engine.TakeOutput()), "\xFF\xFFss\0\x19\0\x84\0\0\0\0"s);
}

}  // namespace
}  // namespace korvelt
