// The dialling directory record, its .PHN file, the old-format conversion and the display formats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_reporter.h"

namespace korvelt {

struct Settings;

constexpr size_t kEntrySize = 111;
constexpr size_t kOldEntrySize = 94;
constexpr int kMaxEntries = 100;

// One remote system. Character fields are NUL-padded without a length byte.
struct DirectoryEntry {
  std::array<char, 30> name{};
  std::array<char, 20> number{};
  std::array<char, 15> password{};
  std::array<char, 8> script{};
  uint16_t baud = 0;
  char parity = 0;
  int16_t stopBits = 0;
  int16_t dataBits = 0;
  uint8_t handshake = 0;
  uint8_t prefix = 0;
  uint8_t terminal = 0;
  char protocol = 0;
  uint8_t localEcho = 0;
  uint8_t addLineFeeds = 0;
  uint8_t destructiveBackspace = 0;
  uint8_t dialTime = 0;
  int32_t totalTime = 0;
  uint16_t calls = 0;
  uint32_t lastOn = 0;
  uint8_t iemsiPacket = 0;
  uint8_t iceColours = 0;  // flag: the call starts with iCE colours (bright backgrounds) on
  std::array<uint8_t, 11> reserved{};

  bool IsBlank() const { return name[0] == '\0'; }
  bool operator==(const DirectoryEntry&) const = default;
};

// The 111-byte record of an entry.
std::vector<uint8_t> EncodeEntry(const DirectoryEntry& entry);
// The entry whose record starts at offset; missing bytes read as zero.
DirectoryEntry DecodeEntry(const std::vector<uint8_t>& bytes, size_t offset = 0);
// The 111-byte record made from the 94-byte record of the previous version at offset:
// protocol letters A..I move 6 places on, later letters become F; the new fields are zero.
std::vector<uint8_t> ConvertOldRecord(const std::vector<uint8_t>& old, size_t offset = 0);

// The directory in memory: slots 1..count of entries (index 0 is slot 1).
struct DirectoryList {
  std::array<DirectoryEntry, kMaxEntries> entries{};
  int count = 0;
  std::string fileName = "KORVELT.PHN";
  // Records the file holds beyond the 100th: never loaded into slots, written back
  // unchanged after the entries so that a save never drops them.
  std::vector<uint8_t> recordsBeyondLast;

  DirectoryEntry& Slot(int slot) { return entries[static_cast<size_t>(slot - 1)]; }
  const DirectoryEntry& Slot(int slot) const { return entries[static_cast<size_t>(slot - 1)]; }
  bool Full() const { return count >= kMaxEntries; }
};

// What the directory file code needs of the rest of the program.
class DirectoryFileHost {
 public:
  virtual ~DirectoryFileHost() = default;
  // Numbered error; number 1 ends the program and does not return.
  virtual void ReportError(ErrorNumber error, std::string_view text) = 0;
  // An advisory box centred on row 13, shown for the given time.
  virtual void ShowAdvisory(std::string_view text, int milliseconds) = 0;
};

// Thrown when a fatal report returned after all, so that the fatal path never carries on.
struct DirectoryFatal {
  std::string text;
};

DirectoryEntry MakeBlankEntry(const Settings& settings);

// Creates fileName holding one blank entry when no such file exists.
void EnsureDirectoryFile(const DirectoryList& list, const Settings& settings, DirectoryFileHost& host);
// Reads fileName into the list, converting an old-format file first. count >= 1 on return.
void LoadDirectory(DirectoryList& list, DirectoryFileHost& host);
// Replaces the file with slots 1..count. closeErrorText names the file in error #21.
// Returns false when the file was left as it was.
bool SaveDirectory(const DirectoryList& list, DirectoryFileHost& host, std::string_view closeErrorText = "DIRECTORY");
// Converts an old-format file in place, keeping the old bytes under a backup name.
// Returns false (after reporting) when the file was left unconverted.
bool ConvertOldDirectory(const std::string& fileName, DirectoryFileHost& host);

// True for a file in the 94-byte format; a current file of 94 entries is not taken as old.
bool IsOldDirectorySize(int64_t size);
// The backup name of a converted file: its name part + ".150", a bare name.
std::string OldDirectoryBackupName(std::string_view fileName);
// Writes a file holding one entry, readable by its owner only (it holds passwords).
bool WriteNewDirectoryFile(const std::string& path, const DirectoryEntry& entry);
// Whether the file exists with its owner write bit clear (the DOS read-only attribute).
bool IsReadOnlyFile(const std::string& path);

template <size_t N>
std::string FieldText(const std::array<char, N>& field) {
  return std::string(field.data(), N);
}
// The field as a value: its NUL bytes left out.
template <size_t N>
std::string FieldValue(const std::array<char, N>& field) {
  std::string text;
  for (char c : field)
    if (c != '\0') text += c;
  return text;
}
// The field as the editor offers it: trailing blanks and NULs removed.
template <size_t N>
std::string FieldTrimmed(const std::array<char, N>& field) {
  std::string text = FieldText(field);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}
// Zero-fills the field and copies the text in, cut to the field's size.
template <size_t N>
void SetField(std::array<char, N>& field, std::string_view text) {
  field.fill('\0');
  for (size_t i = 0; i < N && i < text.size(); ++i) field[i] = text[i];
}
// The text for display: each NUL a blank.
std::string NulsAsBlanks(std::string text);

std::string FormatHms(int64_t seconds);
std::string FormatLastOn(uint32_t lastOn);
// The packed DOS date and time of lastOn.
uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace korvelt
