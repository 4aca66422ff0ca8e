// The smart responder: a likely answer to a prompt a script did not expect.
#include "automation/smart_responder.h"

#include "automation/script_text.h"

namespace korvelt {

namespace {

constexpr const char* kReturn = "\r";
constexpr const char* kEscapeTwice = "\x1B\x1B";
constexpr size_t kMaxOffered = 26;

// The letters met inside (), [] or {} from left to right, each once.
std::string OfferedLetters(std::string_view prompt) {
  std::string letters;
  bool inside = false;
  for (char c : prompt) {
    if (c == '(' || c == '[' || c == '{')
      inside = true;
    else if (c == ')' || c == ']' || c == '}')
      inside = false;
    else if (inside && c >= 'A' && c <= 'Z' && letters.find(c) == std::string::npos && letters.size() < kMaxOffered)
      letters += c;
  }
  return letters;
}

}  // namespace

std::string SmartResponder(const ScreenBuffer& screen) {
  std::string prompt;
  for (int row = screen.CursorRow(); row >= 1 && prompt.empty(); --row)
    prompt = UpperCased(Trimmed(screen.RowText(row)));
  if (prompt.empty()) return kReturn;
  auto has = [&prompt](std::string_view text) { return prompt.find(text) != std::string::npos; };
  if (has("DO YOU WISH TO RECEIVE THESE MESSAGES")) return "Y\r";
  if (has("Y/N")) return "N\r";
  if (has("ESC") && has("TWICE")) return kEscapeTwice;
  if (has("PRESS") && (has("ENTER") || has("RETURN"))) return kReturn;
  std::string offered = OfferedLetters(prompt);
  for (char letter : std::string_view("NQGS"))
    if (offered.find(letter) != std::string::npos) return std::string(1, letter) + kReturn;
  if (has("MORE") || has("CONTINUE") || has("QMAIL COMMAND")) return "N\r";
  if (has(" - YOUR COMMAND")) return "G\r";
  return kReturn;
}

}  // namespace korvelt
