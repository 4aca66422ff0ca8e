// Drives a screen on the fake platform as a person would: wait until a text shows, then type.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/fake_platform.h"

namespace korvelt::testing {

class ScreenScript {
 public:
  explicit ScreenScript(FakePlatform& platform);
  // When `text` appears anywhere on the screen, type `keys` (key codes as bytes).
  ScreenScript& When(const std::string& text, const std::string& keys);
  ScreenScript& When(const std::string& text, std::initializer_list<int> keys);
  ScreenScript& When(const std::string& text, const std::vector<int>& keys);
  bool Finished() const { return steps_.empty(); }
  // The texts still waited for, for a failing test's message.
  std::string Remaining() const;

 private:
  struct Step {
    std::string text;
    std::deque<int> keys;
  };
  void OnIdle();
  FakePlatform& platform_;
  std::deque<Step> steps_;
};

// Whether the text stands anywhere on the screen.
bool ScreenShows(const ScreenBuffer& screen, const std::string& text);

}  // namespace korvelt::testing
