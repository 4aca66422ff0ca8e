// The configuration menu on the fake platform: settings decoded from a record, keys typed
// ahead, and what the menu asked of the program recorded.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "setup/configuration_menu.h"
#include "support/temp_directory.h"

namespace korvelt::testing {

struct ConfigurationBench {
  ConfigurationBench() {
    ApplyDefaults(settings, dir.Path());
    EncodeSettings(settings, record);
    platform.events.onIdle = [this] {
      if (steps_.empty()) return;
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step.first();
      for (int code : step.second) platform.keyboard.Press(code);
    };
  }
  // A check made when the menu next waits for a key with none typed, then more keys.
  void ThenCheck(std::function<void()> check, std::vector<int> codes) {
    steps_.emplace_back(std::move(check), std::move(codes));
  }
  bool ChecksDone() const { return steps_.empty(); }

  // Starts from this record instead of the defaults.
  void UseRecord(std::vector<uint8_t> bytes) {
    record = std::move(bytes);
    settings = DecodeSettings(record);
  }
  void Keys(const std::vector<int>& codes) {
    for (int code : codes) platform.keyboard.Press(code);
  }
  void Type(std::string_view text) { platform.keyboard.Type(text); }

  // The menu run on the keys typed so far; the settings are then encoded over a copy of
  // the record the bench started from.
  std::vector<uint8_t> RunMenu() {
    RunConfigurationMenu(context);
    std::vector<uint8_t> after = record;
    EncodeSettings(settings, after);
    return after;
  }

  TempDirectory dir;
  FakePlatform platform;
  DirectKeySource keys{platform};
  Settings settings;
  std::vector<uint8_t> record;
  Ui ui{platform, keys, settings.colours, [] { return true; }};
  std::vector<ErrorNumber> errors;
  int saves = 0;
  std::vector<int> portsConfigured;
  int carrierWarnings = 0;
  bool configInvalid = false;
  ConfigurationContext context = MakeContext();

 private:
  std::deque<std::pair<std::function<void()>, std::vector<int>>> steps_;
  ConfigurationContext MakeContext() {
    ConfigurationContext c{ui,
                           settings,
                           [this](ErrorNumber error, std::string_view) { errors.push_back(error); },
                           [this] { ++saves; },
                           [] { return true; },
                           configInvalid};
    c.configurePort = [this](int port) { portsConfigured.push_back(port); };
    c.carrierWarning = [this] { ++carrierWarnings; };
    c.protocolName = [](char letter) { return letter == 'A' ? std::string("Zmodem") : std::string("Xmodem"); };
    c.chooseProtocol = [](int) { return 2; };
    c.iemsiTitle = [](int packet) { return packet == 3 ? std::string("HOME BOARD") : std::string(); };
    return c;
  }
};

// Key codes of a text, to go among other keys.
inline std::vector<int> Text(std::string_view text) { return std::vector<int>(text.begin(), text.end()); }
inline std::vector<int> Repeat(int code, int times) { return std::vector<int>(static_cast<size_t>(times), code); }
inline std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The first and one past the last offset where the records differ; {0, 0} when equal.
inline std::pair<size_t, size_t> ChangedRange(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t first = 0, last = 0;
  bool any = false;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] == b[i]) continue;
    if (!any) first = i;
    any = true;
    last = i + 1;
  }
  return {first, last};
}

}  // namespace korvelt::testing
