// Script lines as text: stripping, the command table, argument preparation with its
// substitution variables, and the numbers and words arguments are read as.
#include "platform/text.h"
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt {

// Lines are read into at most this many characters; longer ones are cut.
constexpr size_t kScriptLineLength = 240;

enum class ScriptCommand : uint8_t {
  kNone = 0,      // a line not in the table: comments, labels, blank lines
  kReadNext = 1,  // the next line is due
  kUpload,
  kDownload,
  kWait,
  kSend,
  kReceive,
  kDelete,
  kCapture,
  kSound,
  kHangUp,
  kMinimum,
  kPause,
  kBeep,
  kIf,
  kWhile,
  kWend,
  kElse,
  kEndIf,
  kClearScreen,
  kDos,
  kGoto,
  kStop,
  kWarning,
  kMessage,
  kRepeat,
  kUntil,
  kLog,
  kPrinter,
  kMacro,
  kTrace,
  kIemsi,
  kRename,
  kCopy,
  kMakeDirectory,
  kRemoveDirectory,
  kChain,
  kClearFileList,
  kMaybe,
};

// Where needle (any case) first occurs in text at or after from, without regard to case.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0);

// Blanks and tabs off both ends and enclosing pairs ('' "" [] () `` {} <>) removed, round
// after round until nothing changes; then blanks trimmed once more.
std::string StripEnclosing(std::string_view text);

// The command of a stripped line, by its first three characters.
ScriptCommand CommandOf(std::string_view strippedLine);
// RECEIVE and MAYBE compare their argument with what the remote system sent, and IF,
// WHILE and UNTIL hold tests that may; their key tokens are text.
bool MatchesReceivedText(ScriptCommand command);
// The text after the first blank; a line without a blank is its own argument.
std::string_view ArgumentOf(std::string_view strippedLine);

// A script's name as it may stand in the script path: no directory of its own (no "/",
// "\\" or ".."), so that starting, learning and chaining stay inside the path.
bool IsPlainScriptName(std::string_view name);

// Seconds from since to now (seconds since midnight), across midnight.
int ElapsedSeconds(int now, int since);

// A whole decimal number, optionally signed; nothing for any other text.
std::optional<long> WholeNumber(std::string_view text);

// The values the substitution variables stand for.
struct ScriptVariables {
  std::string userName, password, uploadPath, downloadPath, programPath;
  // The text of screen row 1..24.
  std::function<std::string(int row)> screenRow;
};

// A prepared argument in pieces: the script's own text, the values of variables (taken
// as they stand, so a '#' in a password stays a '#'), and text that came from the remote
// system (screen rows), which is never read as key tokens.
struct PreparedText {
  enum class Origin : uint8_t { kScript, kValue, kRemote };
  struct Piece {
    std::string text;
    Origin origin = Origin::kScript;
  };
  std::vector<Piece> pieces;

  std::string Joined() const;
  // The text for the pending keys: the script's own pieces expanded once more, remote
  // pieces reduced to plain printable characters (no ALT or control keys).
  std::string ForKeys(const std::function<std::string(std::string_view)>& expand) const;
};

// Steps 3 to 8 of argument preparation: "/I" taken off (ignoreCase set), enclosing pairs
// stripped, variables substituted, a final '#' made a return, NULs removed, blanks
// trimmed, key tokens expanded by expand. The result is cut to kScriptLineLength.
PreparedText PrepareArgumentText(std::string_view text, const ScriptVariables& variables,
                                 const std::function<std::string(std::string_view)>& expand, bool& ignoreCase);

// ExpandScriptVariables: every variable replaced (*NAME *FIRST *LAST *PASSWORD
// *UPLOADPATH *DOWNLOADPATH *PROGRAMPATH *SCREENLINE[n]); inserted text is not searched
// again.
PreparedText ExpandScriptVariables(std::string_view text, const ScriptVariables& variables);

}  // namespace korvelt
