// Hanging up against a simulated modem: the attempts, the warning, and DTR alone ending
// the call.
#include "serial/line_control.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "serial/call_fixture.h"

namespace korvelt {
namespace {

using testing::CallFixture;

TEST(HangUpAttempts, CarrierThatStaysUpGivesTenAttemptsAndAWarning) {
  struct Fixture : CallFixture {
    void TestBody() override {}
  } f;
  f.port.OpenPortWithFifo(1, 2400, 'N', 8, 1);
  f.modem->hangsUpOnDtr = false;
  f.modem->carrier = true;
  HangUp(f.callHost.Control());
  f.platform.events.Delay(10);
  EXPECT_EQ(std::count(f.modem->written.begin(), f.modem->written.end(), '+'), 3 * 9) << "nine hang-up strings";
  EXPECT_EQ(f.platform.speaker.Tones().size(), 4u) << "two warning beeps";
  EXPECT_TRUE(f.modem->written.ends_with("ATZ\r"));

  f.modem->written.clear();
  f.modem->hangsUpOnDtr = true;
  f.modem->carrier = true;
  HangUp(f.callHost.Control());
  f.platform.events.Delay(10);
  EXPECT_FALSE(f.modem->carrier);
  EXPECT_EQ(f.modem->written, "ATZ\r") << "DTR alone ended the call";
}

}  // namespace
}  // namespace korvelt
