// Drives a screen on the fake platform as a person would: wait until a text shows, then type.
#include "support/screen_script.h"

namespace korvelt::testing {

bool ScreenShows(const ScreenBuffer& screen, const std::string& text) {
  for (int row = 1; row <= ScreenBuffer::kRows; ++row)
    if (screen.RowText(row).find(text) != std::string::npos) return true;
  return false;
}

ScreenScript::ScreenScript(FakePlatform& platform) : platform_(platform) {
  platform_.events.onIdle = [this] { OnIdle(); };
}

ScreenScript& ScreenScript::When(const std::string& text, const std::string& keys) {
  Step step{text, {}};
  for (unsigned char c : keys) step.keys.push_back(c);
  steps_.push_back(std::move(step));
  return *this;
}

ScreenScript& ScreenScript::When(const std::string& text, std::initializer_list<int> keys) {
  steps_.push_back(Step{text, std::deque<int>(keys)});
  return *this;
}

ScreenScript& ScreenScript::When(const std::string& text, const std::vector<int>& keys) {
  steps_.push_back(Step{text, std::deque<int>(keys.begin(), keys.end())});
  return *this;
}

void ScreenScript::OnIdle() {
  if (steps_.empty() || !ScreenShows(platform_.screen, steps_.front().text)) return;
  for (int key : steps_.front().keys) platform_.keyboard.Press(key);
  steps_.pop_front();
}

std::string ScreenScript::Remaining() const {
  std::string text;
  for (const auto& step : steps_) text += "[" + step.text + "] ";
  return text;
}

}  // namespace korvelt::testing
