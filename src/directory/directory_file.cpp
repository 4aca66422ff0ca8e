// The dialling directory record, its .PHN file, the old-format conversion and the display formats.
#include "directory/directory_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/byte_fields.h"
#include "core/settings.h"
#include "platform/files.h"

namespace korvelt {

namespace {

constexpr std::string_view kCannotRead = " CANNOT READ DIRECTORY! ABORTING PROGRAM! ";
// The most records a directory file is read with (those past the hundredth are kept).
constexpr size_t kMaxDirectoryBytes = kEntrySize * 10000;

std::string TwoDigits(int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

[[noreturn]] void Fatal(DirectoryFileHost& host, std::string_view text) {
  host.ReportError(ErrorNumber::kFatal, text);
  throw DirectoryFatal{std::string(text)};
}

std::vector<uint8_t> EncodeSlots(const DirectoryList& list) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kEntrySize * static_cast<size_t>(list.count) + list.recordsBeyondLast.size());
  for (int slot = 1; slot <= list.count; ++slot) {
    std::vector<uint8_t> record = EncodeEntry(list.Slot(slot));
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  bytes.insert(bytes.end(), list.recordsBeyondLast.begin(), list.recordsBeyondLast.end());
  return bytes;
}

// A backup name that is not taken yet: NAME.150, else NAME.151 .. NAME.199.
std::string FreeBackupName(std::string_view fileName) {
  std::string first = OldDirectoryBackupName(fileName);
  if (!FileExists(first)) return first;
  std::string stem = first.substr(0, first.size() - 3);
  for (int number = 151; number <= 199; ++number) {
    std::string candidate = stem + std::to_string(number);
    if (!FileExists(candidate)) return candidate;
  }
  return "";
}

}  // namespace

std::vector<uint8_t> EncodeEntry(const DirectoryEntry& entry) {
  using namespace bytes;
  std::vector<uint8_t> b(kEntrySize, 0);
  PutPadded(b, 0, 30, FieldText(entry.name));
  PutPadded(b, 30, 20, FieldText(entry.number));
  PutPadded(b, 50, 15, FieldText(entry.password));
  PutPadded(b, 65, 8, FieldText(entry.script));
  PutU16(b, 73, entry.baud);
  PutU8(b, 75, static_cast<uint8_t>(entry.parity));
  PutI16(b, 76, entry.stopBits);
  PutI16(b, 78, entry.dataBits);
  PutU8(b, 80, entry.handshake);
  PutU8(b, 81, entry.prefix);
  PutU8(b, 82, entry.terminal);
  PutU8(b, 83, static_cast<uint8_t>(entry.protocol));
  PutU8(b, 84, entry.localEcho);
  PutU8(b, 85, entry.addLineFeeds);
  PutU8(b, 86, entry.destructiveBackspace);
  PutU8(b, 87, entry.dialTime);
  PutI32(b, 88, entry.totalTime);
  PutU16(b, 92, entry.calls);
  PutU32(b, 94, entry.lastOn);
  PutU8(b, 98, entry.iemsiPacket);
  PutU8(b, 99, entry.iceColours);
  for (size_t i = 0; i < entry.reserved.size(); ++i) PutU8(b, 100 + i, entry.reserved[i]);
  return b;
}

DirectoryEntry DecodeEntry(const std::vector<uint8_t>& b, size_t at) {
  using namespace bytes;
  DirectoryEntry entry;
  auto chars = [&](auto& field, size_t offset) {
    for (size_t i = 0; i < field.size(); ++i) field[i] = static_cast<char>(GetU8(b, at + offset + i));
  };
  chars(entry.name, 0);
  chars(entry.number, 30);
  chars(entry.password, 50);
  chars(entry.script, 65);
  entry.baud = GetU16(b, at + 73);
  entry.parity = static_cast<char>(GetU8(b, at + 75));
  entry.stopBits = GetI16(b, at + 76);
  entry.dataBits = GetI16(b, at + 78);
  entry.handshake = GetU8(b, at + 80);
  entry.prefix = GetU8(b, at + 81);
  entry.terminal = GetU8(b, at + 82);
  entry.protocol = static_cast<char>(GetU8(b, at + 83));
  entry.localEcho = GetU8(b, at + 84);
  entry.addLineFeeds = GetU8(b, at + 85);
  entry.destructiveBackspace = GetU8(b, at + 86);
  entry.dialTime = GetU8(b, at + 87);
  entry.totalTime = GetI32(b, at + 88);
  entry.calls = GetU16(b, at + 92);
  entry.lastOn = GetU32(b, at + 94);
  entry.iemsiPacket = GetU8(b, at + 98);
  entry.iceColours = GetU8(b, at + 99);
  for (size_t i = 0; i < entry.reserved.size(); ++i) entry.reserved[i] = GetU8(b, at + 100 + i);
  return entry;
}

std::vector<uint8_t> ConvertOldRecord(const std::vector<uint8_t>& old, size_t at) {
  std::vector<uint8_t> record(kEntrySize, 0);
  for (size_t i = 0; i < kOldEntrySize; ++i) record[i] = bytes::GetU8(old, at + i);
  auto protocol = static_cast<int8_t>(static_cast<uint8_t>(record[83] + 6));
  record[83] = protocol > 'O' ? static_cast<uint8_t>('F') : static_cast<uint8_t>(protocol);
  return record;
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
  return WriteFileReplacing(path, EncodeEntry(entry), true) == WriteResult::kOk;
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat info {};
  return ::stat(ResolvePath(path).c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

void EnsureDirectoryFile(const DirectoryList& list, const Settings& settings, DirectoryFileHost& host) {
  if (FileExists(list.fileName)) return;
  if (!WriteNewDirectoryFile(list.fileName, MakeBlankEntry(settings))) Fatal(host, "Cannot create directory! ");
}

bool ConvertOldDirectory(const std::string& fileName, DirectoryFileHost& host) {
  host.ShowAdvisory(" CONVERTING OLD VERSION OF DIALLING DIRECTORY! ", 2000);
  std::optional<std::vector<uint8_t>> old = ReadWholeFile(fileName);
  if (!old) {
    host.ReportError(ErrorNumber::kCannotReadFrom, fileName);
    return false;
  }
  // The old bytes are copied to the backup first; the directory itself is replaced only
  // once the converted file is complete, so no failure on the way loses an entry.
  std::string backup = FreeBackupName(fileName);
  if (backup.empty() || WriteFileReplacing(backup, *old, true) != WriteResult::kOk) {
    host.ReportError(ErrorNumber::kCannotCreate, backup.empty() ? OldDirectoryBackupName(fileName) : backup);
    return false;
  }
  std::vector<uint8_t> converted;
  converted.reserve(old->size() / kOldEntrySize * kEntrySize);
  for (size_t at = 0; at + kOldEntrySize <= old->size(); at += kOldEntrySize) {
    std::vector<uint8_t> record = ConvertOldRecord(*old, at);
    converted.insert(converted.end(), record.begin(), record.end());
  }
  if (WriteFileReplacing(fileName, converted, true) == WriteResult::kOk) return true;
  host.ReportError(ErrorNumber::kCannotCreate, "NEW DIALLING DIRECTORY");
  return false;
}

void LoadDirectory(DirectoryList& list, DirectoryFileHost& host) {
  if (IsOldDirectorySize(FileSize(list.fileName)) && !ConvertOldDirectory(list.fileName, host))
    Fatal(host, kCannotRead);
  list.entries.fill(DirectoryEntry{});
  list.count = 0;
  list.recordsBeyondLast.clear();
  // Records past the hundredth are kept for the next save, so a file larger than the
  // most that is kept cannot be loaded without losing some: refused like an unreadable one.
  BoundedRead read = ReadRegularFile(list.fileName, kMaxDirectoryBytes);
  if (read.refusal != ReadRefusal::kNone) Fatal(host, kCannotRead);
  const std::vector<uint8_t>* bytes = &read.bytes;
  size_t records = bytes->size() / kEntrySize;
  size_t loaded = std::min(records, static_cast<size_t>(kMaxEntries));
  for (size_t i = 0; i < loaded; ++i) list.entries[i] = DecodeEntry(*bytes, i * kEntrySize);
  list.count = static_cast<int>(loaded);
  if (records > loaded) {
    list.recordsBeyondLast.assign(bytes->begin() + static_cast<ptrdiff_t>(loaded * kEntrySize),
                                  bytes->begin() + static_cast<ptrdiff_t>(records * kEntrySize));
    host.ShowAdvisory(" ONLY THE FIRST 100 ENTRIES ARE SHOWN! THE REST ARE KEPT IN THE FILE! ", 2000);
  }
  if (bytes->size() % kEntrySize != 0) host.ReportError(ErrorNumber::kCannotReadFrom, list.fileName);
  if (list.count == 0) Fatal(host, kCannotRead);
}

bool SaveDirectory(const DirectoryList& list, DirectoryFileHost& host, std::string_view closeErrorText) {
  if (IsReadOnlyFile(list.fileName)) {
    host.ReportError(ErrorNumber::kCannotWriteDirectory, "");
    return false;
  }
  switch (WriteFileReplacing(list.fileName, EncodeSlots(list), true)) {
    case WriteResult::kOk: return true;
    case WriteResult::kWriteFailed: host.ReportError(ErrorNumber::kCannotClose, closeErrorText); return false;
    default: host.ReportError(ErrorNumber::kCannotWriteDirectory, ""); return false;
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
  return FormatHms(hours * 3600 + minutes * 60 + seconds).substr(0, 5) + " " + TwoDigits(day) + "/" + TwoDigits(month) +
         "/" + std::to_string(year);
}

uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

}  // namespace korvelt
