// One-line readers on a prompt line: text input, choice among words and bounded numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/line_editor.h"
#include "toolkit/ui.h"

namespace korvelt {

// Where a reader stands and how it looks: the prompt at (column, row), the input after it.
struct PromptSpec {
  int column = 2, row = 25;
  std::string prompt;
  // Up and Down end the reader (the entry editor moves between fields with them).
  bool upDownLeave = false;
};

struct TextInputResult {
  std::string text;
  int lastKey = 0;
  bool Escaped() const;
};

// A text input of `width` characters after the prompt. Letters are upper-cased unless told
// otherwise; Enter accepts and ESC (or the right button) gives up.
TextInputResult ReadTextInput(Ui& ui, const PromptSpec& where, size_t width, std::string initial = "",
                              bool upperCase = true, bool masked = false);

struct ChoiceResult {
  int index = 0;  // the highlighted word when the reader ended
  int lastKey = 0;
  bool Accepted() const;  // ended with Enter or the left button
};

// The words of a choice text: "_NAME_ _TIME_" gives NAME and TIME; a text without
// underscores is split at blanks.
std::vector<std::string> ChoiceWords(std::string_view choices);
// A choice among words, highlighted one at a time: Tab, SPACE, Right and Down move on
// (after the last comes the first), Shift-Tab, Up and Left back; Enter accepts, ESC gives up.
ChoiceResult ReadChoice(Ui& ui, const PromptSpec& where, std::string_view choices, int start);

struct NumberResult {
  long value = 0;
  int lastKey = 0;
};

// A number of up to `digits` digits within [minimum, maximum]. A value outside the bounds
// is refused with a beep and the reader goes on; ESC keeps the value it started with.
NumberResult ReadNumber(Ui& ui, const PromptSpec& where, size_t digits, long minimum, long maximum, long initial);

}  // namespace korvelt
