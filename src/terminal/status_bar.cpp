// Row 25: the status bar of terminal mode and of a call on line.
#include "terminal/status_bar.h"

#include <cctype>

#include "platform/text.h"

namespace korvelt {

namespace {

constexpr const char* kSeparator = "\xB3";
constexpr size_t kSpeedWidth = 5;
constexpr size_t kPortSpeedWidth = 7;

std::string Hms(int seconds) {
  auto two = [](int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); };
  return two(seconds / 3600 % 100) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
}

// The connect speed as the bar shows it: the digits after "CONNECT" and one character.
std::string SpeedField(std::string_view connectLine) {
  std::string digits;
  size_t at = connectLine.find("CONNECT");
  if (at != std::string_view::npos) {
    for (size_t i = at + 8; i < connectLine.size() && std::isdigit(static_cast<unsigned char>(connectLine[i])); ++i)
      digits += connectLine[i];
  }
  return PaddedOrCut(digits, kSpeedWidth);
}

std::string LineFormat(const DirectoryEntry& call) {
  char data = call.dataBits == 7 || call.dataBits == 8 ? static_cast<char>('0' + call.dataBits) : '-';
  char stop = call.stopBits == 1 || call.stopBits == 2 ? static_cast<char>('0' + call.stopBits) : '-';
  char parity = call.parity == 0 ? 'N' : UpperAscii(static_cast<char>(call.parity));
  return std::string{data, '-', parity, '-', stop};
}

}  // namespace

std::string StatusBar::Text() {
  StatusBarFacts facts = facts_();
  if (facts.inTerminalMode && !facts.carrier) return TerminalModeText(facts.scriptText);
  return OnLineText(facts);
}

std::string StatusBar::TerminalModeText(const std::string& scriptText) const {
  if (!scriptText.empty()) return PaddedOrCut(" " + scriptText, ScreenBuffer::kColumns);
  std::string text(kProductTitle);
  text += " Terminal       F1 for HELP - ESC exits";
  size_t left = (ScreenBuffer::kColumns - text.size()) / 2;
  return PaddedOrCut(std::string(left, ' ') + text, ScreenBuffer::kColumns);
}

std::string StatusBar::OnLineText(const StatusBarFacts& facts) {
  const DirectoryEntry& call = *facts.call;
  if (lineFields_.empty() || facts.inTerminalMode) {
    std::string speed = settings_.portLocked ? "L" + std::to_string(call.baud) : std::to_string(facts.portSpeed);
    lineFields_ =
        SpeedField(facts.connectLine) + kSeparator + PaddedOrCut(speed, kPortSpeedWidth) + " " + LineFormat(call);
  }
  const std::string sep = kSeparator;
  std::string flags{facts.captureFlag, facts.scriptFlag, facts.printerCapture ? 'P' : ' '};
  std::string name = facts.scriptText.empty() ? NulsAsBlanks(FieldText(call.name))
                                              : PaddedOrCut(facts.scriptText, sizeof(DirectoryEntry::name));
  std::string bar = " " + name + sep + std::string(InfoOf(facts.emulation).statusText) + sep + lineFields_ + sep +
                    Hms(facts.secondsOnLine) + sep + Hms(clock_.SecondsSinceMidnight()) + sep + flags;
  return PaddedOrCut(bar, ScreenBuffer::kColumns);
}

void StatusBar::Draw() {
  drawnMs_ = clock_.MonotonicMs();
  if (!display_.StatusBarOn()) return;
  std::string bar = Text();
  if (bar == shown_) return;
  int column = screen_.CursorColumn(), row = screen_.CursorRow();
  screen_.WriteText(1, ScreenBuffer::kRows, bar, settings_.colours.Bar());
  screen_.SetCursor(column, row);
  shown_ = bar;
}

void StatusBar::Toggle() {
  display_.SetStatusBar(!display_.StatusBarOn());
  shown_.clear();
}

}  // namespace korvelt
