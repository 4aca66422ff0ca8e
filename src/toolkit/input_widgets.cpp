// One-line readers on a prompt line: text input, choice among words and bounded numbers.
#include "toolkit/input_widgets.h"

#include <algorithm>
#include <cstdlib>

#include "platform/key_codes.h"

namespace korvelt {

namespace {

bool IsEscape(int key) { return key == keys::kEscape || key == keys::kMouseRightButton; }
bool IsAccept(int key) { return key == keys::kEnter || key == keys::kMouseLeftButton; }
bool IsUpDown(int key) { return key == keys::kUp || key == keys::kDown; }

bool EndsReader(const PromptSpec& where, int key) {
  return IsEscape(key) || IsAccept(key) || (where.upDownLeave && IsUpDown(key));
}

// Writes the prompt and returns the column where the input starts.
int DrawPrompt(Ui& ui, const PromptSpec& where) {
  ui.Screen().WriteText(where.column, where.row, where.prompt, ui.GetColours().Bar());
  return where.column + static_cast<int>(where.prompt.size());
}

FieldSpec FieldAfterPrompt(Ui& ui, const PromptSpec& where, size_t width) {
  FieldSpec field;
  field.column = DrawPrompt(ui, where);
  field.row = where.row;
  field.width = static_cast<int>(width);
  field.maxLength = width;
  return field;
}

// The words after the prompt, each with a blank either side; when that is too wide for
// the row the blanks between words are shared, and when even that is too wide the row
// starts at a later word, so that the chosen one is always seen whole. The rest of the
// row is blanked in `blank`.
void DrawChoiceWords(Ui& ui, int column, int row, const std::vector<std::string>& words, int chosen, uint8_t blank) {
  constexpr int kLastColumn = ScreenBuffer::kColumns;
  int room = kLastColumn - column + 1;
  auto widthOf = [&](size_t first, size_t last, int blanks) {
    int width = 0;
    for (size_t i = first; i <= last; ++i) width += static_cast<int>(words[i].size()) + blanks;
    return width;
  };
  size_t last = words.size() - 1, selected = static_cast<size_t>(chosen);
  bool spacious = widthOf(0, last, 2) <= room;
  int blanks = spacious ? 2 : 1;
  int closing = spacious ? 0 : 1;  // shared blanks: one more ends the row
  size_t first = 0;
  while (first < selected && widthOf(first, selected, blanks) + closing > room) ++first;
  ScreenBuffer& screen = ui.Screen();
  const Colours& colours = ui.GetColours();
  int at = column;
  for (size_t i = first; i <= last; ++i) {
    std::string shown = spacious ? " " + words[i] + " " : " " + words[i];
    if (at + static_cast<int>(shown.size()) - 1 + closing > kLastColumn) break;
    screen.WriteText(at, row, shown, i == selected ? colours.Input() : colours.Bar());
    at += static_cast<int>(shown.size());
  }
  for (; at <= kLastColumn; ++at) screen.Put(at, row, ' ', blank);
}

}  // namespace

bool TextInputResult::Escaped() const { return IsEscape(lastKey); }
bool ChoiceResult::Accepted() const { return IsAccept(lastKey); }

TextInputResult ReadTextInput(Ui& ui, const PromptSpec& where, size_t width, std::string initial, bool upperCase,
                              bool masked) {
  FieldSpec field = FieldAfterPrompt(ui, where, width);
  field.upperCase = upperCase;
  field.masked = masked;
  TextInputResult result{std::move(initial), 0};
  do {
    result.lastKey = EditLine(ui, field, result.text);
  } while (!EndsReader(where, result.lastKey));
  return result;
}

std::vector<std::string> ChoiceWords(std::string_view choices) {
  std::vector<std::string> words;
  bool underscored = choices.find('_') != std::string_view::npos;
  char delimiter = underscored ? '_' : ' ';
  std::string word;
  bool inside = !underscored;
  for (char c : choices) {
    if (c == delimiter) {
      if (inside && !word.empty()) words.push_back(word);
      word.clear();
      if (underscored) inside = !inside;
    } else if (inside) {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

ChoiceResult ReadChoice(Ui& ui, const PromptSpec& where, std::string_view choices, int start) {
  std::vector<std::string> words = ChoiceWords(choices);
  int count = static_cast<int>(words.size());
  ChoiceResult result{count > 0 && start >= 0 && start < count ? start : 0, 0};
  if (count == 0) return result;
  int column = DrawPrompt(ui, where);
  uint8_t blank = ui.Screen().At(std::min(column, ScreenBuffer::kColumns), where.row).attribute;
  CursorShape cursor = ui.Screen().GetCursorShape();
  ui.Screen().SetCursorShape(CursorShape::kHidden);
  for (;;) {
    DrawChoiceWords(ui, column, where.row, words, result.index, blank);
    result.lastKey = ui.ReadKey();
    if (EndsReader(where, result.lastKey)) break;
    switch (result.lastKey) {
      case keys::kTab:
      case keys::kSpace:
      case keys::kRight:
      case keys::kDown: result.index = (result.index + 1) % count; break;
      case keys::kShiftTab:
      case keys::kUp:
      case keys::kLeft: result.index = (result.index + count - 1) % count; break;
      default: break;
    }
  }
  ui.Screen().SetCursorShape(cursor);
  return result;
}

NumberResult ReadNumber(Ui& ui, const PromptSpec& where, size_t digits, long minimum, long maximum, long initial) {
  FieldSpec field = FieldAfterPrompt(ui, where, digits);
  field.filter = FieldFilter::kDigits;
  std::string text = std::to_string(initial);
  for (;;) {
    int key = EditLine(ui, field, text);
    if (IsEscape(key)) return {initial, key};
    if (!EndsReader(where, key)) continue;
    long value = text.empty() ? minimum - 1 : std::strtol(text.c_str(), nullptr, 10);
    if (value >= minimum && value <= maximum) return {value, key};
    ui.WarningBeep();
  }
}

}  // namespace korvelt
