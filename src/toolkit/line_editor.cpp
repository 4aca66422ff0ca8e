// The one-line field editor and the input form built of such fields.
#include "toolkit/line_editor.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "platform/key_codes.h"
#include "platform/text.h"

namespace korvelt {

namespace {

bool Accepts(FieldFilter filter, int key) {
  switch (filter) {
    case FieldFilter::kDigits: return key >= '0' && key <= '9';
    case FieldFilter::kYesNo: return key == 'Y' || key == 'y' || key == 'N' || key == 'n';
    case FieldFilter::kHex: return std::isxdigit(key) != 0;
    case FieldFilter::kFileName:
      return key > ' ' && key < 127 &&
             std::string_view("\"+,/:;<=>[]|").find(static_cast<char>(key)) == std::string_view::npos;
    case FieldFilter::kAny: return true;
  }
  return true;
}

bool EndsEdit(int key) {
  switch (key) {
    case keys::kEnter:
    case keys::kEscape:
    case keys::kUp:
    case keys::kDown:
    case keys::kTab:
    case keys::kShiftTab:
    case keys::kPgUp:
    case keys::kPgDn:
    case keys::kMouseLeftButton:
    case keys::kMouseRightButton: return true;
    default: return key >= keys::F(1) && key <= keys::F(10);
  }
}

}  // namespace

void DrawField(Ui& ui, const FieldSpec& spec, const std::string& text, size_t scroll) {
  std::string shown = scroll < text.size() ? text.substr(scroll, static_cast<size_t>(spec.width)) : std::string();
  if (spec.masked) shown.assign(shown.size(), '*');
  shown.resize(static_cast<size_t>(spec.width), ' ');
  ui.Screen().WriteText(spec.column, spec.row, shown, ui.GetColours().Input());
}

int EditLine(Ui& ui, const FieldSpec& spec, std::string& text) {
  if (text.size() > spec.maxLength) text.resize(spec.maxLength);
  size_t cursor = text.size();
  size_t scroll = 0;
  bool insert = true;
  // A field that starts filled in is replaced by the first character typed.
  bool offered = !text.empty();
  ScreenBuffer& screen = ui.Screen();
  CursorShape shape = screen.GetCursorShape();
  for (;;) {
    size_t width = static_cast<size_t>(spec.width);
    if (text.size() <= width) {
      scroll = 0;  // a text that fits is shown whole, the cursor at most on the last column
    } else {
      if (cursor < scroll) scroll = cursor;
      if (cursor >= scroll + width) scroll = cursor - width + 1;
    }
    DrawField(ui, spec, text, scroll);
    screen.SetCursorShape(insert ? CursorShape::kNormal : CursorShape::kBlock);
    size_t shownCursor = std::min(cursor - scroll, std::max<size_t>(width, 1) - 1);
    screen.SetCursor(spec.column + static_cast<int>(shownCursor), spec.row);
    int key = ui.ReadKey();
    if (EndsEdit(key)) {
      screen.SetCursorShape(shape);
      DrawField(ui, spec, text, 0);
      return key;
    }
    if (std::exchange(offered, false) && key >= ' ' && key <= 126 && Accepts(spec.filter, key)) {
      text.clear();
      cursor = 0;
    }
    switch (key) {
      case keys::kLeft:
        if (cursor > 0) --cursor;
        break;
      case keys::kRight:
        if (cursor < text.size()) ++cursor;
        break;
      case keys::kHome: cursor = 0; break;
      case keys::kEnd: cursor = text.size(); break;
      case keys::kBackspace:
        if (cursor > 0) text.erase(--cursor, 1);
        break;
      case keys::kDelete:
        if (cursor < text.size()) text.erase(cursor, 1);
        break;
      case keys::kInsert: insert = !insert; break;
      default: {
        if (key < ' ' || key > 126) break;
        if (!Accepts(spec.filter, key)) {
          ui.WarningBeep();
          break;
        }
        char c = static_cast<char>(spec.upperCase ? UpperAsciiKey(key) : key);
        if (spec.filter == FieldFilter::kYesNo || spec.filter == FieldFilter::kHex) c = UpperAscii(c);
        if (insert || cursor == text.size()) {
          if (text.size() >= spec.maxLength) {
            ui.WarningBeep();
            break;
          }
          text.insert(cursor, 1, c);
        } else {
          text[cursor] = c;
        }
        ++cursor;
        break;
      }
    }
  }
}

FormExit RunForm(Ui& ui, const Form& form, std::vector<std::string>& values, size_t& current) {
  size_t count = form.fields.size();
  values.resize(count);
  for (size_t i = 0; i < count; ++i) DrawField(ui, form.fields[i], values[i]);
  if (count == 0) return FormExit::kAccept;
  if (current >= count) current = 0;
  for (;;) {
    if (form.onEnterField) form.onEnterField(current);
    int key = EditLine(ui, form.fields[current], values[current]);
    switch (key) {
      case keys::F(10): return FormExit::kAccept;
      case keys::kEscape:
      case keys::kMouseRightButton: return FormExit::kAbandon;
      case keys::F(1):
        if (form.onHelp) form.onHelp();
        break;
      case keys::kUp:
      case keys::kShiftTab: current = (current + count - 1) % count; break;
      case keys::kEnter:
      case keys::kDown:
      case keys::kTab:
      case keys::kMouseLeftButton: current = (current + 1) % count; break;
      default: break;
    }
  }
}

}  // namespace korvelt
