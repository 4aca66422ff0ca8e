// Key token notation: bracketed key names, modem-string tokens, ^ control notation,
// # returns, [@...] commands; and macros made ready for typing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvelt {

struct Settings;
class MacroSet;

// Pending keys and every expanded text hold at most this many characters.
constexpr size_t kMaxKeyText = 255;

// The byte that brackets a command to run inside pending keys.
constexpr unsigned char kCommandBracket = 255;

// What expansion reads (the modem strings and the user's name) and the one thing it
// changes: the quit request, set by a [QUIT] token and never cleared by expansion.
struct TokenContext {
  const Settings& settings;
  bool& quitRequested;
};

// Translates [KEY] tokens, modem-string tokens, [@command], ^ control notation and #.
// The result is cut to kMaxKeyText characters.
std::string ExpandKeyTokens(std::string_view text, const TokenContext& context);

// A text compared with what a remote system sent: ^ control notation and # returns
// only. Bracketed key tokens and [@...] stay text, as boards print "[Quit]" and "[Enter]".
std::string ExpandMatchedText(std::string_view text);

// The text with every [QUIT] token (any case) taken out, so that expanding it never sets
// the quit request.
std::string WithoutQuitTokens(std::string_view text);

// Macro 1..20 translated for typing: its tokens expanded, then *NAME, *FIRST, *LAST and
// *PASSWORD replaced. A number outside 1..20 or an unassigned macro gives "".
std::string ExpandMacro(const MacroSet& macros, int number, const TokenContext& context,
                        std::string_view currentPassword);

}  // namespace korvelt
