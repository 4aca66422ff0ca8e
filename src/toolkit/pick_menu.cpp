// The pick menu: a heading, "Select Choice or ESC to Quit", topics chosen by their
// function key or the cursor, and a comment line for the highlighted topic.
#include "toolkit/pick_menu.h"

#include <algorithm>
#include <cctype>

#include "platform/key_codes.h"
#include "toolkit/box.h"
#include "toolkit/list_keys.h"

namespace korvelt {

namespace {

struct MenuLayout {
  int left, right, top, bottom, firstTopicRow, commentRow;
};

std::string TopicLabel(const PickMenu& menu, size_t index) {
  if (!menu.functionKeyPrefixes) return menu.topics[index].text;
  std::string prefix = "F" + std::to_string(index + 1);
  prefix.resize(3, ' ');
  return prefix + menu.topics[index].text;
}

MenuLayout LayOut(const PickMenu& menu) {
  int width = static_cast<int>(std::max(menu.heading.size(), menu.subHeading.size()));
  for (size_t i = 0; i < menu.topics.size(); ++i) width = std::max(width, static_cast<int>(TopicLabel(menu, i).size()));
  int inner = width + 4;
  MenuLayout layout;
  layout.left = std::max(1, (ScreenBuffer::kColumns - inner - 2) / 2 + 1);
  layout.right = std::min(ScreenBuffer::kColumns, layout.left + inner + 1);
  layout.top = menu.top;
  layout.firstTopicRow = layout.top + 4;
  layout.bottom = layout.firstTopicRow + static_cast<int>(menu.topics.size());
  layout.commentRow = std::min(24, layout.bottom + 2);
  return layout;
}

void DrawFrame(Ui& ui, const PickMenu& menu, const MenuLayout& layout) {
  const Colours& colours = ui.GetColours();
  ScreenBuffer& screen = ui.Screen();
  screen.Fill(layout.left, layout.top, layout.right, layout.bottom, ' ', colours.Menu());
  DrawBox(screen, layout.left, layout.top, layout.right, layout.bottom, colours.Border(), colours.boxStyle);
  uint8_t emphasised = MakeAttribute(colours.menuEmphasised, colours.menuBackground);
  int centre = (layout.left + layout.right + 1) / 2;
  auto centred = [&](int row, const std::string& text, uint8_t attribute) {
    screen.WriteText(centre - static_cast<int>(text.size()) / 2, row, text, attribute);
  };
  centred(layout.top + 1, menu.heading, emphasised);
  centred(layout.top + 2, menu.subHeading, colours.Menu());
}

void DrawTopics(Ui& ui, const PickMenu& menu, const MenuLayout& layout, int highlight) {
  const Colours& colours = ui.GetColours();
  ScreenBuffer& screen = ui.Screen();
  for (size_t i = 0; i < menu.topics.size(); ++i) {
    int row = layout.firstTopicRow + static_cast<int>(i) - 1;
    bool on = static_cast<int>(i) == highlight;
    uint8_t attribute = on ? colours.Bar() : colours.Menu();
    screen.Fill(layout.left + 1, row, layout.right - 1, row, ' ', colours.Menu());
    std::string label = TopicLabel(menu, i);
    label.resize(static_cast<size_t>(layout.right - layout.left - 3), ' ');
    screen.WriteText(layout.left + 2, row, label, attribute);
  }
  screen.ClearRow(layout.commentRow, kWhiteOnBlack);
  const std::string& comment = menu.topics[static_cast<size_t>(highlight)].comment;
  if (!comment.empty())
    screen.WriteCentred(layout.commentRow, " " + comment + " ",
                        MakeAttribute(colours.menuEmphasised, colours.menuBackground));
  screen.SetCursorShape(CursorShape::kHidden);
}

}  // namespace

int RunPickMenu(Ui& ui, const PickMenu& menu, int highlight) {
  if (menu.topics.empty()) return -1;
  int count = static_cast<int>(menu.topics.size());
  highlight = std::clamp(highlight, 0, count - 1);
  MenuLayout layout = LayOut(menu);
  DrawFrame(ui, menu, layout);
  CursorShape cursor = ui.Screen().GetCursorShape();
  int chosen = -2;
  while (chosen == -2) {
    DrawTopics(ui, menu, layout, highlight);
    int key = ui.ReadKey();
    if (menu.functionKeyPrefixes && key >= keys::F(1) && key < keys::F(1) + std::min(count, 10)) {
      chosen = key - keys::F(1);
      continue;
    }
    if (MoveListHighlight(key, count, count, highlight)) continue;
    switch (key) {
      case keys::kEnter:
      case keys::kMouseLeftButton: chosen = highlight; break;
      case keys::kEscape:
      case keys::kMouseRightButton: chosen = -1; break;
      default:
        if (key > ' ' && key < 127) {
          auto textOf = [&](int i) -> std::string_view { return menu.topics[static_cast<size_t>(i)].text; };
          highlight = NextItemStartingWith(count, highlight, key, textOf);
          if (menu.letterChooses && BeginsWith(textOf(highlight), key)) chosen = highlight;
        }
        break;
    }
  }
  ui.Screen().SetCursorShape(cursor);
  return chosen;
}

}  // namespace korvelt
