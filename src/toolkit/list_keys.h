// The keys that move a highlight through a vertical list, shared by menus and pick lists.
#pragma once

#include <functional>
#include <string_view>

namespace korvelt {

// Up and Down (and the mouse) move by one and wrap, Home and End go to the ends, PgUp and
// PgDn move by a page without wrapping. Returns false when the key is none of these.
bool MoveListHighlight(int key, int count, int page, int& highlight);

// Whether the text, leading blanks skipped, begins with the letter, without regard to case.
bool BeginsWith(std::string_view text, int key);

// The next item after `from` (wrapping round) whose text, leading blanks skipped, begins
// with the letter, without regard to case; `from` when there is none.
int NextItemStartingWith(int count, int from, int key, const std::function<std::string_view(int)>& textOf);

}  // namespace korvelt
