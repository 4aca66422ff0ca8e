// The modem replies as the dialler and the session read them: the connect speed rule, the
// busy list and the Mercury access codes.
#include "serial/modem_replies.h"

#include <gtest/gtest.h>

#include "core/settings.h"

namespace korvelt {
namespace {

struct SpeedCase {
  const char* line;
  uint16_t speed;
};

TEST(ConnectSpeed, LastMatchingConnectStringWins) {
  Settings settings;
  ApplyDefaults(settings, "/tmp");
  const SpeedCase cases[] = {
      {"CONNECT 14400/ARQ", 14400}, {"CONNECT 12000", 12000},        {"CONNECT 1200", 1200}, {"CONNECT", 300},
      {"NO CARRIER", 300},          {"CONNECT 57600/V42BIS", 57600},
  };
  for (const SpeedCase& c : cases) EXPECT_EQ(DeduceConnectSpeed(c.line, settings.connectStrings), c.speed) << c.line;
  EXPECT_EQ(CutConnectLine("\r\nCONNECT 2400/REL\rjunk"), "CONNECT 2400/REL");
}

TEST(BusyListRules, SlotsAreTrimmedCutAndLimitedToEight) {
  BusyList list = BuildBusyList("NO CARRIER, BUSY, RINGING");
  EXPECT_EQ(list[0], "NO CARRIER");
  EXPECT_EQ(list[1], "BUSY");
  EXPECT_EQ(list[2], "RINGING");
  EXPECT_EQ(list[3], "");
  EXPECT_TRUE(IsBusyResponse(list, "BUSY"));
  EXPECT_TRUE(IsBusyResponse(list, "RINGING"));
  EXPECT_FALSE(IsBusyResponse(list, "CONNECT 2400")) << "empty slots never match";

  BusyList many = BuildBusyList("A,B,C,D,E,F,G,H,I,J");
  EXPECT_EQ(many[7], "H") << "responses beyond the eighth are dropped";
  EXPECT_EQ(BuildBusyList("A VERY LONG BUSY RESPONSE")[0], "A VERY LONG BUS");
  EXPECT_EQ(BuildBusyList("")[0], "");
}

TEST(Mercury, AccessCodesAreDialledButNotShown) {
  const std::string prefix = "132,9876543";
  std::string number = NumberToDial(std::string("M01234 567890\0\0", 15), prefix);
  EXPECT_EQ(number, "132,987654301234 567890");
  EXPECT_EQ(MercuryDisplayText("ATDT" + number, prefix), "ATDT01234 567890 (USING MERCURY)");
  EXPECT_EQ(MercuryDisplayText("ATDT01234", ""), "ATDT01234");
  EXPECT_EQ(NumberToDial("5551234", prefix), "5551234");
}

}  // namespace
}  // namespace korvelt
