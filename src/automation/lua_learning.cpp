// Learning mode's Lua writer: each learned .SPT line as its Lua statement.
#include "automation/lua_learning.h"

#include <array>
#include <cstdio>
#include <utility>

namespace korvelt {

namespace {

// Turns learned .SPT text into Lua source one complete line at a time. Translate collects the
// pieces in pending_ and hands each finished line to TranslateLine, which picks the Lua call by
// the command word and has the helpers here quote its text. The number of a WAIT line is kept in
// waitSeconds_ until the next RECEIVE, so lines must arrive in script order. The generated calls
// rely on the prelude, which is written after the ";Script file" comment.
constexpr std::string_view kLineEnd = "\r\n";

// Defines the names the translated lines use: entry, first, last and expect. For the user "ANN
// LEE" the two matches give "ANN" and "LEE"; a one-word name gives the same word twice. Without
// seconds, ms is nil and korvelt.wait falls back to its own time-out.
constexpr std::string_view kPrelude =
    "\r\n"
    "local entry = korvelt.entry()\r\n"
    "local first, last = entry.user:match(\"^%S*\"), entry.user:match(\"%S*$\")\r\n"
    "\r\n"
    "-- Waits for the prompt; when it does not come in time, the smart responder's guess\r\n"
    "-- answers the prompt on the screen once and the wait starts again.\r\n"
    "local function expect(prompt, seconds)\r\n"
    "  local ms = seconds and seconds * 1000\r\n"
    "  if korvelt.wait({prompt}, ms) then return end\r\n"
    "  korvelt.smart()\r\n"
    "  if not korvelt.wait({prompt}, ms) then error(\"no prompt \" .. prompt) end\r\n"
    "end\r\n";

// The variables learning writes, and what stands for each in the Lua script.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kVariables = {{
    {"*NAME", "entry.user"},
    {"*FIRST", "first"},
    {"*LAST", "last"},
    {"*PASSWORD", "entry.password"},
}};

std::string LuaQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Unsigned, because a signed char of 128 or more would be negative and pass for a control
    // character below.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (byte < ' ' || byte == 127) {
      // Three digits keep a following digit apart: byte 1 before "2" gives \0012, where \12 would
      // be read as one byte. The longest result is four characters and the closing zero.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03d", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The text between the first and the last double quote (all after the word when there
// are none).
std::string QuotedArgument(std::string_view line, size_t wordLength) {
  // Searching from both ends keeps inner quotes: "say "hi"" yields say "hi". A lone quote makes
  // open equal close and is treated as unquoted text.
  size_t open = line.find('"');
  size_t close = line.rfind('"');
  if (open == std::string_view::npos || close == open) {
    std::string_view rest = line.substr(std::min(line.size(), wordLength));
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return std::string(rest);
  }
  return std::string(line.substr(open + 1, close - open - 1));
}

// The learned text of a SEND as a Lua expression: literal pieces and the variables.
std::string SendExpression(std::string_view text) {
  // Just a # at the very end means a return; one further inside stays an ordinary character.
  bool withReturn = !text.empty() && text.back() == '#';
  if (withReturn) text.remove_suffix(1);
  std::string expression;
  std::string literal;
  auto append = [&expression](const std::string& piece) { expression += (expression.empty() ? "" : " .. ") + piece; };
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [variable, lua] : kVariables) {
      if (text.substr(i, variable.size()) != variable) continue;
      // The literal gathered so far must go out before the variable to keep the order. Hi *FIRST#
      // becomes "Hi " .. first .. "\r".
      if (!literal.empty()) append(LuaQuoted(std::exchange(literal, {})));
      append(std::string(lua));
      i += variable.size();
      replaced = true;
      break;
    }
    if (!replaced) literal += text[i++];
  }
  if (withReturn) literal += '\r';
  // Empty text still gives "", so the generated call has an argument.
  if (!literal.empty() || expression.empty()) append(LuaQuoted(literal));
  return expression;
}

bool Starts(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

}  // namespace

std::string LuaLearningWriter::Translate(std::string_view sptText) {
  // A line end may itself be split: a piece ending in \r completes nothing until the \n comes with
  // the next piece.
  pending_ += sptText;
  std::string lua;
  for (size_t end = pending_.find(kLineEnd); end != std::string::npos; end = pending_.find(kLineEnd)) {
    lua += TranslateLine(pending_.substr(0, end)) + std::string(kLineEnd);
    pending_.erase(0, end + kLineEnd.size());
  }
  return lua;
}

std::string LuaLearningWriter::TranslateLine(const std::string& line) {
  if (line.empty()) return line;
  if (Starts(line, ";")) return "-- " + line.substr(1) + std::string(Starts(line, ";Script file") ? kPrelude : "");
  if (Starts(line, "RECEIVE ")) {
    std::string seconds = waitSeconds_ ? ", " + std::to_string(*waitSeconds_) : std::string();
    // A WAIT counts for one prompt: WAIT 90 then RECEIVE "Name:" gives expect("Name:", 90), and
    // the RECEIVE after that has no seconds.
    waitSeconds_.reset();
    return "expect(" + LuaQuoted(QuotedArgument(line, 8)) + seconds + ")";
  }
  if (Starts(line, "SEND ")) return "korvelt.send(" + SendExpression(QuotedArgument(line, 5)) + ")";
  if (Starts(line, "WAIT ")) {
    // Text that does not start with a number gives 0. A second WAIT before the next RECEIVE
    // replaces the first.
    waitSeconds_ = std::atoi(line.c_str() + 5);
    return "-- a long silence here: the next prompt may take " + std::to_string(*waitSeconds_) + " seconds";
  }
  if (Starts(line, "UPLOAD ")) return "korvelt.upload(" + LuaQuoted(QuotedArgument(line, 7)) + ")";
  if (line == "DOWNLOAD") return "korvelt.download()";
  if (Starts(line, "DOWNLOAD ")) return "korvelt.download(" + LuaQuoted(QuotedArgument(line, 9)) + ")";
  if (line == "CAPTURE OFF") return "korvelt.capture(false)";
  if (Starts(line, "CAPTURE ON ")) return "korvelt.capture(true, " + LuaQuoted(line.substr(11)) + ")";
  // DELETE and anything else a Lua script has no call for.
  return "-- " + line;
}

}  // namespace korvelt
