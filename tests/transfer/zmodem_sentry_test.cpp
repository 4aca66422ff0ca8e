// The automatic ZMODEM start: found in received runs wherever they split it.
#include "transfer/zmodem_sentry.h"

#include <gtest/gtest.h>

#include <string>

namespace korvelt {
namespace {

// Found wherever the runs split it; near misses (a ZDLE before other bytes, a start cut
// short) are not taken for it.
TEST(ZmodemSentry, TheStartIsFoundAtEverySplitAndNearMissesAreNot) {
  const struct {
    std::string stream;
    bool start;
  } cases[] = {
      {std::string("text \x18\x18"
                   "B01 \x18"
                   "B0 more **\x18"
                   "B00000000000000\r\x8a\x11"),
       true},
      {std::string("\x18"
                   "B00"),
       true},
      {std::string("text \x18\x18"
                   "B01 \x18"
                   "B0x \x18"
                   "B\x18"
                   "B0 \x18"
                   "A00 B00 \x18"),
       false},
  };
  for (const auto& c : cases) {
    for (size_t first = 0; first <= c.stream.size(); ++first) {
      for (size_t second = first; second <= c.stream.size(); ++second) {
        ZmodemSentry sentry;
        std::string_view bytes(c.stream);
        sentry.Feed(bytes.substr(0, first), false);
        sentry.Feed(bytes.substr(first, second - first), false);
        sentry.Feed(bytes.substr(second), false);
        ASSERT_EQ(sentry.StartSeen(), c.start) << "split at " << first << " and " << second;
      }
    }
  }
}

// With local echo on, the bytes hold what the user typed: no start is taken from them,
// nor from a start that they complete.
TEST(ZmodemSentry, LocalEchoIsNotLookedAtAndClearForgetsTheStart) {
  ZmodemSentry sentry;
  sentry.Feed(
      "**\x18"
      "B00",
      true);
  EXPECT_FALSE(sentry.StartSeen());
  sentry.Feed("**\x18", false);
  sentry.Feed("B00", true);
  EXPECT_FALSE(sentry.StartSeen());
  sentry.Feed(
      "**\x18"
      "B00",
      false);
  EXPECT_TRUE(sentry.StartSeen());
  sentry.Clear();
  EXPECT_FALSE(sentry.StartSeen());
  sentry.Feed("00", false);
  EXPECT_FALSE(sentry.StartSeen()) << "the bytes kept before Clear are gone too";
}

}  // namespace
}  // namespace korvelt
