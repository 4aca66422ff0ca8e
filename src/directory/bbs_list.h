// BBS lists in the INI format that published lists use (one [Name] section per board
// with ConnectionType, Address, Port, Username, Password, TerminalType ...): the reader,
// the import into a directory and the export of one.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "directory/directory_file.h"
#include "platform/modem/dial_target.h"

namespace korvelt {

// One [section] with its key=value lines, in their order.
struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
  bool lineTooLong = false;  // a line of it was cut: its values cannot be trusted
  bool binary = false;       // it holds bytes that are not text
  // The value of the key, its case ignored; the first one given wins.
  std::optional<std::string> Value(std::string_view key) const;
};

// The INI reader, fed one byte at a time. A section is handed out once the next one
// starts (or Finish is called); take it after each byte. Lines past kMaxLine bytes are cut and mark their section;
// a section keeps at most kMaxValues values; the rest of the file's lines (comments from
// ; or #, lines without "=") are passed over.
class IniReader {
 public:
  static constexpr size_t kMaxLine = 1024;
  static constexpr size_t kMaxValues = 64;

  void Feed(uint8_t byte);
  void Finish();
  // The next finished section, moved out; nothing when none is finished.
  std::optional<IniSection> TakeSection();

 private:
  void EndLine();
  void TakeLine(std::string_view line);
  void FinishSection();

  std::string line_;
  bool lineCut_ = false, lineBinary_ = false;
  bool firstBytes_ = true;  // a UTF-8 byte-order mark may start the file
  size_t bomSeen_ = 0;
  std::optional<IniSection> current_;
  // Taken after each byte, so it holds one section (two at Finish).
  std::deque<IniSection> finished_;
};

// Why a board of a list did not become an entry.
enum class LeftOutReason : uint8_t {
  kDuplicate,        // the directory already calls that address
  kUnsupportedType,  // a connection the modem cannot make (serial, shell, TLS telnet ...)
  kMalformed,        // no usable address or port, a cut line, bytes that are not text
  kDirectoryFull,    // the directory's 100 entries are taken
};
std::string_view LeftOutText(LeftOutReason reason);

struct ImportSummary {
  int boards = 0;  // sections read
  int added = 0;
  int numbersAdded = 0;  // addresses too long for the entry, put in the number file
  int passwordsCut = 0;  // passwords longer than the entry's 15 characters
  std::vector<std::pair<std::string, LeftOutReason>> leftOut;  // at most kMaxListed names
  std::array<int, 4> leftOutCounts{};
  static constexpr size_t kMaxListed = 500;

  // "312 boards read: 100 added, 5 duplicates, ..." and one line per board left out.
  std::vector<std::string> Lines() const;
};

// What the import needs of the number file: what a number stands for, and the lines to
// add for the addresses that are too long for an entry.
struct NumberBook {
  NumberFile file;
  std::vector<std::pair<std::string, std::string>> added;  // number, address
  std::optional<std::string> Find(std::string_view number) const;
  // The added lines as the number file writes them; empty when none.
  std::string AddedLines(std::string_view listName) const;
  // A new number "*NNNN" that neither the file nor an entry uses, for the address.
  std::string Add(const std::string& address, const DirectoryList& list);
};

// Adds the list's boards to the directory: the name cut to 30 characters, the address
// as the entry's number (through the number book when longer than 20 characters, or
// when it starts with M, which would dial through the Mercury carrier), ANSI unless the
// list says otherwise, the rest from the blank entry. A directory of one blank entry is
// replaced. Duplicates, unsupported types and malformed boards are left out.
ImportSummary ImportBbsList(std::string_view listBytes, DirectoryList& list, NumberBook& numbers,
                            const Settings& settings);

// The directory as a list: one section per entry with a name.
std::string ExportBbsList(const DirectoryList& list, const NumberBook& numbers);

// The list file read whole: a regular file, opened without waiting, of at most kMaxListBytes.
// Nothing, with the reason in `error`, when it is not.
constexpr int64_t kMaxListBytes = 8 << 20;
std::optional<std::string> ReadBbsListFile(const std::string& path, std::string& error);

// A list file imported into the directory in memory, the long addresses appended to the
// number file; the caller saves the directory. Nothing is changed when the file cannot
// be read or the number file cannot be written (the summary is empty, error says why).
struct ListImport {
  std::optional<ImportSummary> summary;
  std::string error;
};
ListImport ImportBbsListFile(const std::string& listPath, DirectoryList& list, const std::string& numberFilePath,
                             const Settings& settings);
// Writes the directory as a list file, readable by its owner only (it holds the
// passwords). False, with the reason in error, when it could not be written.
bool ExportBbsListFile(const DirectoryList& list, const std::string& listPath, const std::string& numberFilePath,
                       std::string& error);

}  // namespace korvelt
