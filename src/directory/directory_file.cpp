// The dialling directory record, its .PHN file, the old-format conversion and the display formats.
#include "directory/directory_file.h"

#include <cstring>
#include <filesystem>

#include "core/settings.h"
#include "platform/dos_files.h"

namespace korvelt {

namespace {

constexpr std::string_view kCannotRead = " CANNOT READ DIRECTORY! ABORTING PROGRAM! ";
constexpr int kErrorCannotWrite = 3;
constexpr int kErrorCannotCreate = 19;
constexpr int kErrorCannotClose = 21;
constexpr int kErrorCannotReadFrom = 25;

void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

template <size_t N>
void PutChars(uint8_t* at, const std::array<char, N>& field) {
  std::memcpy(at, field.data(), N);
}
template <size_t N>
void GetChars(const uint8_t* at, std::array<char, N>& field) {
  std::memcpy(field.data(), at, N);
}

std::string TwoDigits(int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

[[noreturn]] void Fatal(DirectoryFileHost& host, std::string_view text) {
  host.ReportError(1, text);
  throw DirectoryFatal{std::string(text)};
}

std::vector<uint8_t> EncodeSlots(const DirectoryList& list) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kEntrySize * static_cast<size_t>(list.count) + list.recordsBeyondLast.size());
  for (int slot = 1; slot <= list.count; ++slot) {
    EntryBytes record = EncodeEntry(list.Slot(slot));
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  bytes.insert(bytes.end(), list.recordsBeyondLast.begin(), list.recordsBeyondLast.end());
  return bytes;
}

// A backup name that is not taken yet: NAME.150, else NAME.151 .. NAME.199.
std::string FreeBackupName(std::string_view fileName) {
  std::string first = OldDirectoryBackupName(fileName);
  if (!FileExistsNoCase(first)) return first;
  std::string stem = first.substr(0, first.size() - 3);
  for (int number = 151; number <= 199; ++number) {
    std::string candidate = stem + std::to_string(number);
    if (!FileExistsNoCase(candidate)) return candidate;
  }
  return "";
}

}  // namespace

EntryBytes EncodeEntry(const DirectoryEntry& entry) {
  EntryBytes bytes{};
  uint8_t* b = bytes.data();
  PutChars(b + 0, entry.name);
  PutChars(b + 30, entry.number);
  PutChars(b + 50, entry.password);
  PutChars(b + 65, entry.script);
  PutU16(b + 73, entry.baud);
  b[75] = static_cast<uint8_t>(entry.parity);
  PutU16(b + 76, static_cast<uint16_t>(entry.stopBits));
  PutU16(b + 78, static_cast<uint16_t>(entry.dataBits));
  b[80] = entry.handshake;
  b[81] = entry.prefix;
  b[82] = entry.terminal;
  b[83] = static_cast<uint8_t>(entry.protocol);
  b[84] = entry.localEcho;
  b[85] = entry.addLineFeeds;
  b[86] = entry.destructiveBackspace;
  b[87] = entry.dialTime;
  PutU32(b + 88, static_cast<uint32_t>(entry.totalTime));
  PutU16(b + 92, entry.calls);
  PutU32(b + 94, entry.lastOn);
  b[98] = entry.iemsiPacket;
  std::memcpy(b + 99, entry.reserved.data(), entry.reserved.size());
  return bytes;
}

DirectoryEntry DecodeEntry(const uint8_t* b) {
  DirectoryEntry entry;
  GetChars(b + 0, entry.name);
  GetChars(b + 30, entry.number);
  GetChars(b + 50, entry.password);
  GetChars(b + 65, entry.script);
  entry.baud = GetU16(b + 73);
  entry.parity = static_cast<char>(b[75]);
  entry.stopBits = static_cast<int16_t>(GetU16(b + 76));
  entry.dataBits = static_cast<int16_t>(GetU16(b + 78));
  entry.handshake = b[80];
  entry.prefix = b[81];
  entry.terminal = b[82];
  entry.protocol = static_cast<char>(b[83]);
  entry.localEcho = b[84];
  entry.addLineFeeds = b[85];
  entry.destructiveBackspace = b[86];
  entry.dialTime = b[87];
  entry.totalTime = static_cast<int32_t>(GetU32(b + 88));
  entry.calls = GetU16(b + 92);
  entry.lastOn = GetU32(b + 94);
  entry.iemsiPacket = b[98];
  std::memcpy(entry.reserved.data(), b + 99, entry.reserved.size());
  return entry;
}

EntryBytes ConvertOldRecord(const uint8_t* oldRecord) {
  EntryBytes bytes{};
  std::memcpy(bytes.data(), oldRecord, kOldEntrySize);
  auto protocol = static_cast<int8_t>(static_cast<uint8_t>(bytes[83] + 6));
  bytes[83] = protocol > 'O' ? static_cast<uint8_t>('F') : static_cast<uint8_t>(protocol);
  return bytes;
}

DirectoryEntry MakeBlankEntry(const Settings& settings) {
  DirectoryEntry entry;
  entry.baud = settings.defaultBaud;
  entry.parity = settings.defaultParity;
  entry.stopBits = settings.defaultStopBits;
  entry.dataBits = settings.defaultDataBits;
  entry.handshake = settings.defaultHandshake;
  entry.prefix = settings.defaultPrefix;
  entry.terminal = settings.defaultTerminal;
  entry.protocol = settings.defaultProtocol;
  entry.localEcho = settings.defaultLocalEcho ? 1 : 0;
  entry.addLineFeeds = settings.defaultLineFeeds ? 1 : 0;
  entry.destructiveBackspace = settings.defaultDestructiveBs ? 1 : 0;
  entry.dialTime = settings.defaultDialTime;
  entry.iemsiPacket = settings.defaultIemsiPacket;
  return entry;
}

bool IsOldDirectorySize(int64_t size) {
  // 0 bytes is a multiple of 111 too: an empty file is simply unreadable, not old.
  return size > 0 && size % static_cast<int64_t>(kOldEntrySize) == 0 && size % static_cast<int64_t>(kEntrySize) != 0;
}

std::string OldDirectoryBackupName(std::string_view fileName) {
  std::string stem = std::filesystem::path(std::string(fileName)).stem().string();
  if (stem.size() > 8) stem.resize(8);
  return stem + ".150";
}

bool WriteNewDirectoryFile(const std::string& path, const DirectoryEntry& entry) {
  EntryBytes record = EncodeEntry(entry);
  return CreateNewFile(path, std::vector<uint8_t>(record.begin(), record.end()));
}

void EnsureDirectoryFile(const DirectoryList& list, const Settings& settings, DirectoryFileHost& host) {
  if (FileExistsNoCase(list.fileName)) return;
  if (!WriteNewDirectoryFile(list.fileName, MakeBlankEntry(settings))) Fatal(host, "Cannot create directory! ");
}

bool ConvertOldDirectory(const std::string& fileName, DirectoryFileHost& host) {
  host.ShowAdvisory(" CONVERTING OLD VERSION OF DIALLING DIRECTORY! ", 2000);
  std::string path = ResolveExistingName(fileName);
  std::vector<uint8_t> old;
  if (!ReadWholeFile(path, old)) {
    host.ReportError(kErrorCannotReadFrom, fileName);
    return false;
  }
  // The old bytes are copied to the backup first; the directory itself is replaced only
  // once the converted file is complete, so no failure on the way loses an entry.
  std::string backup = FreeBackupName(fileName);
  if (backup.empty() || !CreateNewFile(backup, old)) {
    host.ReportError(kErrorCannotCreate, backup.empty() ? OldDirectoryBackupName(fileName) : backup);
    return false;
  }
  std::vector<uint8_t> converted;
  converted.reserve(old.size() / kOldEntrySize * kEntrySize);
  for (size_t at = 0; at + kOldEntrySize <= old.size(); at += kOldEntrySize) {
    EntryBytes record = ConvertOldRecord(old.data() + at);
    converted.insert(converted.end(), record.begin(), record.end());
  }
  ReplaceResult result = ReplaceFileContents(path, converted);
  if (result == ReplaceResult::kDone) return true;
  host.ReportError(result == ReplaceResult::kCannotClose ? kErrorCannotClose : kErrorCannotCreate,
                   "NEW DIALLING DIRECTORY");
  return false;
}

void LoadDirectory(DirectoryList& list, DirectoryFileHost& host) {
  if (IsOldDirectorySize(FileSizeOf(list.fileName)) && !ConvertOldDirectory(list.fileName, host))
    Fatal(host, kCannotRead);
  list.entries.fill(DirectoryEntry{});
  list.count = 0;
  list.recordsBeyondLast.clear();
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(ResolveExistingName(list.fileName), bytes)) Fatal(host, kCannotRead);
  size_t records = bytes.size() / kEntrySize;
  size_t loaded = std::min(records, static_cast<size_t>(kMaxEntries));
  for (size_t i = 0; i < loaded; ++i) list.entries[i] = DecodeEntry(bytes.data() + i * kEntrySize);
  list.count = static_cast<int>(loaded);
  if (records > loaded) {
    list.recordsBeyondLast.assign(bytes.begin() + static_cast<ptrdiff_t>(loaded * kEntrySize),
                                  bytes.begin() + static_cast<ptrdiff_t>(records * kEntrySize));
    host.ShowAdvisory(" ONLY THE FIRST 100 ENTRIES ARE SHOWN! THE REST ARE KEPT IN THE FILE! ", 2000);
  }
  if (bytes.size() % kEntrySize != 0) host.ReportError(kErrorCannotReadFrom, list.fileName);
  if (list.count == 0) Fatal(host, kCannotRead);
}

bool SaveDirectory(const DirectoryList& list, DirectoryFileHost& host, std::string_view closeErrorText) {
  switch (ReplaceFileContents(ResolveExistingName(list.fileName), EncodeSlots(list))) {
    case ReplaceResult::kDone:
      return true;
    case ReplaceResult::kCannotClose:
      host.ReportError(kErrorCannotClose, closeErrorText);
      return false;
    default:
      host.ReportError(kErrorCannotWrite, "");
      return false;
  }
}

std::string NulsAsBlanks(std::string text) {
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

std::string FormatHms(int64_t seconds) {
  int64_t hours = seconds / 3600;
  int64_t minutes = (seconds - hours * 3600) / 60;
  int64_t rest = seconds - hours * 3600 - minutes * 60;
  return TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(rest);
}

std::string FormatLastOn(uint32_t lastOn) {
  uint32_t date = lastOn >> 16, time = lastOn & 0xFFFF;
  int day = static_cast<int>(date & 0x1F), month = static_cast<int>((date >> 5) & 0x0F);
  int year = 1980 + static_cast<int>(date >> 9);
  int hours = static_cast<int>(time >> 11), minutes = static_cast<int>((time >> 5) & 0x3F);
  int seconds = static_cast<int>(time & 0x1F) * 2;
  return FormatHms(hours * 3600 + minutes * 60 + seconds).substr(0, 5) + " " + TwoDigits(day) + "/" +
         TwoDigits(month) + "/" + std::to_string(year);
}

uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

}  // namespace korvelt
