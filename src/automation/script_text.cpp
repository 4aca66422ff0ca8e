// Script lines as text: stripping, the command table, argument preparation with its
// substitution variables, and the numbers and words arguments are read as.
#include "automation/script_text.h"

#include <array>
#include <cctype>

#include "core/child_programs.h"

namespace korvelt {

namespace {

constexpr char kReturn = '\r';
constexpr unsigned char kCommandMark = 255;

struct TableRow {
  std::string_view prefix;
  ScriptCommand command;
};

// In the order prefixes are compared.
constexpr TableRow kCommandTable[] = {
    {"UPL", ScriptCommand::kUpload},
    {"DOW", ScriptCommand::kDownload},
    {"WAI", ScriptCommand::kWait},
    {"SEN", ScriptCommand::kSend},
    {"REC", ScriptCommand::kReceive},
    {"DEL", ScriptCommand::kDelete},
    {"ERA", ScriptCommand::kDelete},
    {"CAP", ScriptCommand::kCapture},
    {"SOU", ScriptCommand::kSound},
    {"HAN", ScriptCommand::kHangUp},
    {"MIN", ScriptCommand::kMinimum},
    {"PAU", ScriptCommand::kPause},
    {"BEE", ScriptCommand::kBeep},
    {"IF ", ScriptCommand::kIf},
    {"WHI", ScriptCommand::kWhile},
    {"WEN", ScriptCommand::kWend},
    {"ELS", ScriptCommand::kElse},
    {"END", ScriptCommand::kEndIf},
    {"CLR", ScriptCommand::kClearScreen},
    {"DOS", ScriptCommand::kDos},
    {"GOT", ScriptCommand::kGoto},
    {"STO", ScriptCommand::kStop},
    {"WAR", ScriptCommand::kWarning},
    {"MES", ScriptCommand::kMessage},
    {"REP", ScriptCommand::kRepeat},
    {"UNT", ScriptCommand::kUntil},
    {"LOG", ScriptCommand::kLog},
    {"PRI", ScriptCommand::kPrinter},
    {"MAC", ScriptCommand::kMacro},
    {"TRA", ScriptCommand::kTrace},
    {"IEM", ScriptCommand::kIemsi},
    {"REN", ScriptCommand::kRename},
    {"COP", ScriptCommand::kCopy},
    {"MKD", ScriptCommand::kMakeDirectory},
    {"MD ", ScriptCommand::kMakeDirectory},
    {"RMD", ScriptCommand::kRemoveDirectory},
    {"RD ", ScriptCommand::kRemoveDirectory},
    {"CHA", ScriptCommand::kChain},
    {"CLE", ScriptCommand::kClearFileList},
    {"MAY", ScriptCommand::kMaybe},
};

constexpr std::array<std::pair<char, char>, 7> kEnclosingPairs = {
    {{'\'', '\''}, {'"', '"'}, {'[', ']'}, {'(', ')'}, {'`', '`'}, {'{', '}'}, {'<', '>'}}};

bool Encloses(std::string_view text) {
  if (text.size() < 2) return false;
  for (auto [open, close] : kEnclosingPairs)
    if (text.front() == open && text.back() == close) return true;
  return false;
}

std::string WithoutFinalSlash(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// Remote text as it may stand in a prepared argument: no NUL and no command bracket.
std::string RemoteText(std::string text) {
  std::erase_if(text, [](char c) { return c == '\0' || static_cast<unsigned char>(c) == kCommandMark; });
  return text;
}

}  // namespace

size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  for (size_t at = from; at + needle.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < needle.size() && UpperAscii(text[at + i]) == UpperAscii(needle[i])) ++i;
    if (i == needle.size()) return at;
  }
  return std::string_view::npos;
}

std::string StripEnclosing(std::string_view text) {
  for (;;) {
    size_t before = text.size();
    text = TrimmedView(text, " \t");
    while (Encloses(text)) text = text.substr(1, text.size() - 2);
    if (text.size() == before) break;
  }
  return Trimmed(text);
}

ScriptCommand CommandOf(std::string_view strippedLine) {
  if (strippedLine.size() < 3) return ScriptCommand::kNone;
  std::string prefix = UpperCased(strippedLine.substr(0, 3));
  for (const TableRow& row : kCommandTable)
    if (row.prefix == prefix) return row.command;
  return ScriptCommand::kNone;
}

bool MatchesReceivedText(ScriptCommand command) {
  switch (command) {
    case ScriptCommand::kReceive:
    case ScriptCommand::kMaybe:
    case ScriptCommand::kIf:
    case ScriptCommand::kWhile:
    case ScriptCommand::kUntil: return true;
    default: return false;
  }
}

std::string_view ArgumentOf(std::string_view strippedLine) {
  size_t blank = strippedLine.find(' ');
  return blank == std::string_view::npos ? strippedLine : strippedLine.substr(blank + 1);
}

bool IsPlainScriptName(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

int ElapsedSeconds(int now, int since) {
  constexpr int kSecondsPerDay = 86400;
  return now < since ? now - since + kSecondsPerDay : now - since;
}

std::optional<long> WholeNumber(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size() || text.size() - i > 9) return std::nullopt;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

std::string PreparedText::Joined() const {
  std::string text;
  for (const Piece& piece : pieces) text += piece.text;
  return text;
}

std::string PreparedText::ForKeys(const std::function<std::string(std::string_view)>& expand) const {
  std::string keys;
  for (const Piece& piece : pieces) {
    if (piece.origin != Origin::kRemote) {
      keys += expand && piece.origin == Origin::kScript ? expand(piece.text) : piece.text;
      continue;
    }
    for (char c : piece.text)
      if (c >= ' ' && c < 127) keys += c;
  }
  return keys;
}

PreparedText ExpandScriptVariables(std::string_view text, const ScriptVariables& variables) {
  using Origin = PreparedText::Origin;
  std::vector<std::string> words = SplitWords(variables.userName);
  const std::pair<std::string_view, std::string> table[] = {
      {"*NAME", variables.userName},
      {"*FIRST", words.empty() ? std::string() : words.front()},
      {"*LAST", words.empty() ? std::string() : words.back()},
      {"*PASSWORD", variables.password},
      {"*UPLOADPATH", variables.uploadPath},
      {"*DOWNLOADPATH", variables.downloadPath},
      {"*PROGRAMPATH", WithoutFinalSlash(variables.programPath)},
  };
  constexpr std::string_view kScreenLine = "*SCREENLINE[";
  constexpr int kLastTextRow = 24;
  PreparedText prepared;
  std::string own;
  auto add = [&prepared, &own](std::string value, Origin origin) {
    if (!own.empty()) prepared.pieces.push_back({std::move(own), Origin::kScript});
    own.clear();
    prepared.pieces.push_back({std::move(value), origin});
  };
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '*') {
      own += text[i++];
      continue;
    }
    bool replaced = false;
    for (const auto& [name, value] : table) {
      if (FindNoCase(text.substr(i, name.size()), name) != 0) continue;
      add(value, Origin::kValue);
      i += name.size();
      replaced = true;
      break;
    }
    size_t close = std::string_view::npos;
    if (!replaced && FindNoCase(text.substr(i, kScreenLine.size()), kScreenLine) == 0)
      close = text.find(']', i + kScreenLine.size());
    if (close != std::string_view::npos) {
      // The token up to its ']' is replaced; an n outside 1..24 gives nothing.
      std::optional<long> row =
          WholeNumber(Trimmed(text.substr(i + kScreenLine.size(), close - i - kScreenLine.size())));
      std::string rowText;
      if (row && *row >= 1 && *row <= kLastTextRow && variables.screenRow)
        rowText = Trimmed(variables.screenRow(static_cast<int>(*row)));
      add(RemoteText(std::move(rowText)), Origin::kRemote);
      i = close + 1;
      replaced = true;
    }
    if (!replaced) own += text[i++];
  }
  if (!own.empty() || prepared.pieces.empty()) prepared.pieces.push_back({std::move(own), Origin::kScript});
  return prepared;
}

PreparedText PrepareArgumentText(std::string_view text, const ScriptVariables& variables,
                                 const std::function<std::string(std::string_view)>& expand, bool& ignoreCase) {
  std::string argument = Trimmed(text);
  std::vector<std::string> words = SplitWords(argument);
  if (!words.empty() && UpperCased(words.front()) == "/I") {
    ignoreCase = true;
    argument = argument.substr(argument.find(words.front()) + words.front().size());
  }
  PreparedText prepared = ExpandScriptVariables(StripEnclosing(argument), variables);
  auto& pieces = prepared.pieces;

  // A final '#' that is the first one becomes a return (only in the script's own text).
  std::string joined = prepared.Joined();
  size_t hash = joined.find('#');
  if (hash != std::string::npos && hash + 1 == joined.size()) {
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      if (it->text.empty()) continue;
      if (it->origin == PreparedText::Origin::kScript) it->text.back() = kReturn;
      break;
    }
  }
  for (auto& piece : pieces) std::erase(piece.text, '\0');
  if (prepared.Joined() != " ") {
    for (auto& piece : pieces) {  // leading blanks
      size_t keep = piece.text.find_first_not_of(' ');
      piece.text.erase(0, keep == std::string::npos ? piece.text.size() : keep);
      if (!piece.text.empty()) break;
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {  // trailing blanks
      while (!it->text.empty() && it->text.back() == ' ') it->text.pop_back();
      if (!it->text.empty()) break;
    }
  }
  size_t length = 0;
  for (auto& piece : pieces) {
    if (piece.origin == PreparedText::Origin::kScript && expand) piece.text = expand(piece.text);
    if (length + piece.text.size() > kScriptLineLength) piece.text.resize(kScriptLineLength - length);
    length += piece.text.size();
  }
  std::erase_if(pieces, [](const PreparedText::Piece& piece) { return piece.text.empty(); });
  return prepared;
}

}  // namespace korvelt
