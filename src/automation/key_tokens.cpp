// Key token notation: bracketed key names, modem-string tokens, ^ control notation,
// # returns, [@...] commands; and macros made ready for typing.
#include "automation/key_tokens.h"

#include <array>

#include "automation/macro_file.h"
#include "automation/script_text.h"
#include "core/child_programs.h"
#include "core/settings.h"
#include "platform/key_codes.h"
#include "platform/text.h"

namespace korvelt {
namespace {

constexpr unsigned char kCarriageReturn = 13;

size_t FindIgnoringCase(std::string_view text, std::string_view needle, size_t from) {
  return needle.empty() ? std::string_view::npos : FindNoCase(text, needle, from);
}

// Replaces every occurrence; the inserted text is not searched again.
void ReplaceAll(std::string& text, std::string_view token, std::string_view replacement) {
  size_t at = 0;
  while ((at = FindIgnoringCase(text, token, at)) != std::string::npos) {
    text.replace(at, token.size(), replacement);
    at += replacement.size();
  }
}

struct KeyToken {
  std::string_view name;
  int code;
};

// The key tokens in the order they are replaced; the modem-string tokens follow them.
constexpr KeyToken kKeyTokens[] = {
    {"[UP]", keys::kUp},     {"[DOWN]", keys::kDown},   {"[HOME]", keys::kHome},      {"[END]", keys::kEnd},
    {"[LEFT]", keys::kLeft}, {"[RIGHT]", keys::kRight}, {"[PGUP]", keys::kPgUp},      {"[PGDN]", keys::kPgDn},
    {"[TAB]", keys::kTab},   {"[ESC]", keys::kEscape},  {"[S-TAB]", keys::kShiftTab}, {"[DEL]", keys::kDelete},
    {"[F1]", keys::F(1)},    {"[F2]", keys::F(2)},      {"[F3]", keys::F(3)},         {"[F4]", keys::F(4)},
    {"[F5]", keys::F(5)},    {"[F6]", keys::F(6)},      {"[F7]", keys::F(7)},         {"[F8]", keys::F(8)},
    {"[F9]", keys::F(9)},    {"[F10]", keys::F(10)},
};

// [ALT-A] .. [ALT-Z], each letter in turn.
void ReplaceAltLetterTokens(std::string& text) {
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    ReplaceAll(text, std::string("[ALT-") + letter + "]", std::string(1, static_cast<char>(keys::AltLetter(letter))));
}

void ReplaceModemTokens(std::string& text, const Settings& settings) {
  ReplaceAll(text, "[RESET]", settings.modemReset);
  ReplaceAll(text, "[INIT]", settings.modemInit);
  ReplaceAll(text, "[MERCURY]", settings.mercuryPrefix);
  ReplaceAll(text, "[HANGUP]", settings.modemHangUp);
  for (int n = 1; n <= 5; ++n)
    ReplaceAll(text, "[PREFIX" + std::to_string(n) + "]", settings.dialPrefix[static_cast<size_t>(n - 1)]);
}

// "[@" ... "]" become the two command brackets; a "[@" with no "]" after it stays.
void MarkCommands(std::string& text) {
  size_t at = 0;
  while ((at = text.find("[@", at)) != std::string::npos) {
    size_t close = text.find(']', at + 2);
    if (close == std::string::npos) {
      at += 2;
      continue;
    }
    text[close] = static_cast<char>(kCommandBracket);
    text.replace(at, 2, 1, static_cast<char>(kCommandBracket));
    at += 1;
  }
}

void ReplaceTokens(std::string& text, const TokenContext& context) {
  for (const KeyToken& token : kKeyTokens) ReplaceAll(text, token.name, std::string(1, static_cast<char>(token.code)));
  ReplaceAltLetterTokens(text);
  if (FindIgnoringCase(text, "[QUIT]", 0) != std::string::npos) context.quitRequested = true;
  ReplaceAll(text, "[QUIT]", "");
  ReplaceModemTokens(text, context.settings);
}

// ^^ is a literal ^, a last ^ is dropped, ^c is the control code of upper-case c.
std::string ApplyControlNotation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '^') {
      out += text[i];
      continue;
    }
    if (i + 1 == text.size()) break;
    char next = text[++i];
    if (next == '^')
      out += '^';
    else
      out += static_cast<char>((static_cast<unsigned char>(UpperAscii(next)) - 64) & 0xFF);
  }
  return out;
}

void ReturnsForHashes(std::string& text) {
  for (char& c : text)
    if (c == '#') c = static_cast<char>(kCarriageReturn);
}

void CutToKeyText(std::string& text) {
  if (text.size() > kMaxKeyText) text.resize(kMaxKeyText);
}

// One pass over the text so that a name or password is inserted as it stands: its own
// '#', '*' or '^' characters are never translated.
std::string ReplaceMacroVariables(std::string_view text, std::string_view userName, std::string_view password) {
  std::vector<std::string> words = SplitWords(userName);
  auto word = [&words](size_t index) { return index < words.size() ? std::string_view(words[index]) : ""; };
  const std::array<std::pair<std::string_view, std::string_view>, 4> variables = {{
      {"*NAME", userName},
      {"*FIRST", word(0)},
      {"*LAST", word(1)},  // the second word, also of a three-word name
      {"*PASSWORD", password},
  }};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [name, value] : variables) {
      if (FindIgnoringCase(text.substr(i, name.size()), name, 0) == 0) {
        out += value;
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

std::string ExpandKeyTokens(std::string_view text, const TokenContext& context) {
  std::string work(text);
  MarkCommands(work);
  ReplaceTokens(work, context);
  work = ApplyControlNotation(work);
  ReturnsForHashes(work);
  CutToKeyText(work);
  return work;
}

std::string ExpandMatchedText(std::string_view text) {
  std::string work = ApplyControlNotation(text);
  ReturnsForHashes(work);
  CutToKeyText(work);
  return work;
}

std::string WithoutQuitTokens(std::string_view text) {
  constexpr std::string_view kQuit = "[QUIT]";
  std::string work(text);
  for (size_t at; (at = FindIgnoringCase(work, kQuit, 0)) != std::string::npos;) work.erase(at, kQuit.size());
  return work;
}

std::string ExpandMacro(const MacroSet& macros, int number, const TokenContext& context,
                        std::string_view currentPassword) {
  if (number < 1 || number > MacroSet::kCount) return {};
  std::string expanded = ExpandKeyTokens(macros.Get(number), context);
  expanded = ReplaceMacroVariables(expanded, context.settings.userName, currentPassword);
  CutToKeyText(expanded);
  return expanded;
}

}  // namespace korvelt
