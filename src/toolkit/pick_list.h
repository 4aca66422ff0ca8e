// The boxed pick list with a highlight bar, optional tagging, and the file picker built on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/ui.h"

namespace korvelt {

struct PickListSpec {
  int column = 1, row = 1;  // top-left corner of the box
  int width = 20;           // characters of an item
  int rows = 10;            // items visible at once
  std::string title;        // in the top border; empty for none
  std::vector<std::string> items;
  bool tagging = false;  // SPACE toggles the highlighted item's tag
  bool escapeAllowed = true;
  std::vector<int> extraExitKeys;  // further keys that end the list (for instance Del)
};

struct PickListResult {
  int index = -1;  // the highlighted item when the list ended; -1 after ESC
  int lastKey = 0;
};

// Runs the list from item `start` (0-based). Up and Down move by one and wrap, Home and End
// go to the ends, PgUp and PgDn move by a page, a letter moves to the next item that begins
// with it, Enter (or the left button) chooses. tags, when tagging, holds one flag per item.
// The screen under the box is put back when the list ends.
PickListResult RunPickList(Ui& ui, const PickListSpec& spec, int start, std::vector<bool>* tags = nullptr);

// The files of directory ("" = current) matching mask, case-insensitively, in a pick list
// with the title. Returns the chosen name (with the directory in front), or nothing after
// ESC or when no file matches.
std::optional<std::string> PickFile(Ui& ui, std::string_view title, const std::string& directory,
                                    std::string_view mask);

}  // namespace korvelt
