// The screen conventions every screen shares: title line, status line, timed message
// boxes, Y/N questions, the one-key box, the warning beep and help pages.
#include "toolkit/ui.h"

#include <algorithm>

#include "platform/key_codes.h"
#include "toolkit/box.h"

namespace korvelt {

Ui::Ui(Platform& platform, KeySource& keys, const Colours& colours, std::function<bool()> soundAllowed)
    : platform_(platform), keys_(&keys), colours_(colours), soundAllowed_(std::move(soundAllowed)) {}

void Ui::TitleLine() {
  Screen().Clear(kWhiteOnBlack);
  Screen().WriteCentred(1, kProductTitle, colours_.Header());
}

void Ui::StatusMessage(std::string_view text) {
  ClearStatusLine();
  Screen().WriteCentred(ScreenBuffer::kRows, text, colours_.Bar());
}

void Ui::ClearStatusLine() { ClearRow(ScreenBuffer::kRows); }

void Ui::ClearRow(int row) { Screen().ClearRow(row, kWhiteOnBlack); }

ScreenBuffer::Saved Ui::DrawMessage(int foreground, int background, std::string_view text) {
  if (text.size() > ScreenBuffer::kColumns) text = text.substr(0, ScreenBuffer::kColumns);
  ScreenBuffer::Saved under = Screen().Save();
  int length = static_cast<int>(text.size());
  int left = 41 - length / 2;
  int right = left + length + 1;
  uint8_t attribute = MakeAttribute(foreground, background);
  DrawFilledBox(Screen(), left, 13, right, 15, attribute, colours_.boxStyle);
  Screen().WriteText(left + 1, 14, text, attribute);
  return under;
}

void Ui::RemoveMessage(const ScreenBuffer::Saved& under) { Screen().Restore(under); }

void Ui::ShowTimedMessage(int foreground, int background, std::string_view text, int seconds) {
  ScreenBuffer::Saved under = DrawMessage(foreground, background, text);
  if (seconds <= 0) return;
  Pause(seconds * 1000);
  RemoveMessage(under);
}

int Ui::ShowMessageUntilKey(int foreground, int background, std::string_view text, int seconds) {
  ScreenBuffer::Saved under = DrawMessage(foreground, background, text);
  Clock& clock = platform_.GetClock();
  int64_t deadline = clock.MonotonicMs() + static_cast<int64_t>(seconds) * 1000;
  int key = 0;
  while (!keys_->KeyAvailable()) {
    int64_t left = deadline - clock.MonotonicMs();
    if (left <= 0) break;
    platform_.Events().WaitForEvent(static_cast<int>(left));
  }
  if (keys_->KeyAvailable()) key = keys_->ReadKey();
  RemoveMessage(under);
  return key;
}

Answer Ui::ReadYesNo() {
  for (;;) {
    int key = ReadKey();
    switch (key) {
      case 'Y':
      case 'y':
      case keys::kEnter:
      case keys::kMouseLeftButton: return Answer::kYes;
      case 'N':
      case 'n':
      case keys::kMouseRightButton: return Answer::kNo;
      case keys::kEscape: return Answer::kBack;
      default: break;
    }
  }
}

Answer Ui::AskYesNo(std::string_view question) {
  StatusMessage(question);
  Answer answer = ReadYesNo();
  ClearStatusLine();
  return answer;
}

Answer Ui::AskYesNoInBox(int column, int row, std::string_view question, uint8_t attribute, int style) {
  ScreenBuffer::Saved under = Screen().Save();
  int right = column + static_cast<int>(question.size()) + 1;
  DrawFilledBox(Screen(), column, row, right, row + 2, attribute, style);
  Screen().WriteText(column + 1, row + 1, question, attribute);
  Answer answer = ReadYesNo();
  Screen().Restore(under);
  return answer;
}

int Ui::OneKeyBox(int column, int row, std::string_view text, uint8_t attribute, int style) {
  ScreenBuffer::Saved under = Screen().Save();
  int right = column + static_cast<int>(text.size()) + 1;
  DrawFilledBox(Screen(), column, row, right, row + 2, attribute, style);
  Screen().WriteText(column + 1, row + 1, text, attribute);
  int key = keys_->ReadKey();
  Screen().Restore(under);
  return key;
}

void Ui::WarningBeep() {
  Speaker& speaker = platform_.GetSpeaker();
  speaker.Sound(800, 150);
  speaker.Sound(600, 100);
}

void Ui::ShowHelpPage(std::string_view title, const std::vector<std::string>& lines) {
  if (helpShowing_) return;
  helpShowing_ = true;
  ScreenBuffer::Saved under = Screen().Save();
  auto shownText = [](const std::string& line) {
    return (!line.empty() && (line[0] == '#' || line[0] == '=')) ? std::string_view(line).substr(1)
                                                                 : std::string_view(line);
  };
  int width = 0;
  for (const auto& line : lines) width = std::max(width, static_cast<int>(shownText(line).size()));
  int count = static_cast<int>(std::min<size_t>(lines.size(), ScreenBuffer::kRows - 1));
  int left = std::max(1, (76 - width) / 2);
  int right = std::min(ScreenBuffer::kColumns, left + width + 4);
  int top = std::max(1, (ScreenBuffer::kRows - count) / 2);
  int bottom = std::min(ScreenBuffer::kRows, top + count + 1);
  uint8_t helpAttribute = colours_.Help();
  DrawFilledBox(Screen(), left, top, right, bottom, helpAttribute, colours_.boxStyle);
  DrawBoxTitle(Screen(), left, top, right, std::string(" ") + std::string(title) + " ", helpAttribute,
               colours_.boxStyle);
  DrawBoxTitle(Screen(), left, bottom, right, " PRESS ESC KEY TO CONTINUE ", helpAttribute, colours_.boxStyle);
  for (int i = 0; i < count; ++i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    std::string_view text = shownText(line);
    int row = top + 1 + i;
    if (!line.empty() && line[0] == '#') {
      int column = left + 2 + (width - static_cast<int>(text.size())) / 2;
      Screen().WriteText(column, row, text, MakeAttribute(colours_.menuHeader, colours_.helpBackground));
    } else if (!line.empty() && line[0] == '=') {
      Screen().WriteText(left + 2, row, text, MakeAttribute(colours_.menuForeground, colours_.helpBackground));
    } else {
      Screen().WriteText(left + 2, row, text, helpAttribute);
    }
  }
  while (keys_->ReadKey() != keys::kEscape) {}
  Screen().Restore(under);
  helpShowing_ = false;
}

int Ui::ReadKey() {
  for (;;) {
    int key = keys_->ReadKey();
    if (keys::IsMacroKey(key) && keys_->PlayMacroKey(key)) continue;
    return key;
  }
}

}  // namespace korvelt
