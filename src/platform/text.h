// Text helpers for the program's own texts: upper case, trims and pads. Only the ASCII
// letters change case: a CP437 letter above 127 stays as it is, whatever the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvelt {

constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// A key code: a small letter becomes its capital, every other key stays.
constexpr int UpperAsciiKey(int key) { return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key; }

inline std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

constexpr std::string_view kBlank = " ";
constexpr std::string_view kWhiteSpace = " \t\r\n\f\v";
constexpr std::string_view kLineEnds = "\r\n";

// Without the given characters (blanks unless told) at both ends.
constexpr std::string_view TrimmedView(std::string_view text, std::string_view characters = kBlank) {
  const size_t first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}
inline std::string Trimmed(std::string_view text, std::string_view characters = kBlank) {
  return std::string(TrimmedView(text, characters));
}
// Without the given characters (blanks unless told) at its end.
inline std::string TrimmedRight(std::string_view text, std::string_view characters = kBlank) {
  const size_t end = text.find_last_not_of(characters);
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

// Blanks added up to width, or the text cut to it.
inline std::string PaddedOrCut(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}
// Blanks added before the text up to width; a longer text keeps its last width characters.
inline std::string PaddedLeftOrCut(std::string text, size_t width) {
  if (text.size() >= width) return text.substr(text.size() - width);
  return std::string(width - text.size(), ' ') + text;
}

}  // namespace korvelt
