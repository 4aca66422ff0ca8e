// A fake platform with a Ui and a key source whose macros type their text.
#pragma once

#include <map>
#include <string>

#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "toolkit/ui.h"

namespace korvelt::testing {

// Reads the fake keyboard; a macro key puts its text in front of the keys still waiting.
class MacroKeySource : public KeySource {
 public:
  explicit MacroKeySource(FakePlatform& platform) : platform_(platform), direct_(platform) {}
  int ReadKey() override {
    if (!pending_.empty()) {
      int key = static_cast<unsigned char>(pending_.front());
      pending_.erase(0, 1);
      return key;
    }
    return direct_.ReadKey();
  }
  bool KeyAvailable() override { return !pending_.empty() || direct_.KeyAvailable(); }
  void FlushKeyboard() override {}
  bool PlayMacroKey(int key) override {
    auto found = macros.find(keys::MacroNumberOf(key));
    if (found == macros.end()) return false;
    pending_ = found->second;
    return true;
  }
  std::map<int, std::string> macros;

 private:
  FakePlatform& platform_;
  DirectKeySource direct_;
  std::string pending_;
};

struct WidgetBench {
  FakePlatform platform;
  MacroKeySource keys{platform};
  Colours colours;
  Ui ui{platform, keys, colours, [] { return true; }};

  void Type(std::string_view text) { platform.keyboard.Type(text); }
  void Press(int key) { platform.keyboard.Press(key); }
  std::string Row(int row) const { return platform.screen.TrimmedRowText(row); }
  // Row 25 without the blanks around its message.
  std::string Message() const {
    std::string text = Row(25);
    size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first);
  }
};

}  // namespace korvelt::testing
