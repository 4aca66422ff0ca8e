// The one-field box.
#include "toolkit/field_box.h"

#include "platform/key_codes.h"
#include "toolkit/box.h"
#include "toolkit/line_editor.h"

namespace korvelt {
namespace {

bool GivesUp(int key) { return key == keys::kEscape || key == keys::kMouseRightButton; }

}  // namespace

std::optional<std::string> AskInFieldBox(Ui& ui, const FieldBoxSpec& spec, std::string text) {
  ScreenBuffer& screen = ui.Screen();
  ScreenBuffer::Saved under = screen.Save();
  const Colours& colours = ui.GetColours();
  uint8_t attribute = colours.Border();
  DrawFilledBox(screen, spec.left, spec.top, spec.right, spec.bottom, attribute, colours.boxStyle);
  if (!spec.title.empty())
    DrawBoxTitle(screen, spec.left, spec.top, spec.right, spec.title, attribute, colours.boxStyle);
  if (!spec.bottomTitle.empty())
    DrawBoxTitle(screen, spec.left, spec.bottom, spec.right, spec.bottomTitle, attribute, colours.boxStyle);
  FieldSpec field;
  field.width = static_cast<int>(spec.length);
  field.maxLength = spec.length;
  field.upperCase = spec.upperCase;
  field.column = (spec.left + spec.right + 1 - field.width) / 2;
  field.row = (spec.top + spec.bottom) / 2;
  if (!spec.prompt.empty()) {
    screen.WriteText(spec.left + 2, field.row, spec.prompt, attribute);
    field.column = spec.left + 2 + static_cast<int>(spec.prompt.size());
  }
  if (spec.upperCase)
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  int key = EditLine(ui, field, text);
  while (spec.enterOrF10Only && key != keys::kEnter && key != keys::F(10) && !GivesUp(key))
    key = EditLine(ui, field, text);
  screen.Restore(under);
  if (GivesUp(key)) return std::nullopt;
  return text;
}

}  // namespace korvelt
