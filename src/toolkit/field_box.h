// A box holding one input field: titles in its borders, the screen put back afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "toolkit/ui.h"

namespace korvelt {

struct FieldBoxSpec {
  int left = 1, top = 1, right = 80, bottom = 3;
  std::string title;        // in the top border; empty for none
  std::string bottomTitle;  // in the bottom border; empty for none
  size_t length = 8;        // characters the field holds and shows
  bool upperCase = false;
  // When set, only Enter, F10 and ESC end the field; otherwise any key that leaves it.
  bool enterOrF10Only = false;
  // When set, written inside the box at its left, with the field after it.
  std::string prompt = {};
};

// Edits text in the box's field. Nothing after ESC (or the right button); otherwise the
// text as it stands, which may be empty.
std::optional<std::string> AskInFieldBox(Ui& ui, const FieldBoxSpec& spec, std::string text = {});

}  // namespace korvelt
