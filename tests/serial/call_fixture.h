// A call's world on the fake platform: settings of a new configuration, the key reader,
// a port whose COM1 is a simulated modem, the host of a call on it, a recorded error list.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/key_reader.h"
#include "automation/key_tokens.h"
#include "platform/fake_platform.h"
#include "serial/call_host.h"
#include "serial/dialler.h"
#include "serial/line_control.h"
#include "serial/simulated_modem.h"

namespace korvelt::testing {

class CallFixture : public ::testing::Test {
 public:
  CallFixture()
      : keys(platform, [this](ErrorNumber error, std::string_view text) { Report(error, text); }),
        ui(platform, keys, settings.colours, [this] { return settings.soundMode != 0; }),
        port(
            platform.events, platform.clock,
            [this](int) {
              auto device = std::make_unique<SimulatedModem>(platform.clock);
              modem = device.get();
              return device;
            },
            SerialPort::Servicing::kInEventLoop),
        callHost{{platform, settings, port, call},
                 ui,
                 keys,
                 [this](ErrorNumber error, std::string_view text) { Report(error, text); },
                 [this](std::string_view text) {
                   return ExpandKeyTokens(text, TokenContext{settings, quit});
                 },
                 password} {
    ApplyDefaults(settings, "/tmp");
    settings.soundMode = 1;
    port.InitialiseDriver(4096, 4096, 0, 0, 0);
    // The modem exists once the port has been opened the first time.
    port.OpenPortWithFifo(1, 2400, 'N', 8, 1);
    port.ClosePort(false);
    platform.keyboard.keepKeysOnFlush = true;
    platform.events.stepMs = 10;
  }

  void Report(ErrorNumber error, std::string_view text) { errors.push_back({NumberOf(error), std::string(text)}); }
  bool Reported(int number) const {
    for (const auto& e : errors)
      if (e.first == number) return true;
    return false;
  }
  // Keys typed once the screen shows the text (checked at every idle step).
  void TypeWhenShown(std::string text, std::vector<int> keyCodes) {
    cues.push_back({std::move(text), std::move(keyCodes), false});
    platform.events.onIdle = [this] {
      for (Cue& cue : cues) {
        if (cue.done || !ScreenShows(cue.text)) continue;
        cue.done = true;
        for (int k : cue.keys) platform.keyboard.Press(k);
      }
    };
  }
  DiallerHost Host() { return DiallerHost{callHost}; }
  bool ScreenShows(const std::string& text) const {
    for (int row = 1; row <= 25; ++row)
      if (platform.screen.RowText(row).find(text) != std::string::npos) return true;
    return false;
  }

  struct Cue {
    std::string text;
    std::vector<int> keys;
    bool done;
  };

  FakePlatform platform;
  Settings settings;
  bool quit = false;
  KeyReader keys;
  Ui ui;
  SimulatedModem* modem = nullptr;
  SerialPort port;
  CallState call;
  std::string password;
  CallHost callHost;
  std::vector<std::pair<int, std::string>> errors;
  std::vector<Cue> cues;
};

}  // namespace korvelt::testing
