// Key codes written as the bytes of a text, for pending keys and typed keys.
#pragma once

#include <initializer_list>
#include <string>

namespace korvelt {

inline std::string KeyText(std::initializer_list<int> codes) {
  std::string out;
  for (int code : codes) out += static_cast<char>(code);
  return out;
}

}  // namespace korvelt
