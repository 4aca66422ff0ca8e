// The keys that move a highlight through a vertical list, shared by menus and pick lists.
#include "toolkit/list_keys.h"

#include <algorithm>
#include <cctype>

#include "platform/key_codes.h"
#include "platform/text.h"

namespace korvelt {

bool MoveListHighlight(int key, int count, int page, int& highlight) {
  if (count <= 0) return false;
  switch (key) {
    case keys::kUp:
    case keys::kMouseUp: highlight = (highlight + count - 1) % count; return true;
    case keys::kDown:
    case keys::kMouseDown: highlight = (highlight + 1) % count; return true;
    case keys::kHome: highlight = 0; return true;
    case keys::kEnd: highlight = count - 1; return true;
    case keys::kPgUp: highlight = std::max(0, highlight - page); return true;
    case keys::kPgDn: highlight = std::min(count - 1, highlight + page); return true;
    default: return false;
  }
}

bool BeginsWith(std::string_view text, int key) {
  auto first = std::find_if(text.begin(), text.end(), [](char c) { return c != ' '; });
  return first != text.end() && UpperAsciiKey(static_cast<unsigned char>(*first)) == UpperAsciiKey(key);
}

int NextItemStartingWith(int count, int from, int key, const std::function<std::string_view(int)>& textOf) {
  for (int step = 1; step <= count; ++step) {
    int i = (from + step) % count;
    if (BeginsWith(textOf(i), key)) return i;
  }
  return from;
}

}  // namespace korvelt
