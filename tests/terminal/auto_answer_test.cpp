// Terminal mode over the built-in modem answering with S0=1, in virtual time: the session
// sees the ring before the answer, so the call is the auto-answered one.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "platform/modem/built_in_modem.h"
#include "support/loopback.h"
#include "terminal/session_fixture.h"

namespace korvelt {
namespace {

bool Shows(const FakePlatform& platform, const std::string& text, int from = 1, int to = 25) {
  for (int row = from; row <= to; ++row)
    if (platform.screen.RowText(row).find(text) != std::string::npos) return true;
  return false;
}

TEST(AutoAnswer, WithS0Of1TheSessionSeesTheRingAndNamesTheCallAutoAnswer) {
  FakePlatform platform;
  platform.events.stepMs = 10;
  Settings settings;
  ApplyDefaults(settings, "/tmp");
  settings.soundMode = 1;
  uint16_t answerPort = 0;
  {
    testing::LoopbackListener probe;  // a free port, given to the modem
    answerPort = probe.port;
  }
  FakeEnvironment environment;
  environment.Set(modem_env::kListen, "127.0.0.1:" + std::to_string(answerPort));
  std::vector<ErrorNumber> errors;
  ErrorReporter report = [&](ErrorNumber number, std::string_view) { errors.push_back(number); };
  KeyReader keys(platform, report);
  Ui ui(platform, keys, settings.colours, [] { return true; });
  SerialPort port(
      platform.events, platform.clock, [&](int) { return CreateBuiltInModem(environment, platform.clock); },
      SerialPort::Servicing::kInEventLoop);
  port.InitialiseDriver(4096, 4096, 0, 0, 0);
  CallState call;
  std::string password;
  CallHost host{{platform, settings, port, call},
                ui,
                keys,
                report,
                [](std::string_view text) { return std::string(text); },
                password};
  testing::SessionUnderTest session(host, testing::GivenParts{});

  int stage = 0;
  int caller = -1;
  bool ringBeforeConnect = false;
  std::string bar;
  const int64_t giveUpMs = platform.clock.MonotonicMs() + 120000;
  platform.events.onIdle = [&] {
    if (stage < 4 && platform.clock.MonotonicMs() > giveUpMs) {
      if (caller >= 0) close(caller);
      caller = -1;
      stage = 4;  // ends the test, which then fails on what it saw
    }
    if (stage == 0 && Shows(platform, "ESC exits", 25, 25)) {
      platform.keyboard.Type("ATS0=1\r");
      stage = 1;
    } else if (stage == 1 && Shows(platform, "OK", 1, 24)) {
      caller = testing::CallLoopback(answerPort);
      stage = 2;
    } else if (stage == 2 && Shows(platform, "CONNECT", 1, 24)) {
      ringBeforeConnect = Shows(platform, "RING", 1, 24);
      stage = 3;
    } else if (stage == 3 && Shows(platform, "AUTO ANSWER MODE", 25, 25)) {
      bar = platform.screen.RowText(25);
      close(caller);  // the caller hangs up
      caller = -1;
      stage = 4;
    } else if (stage == 4 && !port.CarrierDetect(1) && Shows(platform, "ESC exits", 25, 25)) {
      platform.keyboard.Press(keys::kEscape);
      stage = 5;
    }
  };
  session.TerminalMode();
  if (caller >= 0) close(caller);
  EXPECT_EQ(stage, 5);
  EXPECT_FALSE(bar.empty()) << "the bar never named the call AUTO ANSWER MODE";
  EXPECT_TRUE(ringBeforeConnect);
  EXPECT_EQ(FieldValue(call.currentCall.name), "AUTO ANSWER MODE") << bar;
}

}  // namespace
}  // namespace korvelt
