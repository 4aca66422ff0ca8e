// The one-line field editor and the input form built of such fields.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/ui.h"

namespace korvelt {

// kFileName: printable characters a DOS file name may hold (no blank and none of
// " + , / : ; < = > [ ] |).
enum class FieldFilter : uint8_t { kAny, kDigits, kYesNo, kHex, kFileName };

struct FieldSpec {
  int column = 1, row = 1;
  int width = 10;          // columns shown; longer text scrolls
  size_t maxLength = 10;   // characters held
  bool upperCase = false;  // letters are forced to upper case
  FieldFilter filter = FieldFilter::kAny;
  bool masked = false;  // each character shown as an asterisk (passwords)
};

// Draws the field's text in the input colours (the part that fits, from `scroll`).
void DrawField(Ui& ui, const FieldSpec& spec, const std::string& text, size_t scroll = 0);

// Edits text in place until a key that leaves the field: ENTER, ESC, Up, Down, Tab,
// Shift-Tab, PgUp, PgDn, F1..F10 or a mouse button. Left, Right, Home, End, Backspace,
// Del and Ins edit; refused characters beep. A text it starts with is replaced by the
// first character typed, unless an editing key comes first. Returns the key that ended
// the edit.
int EditLine(Ui& ui, const FieldSpec& spec, std::string& text);

enum class FormExit : uint8_t { kAccept, kAbandon };

struct Form {
  std::vector<FieldSpec> fields;
  // Called with the field about to be edited (for hints on the status line).
  std::function<void(size_t field)> onEnterField;
  // F1; empty when the form has no help.
  std::function<void()> onHelp;
};

// Runs the form from field `current` (kept up to date) until F10 (accept) or ESC.
// Movement keys go to the next or previous field, wrapping at the ends.
FormExit RunForm(Ui& ui, const Form& form, std::vector<std::string>& values, size_t& current);

}  // namespace korvelt
