// The boxed pick list with a highlight bar, optional tagging, and the file picker built on it.
#include "toolkit/pick_list.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/key_codes.h"
#include "toolkit/box.h"
#include "toolkit/list_keys.h"

namespace korvelt {

namespace {

constexpr uint8_t kTagMark = 0x10;

class PickListView {
 public:
  PickListView(Ui& ui, const PickListSpec& spec, std::vector<bool>* tags)
      : ui_(ui),
        spec_(spec),
        tags_(tags),
        count_(static_cast<int>(spec.items.size())),
        visible_(std::min(spec.rows, std::max(count_, 1))) {}

  void DrawFrame() {
    const Colours& colours = ui_.GetColours();
    int right = spec_.column + spec_.width + 3, bottom = spec_.row + visible_ + 1;
    DrawFilledBox(ui_.Screen(), spec_.column, spec_.row, right, bottom, colours.Border(), colours.boxStyle);
    if (!spec_.title.empty())
      DrawBoxTitle(ui_.Screen(), spec_.column, spec_.row, right, spec_.title, colours.Border(), colours.boxStyle);
  }

  void DrawItems(int highlight) {
    if (highlight < top_) top_ = highlight;
    if (highlight >= top_ + visible_) top_ = highlight - visible_ + 1;
    const Colours& colours = ui_.GetColours();
    for (int line = 0; line < visible_; ++line) {
      int item = top_ + line;
      std::string text;
      bool tagged = false;
      if (item < count_) {
        text = spec_.items[static_cast<size_t>(item)];
        tagged = tags_ && static_cast<size_t>(item) < tags_->size() && (*tags_)[static_cast<size_t>(item)];
      }
      text.resize(static_cast<size_t>(spec_.width), ' ');
      uint8_t attribute = item == highlight ? colours.Bar() : colours.Menu();
      int row = spec_.row + 1 + line;
      ui_.Screen().Put(spec_.column + 1, row, tagged ? kTagMark : ' ', attribute);
      ui_.Screen().WriteText(spec_.column + 2, row, text, attribute);
      ui_.Screen().Put(spec_.column + 2 + spec_.width, row, ' ', attribute);
    }
  }

  int Visible() const { return visible_; }

 private:
  Ui& ui_;
  const PickListSpec& spec_;
  std::vector<bool>* tags_;
  int count_;
  int visible_;
  int top_ = 0;
};

}  // namespace

PickListResult RunPickList(Ui& ui, const PickListSpec& spec, int start, std::vector<bool>* tags) {
  int count = static_cast<int>(spec.items.size());
  if (tags && spec.tagging) tags->resize(spec.items.size(), false);
  ScreenBuffer::Saved under = ui.Screen().Save();
  PickListView view(ui, spec, tags);
  view.DrawFrame();
  int highlight = count == 0 ? 0 : std::clamp(start, 0, count - 1);
  ui.Screen().SetCursorShape(CursorShape::kHidden);
  PickListResult result;
  for (;;) {
    view.DrawItems(highlight);
    int key = ui.ReadKey();
    bool extra = std::find(spec.extraExitKeys.begin(), spec.extraExitKeys.end(), key) != spec.extraExitKeys.end();
    if (extra || ((key == keys::kEnter || key == keys::kMouseLeftButton) && count > 0)) {
      result = {highlight, key};
      break;
    }
    if ((key == keys::kEscape || key == keys::kMouseRightButton) && spec.escapeAllowed) {
      result = {-1, key};
      break;
    }
    if (count == 0) continue;
    if (MoveListHighlight(key, count, view.Visible(), highlight)) continue;
    if (key == keys::kSpace && spec.tagging && tags) {
      (*tags)[static_cast<size_t>(highlight)] = !(*tags)[static_cast<size_t>(highlight)];
    } else if (key > ' ' && key < 127) {
      highlight = NextItemStartingWith(count, highlight, key,
                                       [&](int i) -> std::string_view { return spec.items[static_cast<size_t>(i)]; });
    }
  }
  ui.Screen().Restore(under);
  return result;
}

std::optional<std::string> PickFile(Ui& ui, std::string_view title, const std::string& directory,
                                    std::string_view mask) {
  PickListSpec spec;
  spec.items = ListMatching(directory, mask);
  if (spec.items.empty()) {
    ui.ShowTimedMessage(ui.GetColours().barForeground, ui.GetColours().barBackground,
                        " No files match " + std::string(mask) + " ", 2);
    return std::nullopt;
  }
  spec.title = std::string(title);
  spec.width = 20;
  for (const std::string& name : spec.items) spec.width = std::max(spec.width, static_cast<int>(name.size()));
  spec.width = std::max(spec.width, static_cast<int>(spec.title.size()));  // the title fits its border
  spec.width = std::min(spec.width, 70);
  spec.rows = 12;
  spec.column = 40 - (spec.width + 4) / 2;
  spec.row = 5;
  PickListResult result = RunPickList(ui, spec, 0);
  if (result.index < 0) return std::nullopt;
  std::string name = spec.items[static_cast<size_t>(result.index)];
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace korvelt
