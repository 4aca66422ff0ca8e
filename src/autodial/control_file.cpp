// The auto dialler's control file: its 118-byte records, the five-record file, the save
// order and the name rules that tie a control file to its directory.
#include "autodial/control_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/byte_fields.h"
#include "platform/files.h"
#include "platform/text.h"

namespace korvelt {

namespace {

// Offsets inside a record.
enum : size_t {
  kSlot = 0,
  kEntry = 1,
  kStartHour = 112,
  kStartMinute = 113,
  kFinishHour = 114,
  kFinishMinute = 115,
  kMaxHours = 116,
  kMaxMinutes = 117,
};
constexpr uint8_t kBlankMark = 255;  // the start hour that sorts a blank record last

bool HourValid(uint8_t hour) { return hour <= 23; }
bool MinuteValid(uint8_t minute) { return minute <= 59; }

}  // namespace

bool AutoDialEntry::Valid() const {
  if (IsBlank()) return true;
  return slot <= kMaxEntries && HourValid(startHour) && MinuteValid(startMinute) && HourValid(finishHour) &&
         MinuteValid(finishMinute) && HourValid(maxHours) && MinuteValid(maxMinutes);
}

std::vector<uint8_t> EncodeAutoDialEntry(const AutoDialEntry& record) {
  std::vector<uint8_t> bytes(kAutoDialEntrySize, 0);
  bytes::PutU8(bytes, kSlot, record.slot);
  std::vector<uint8_t> entry = EncodeEntry(record.entry);
  std::copy(entry.begin(), entry.end(), bytes.begin() + kEntry);
  bytes::PutU8(bytes, kStartHour, record.startHour);
  bytes::PutU8(bytes, kStartMinute, record.startMinute);
  bytes::PutU8(bytes, kFinishHour, record.finishHour);
  bytes::PutU8(bytes, kFinishMinute, record.finishMinute);
  bytes::PutU8(bytes, kMaxHours, record.maxHours);
  bytes::PutU8(bytes, kMaxMinutes, record.maxMinutes);
  return bytes;
}

AutoDialEntry DecodeAutoDialEntry(const std::vector<uint8_t>& bytes, size_t offset) {
  AutoDialEntry record;
  record.slot = bytes::GetU8(bytes, offset + kSlot);
  record.entry = DecodeEntry(bytes, offset + kEntry);
  record.startHour = bytes::GetU8(bytes, offset + kStartHour);
  record.startMinute = bytes::GetU8(bytes, offset + kStartMinute);
  record.finishHour = bytes::GetU8(bytes, offset + kFinishHour);
  record.finishMinute = bytes::GetU8(bytes, offset + kFinishMinute);
  record.maxHours = bytes::GetU8(bytes, offset + kMaxHours);
  record.maxMinutes = bytes::GetU8(bytes, offset + kMaxMinutes);
  return record;
}

std::vector<uint8_t> EncodeControlFile(const AutoDialRecords& records) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kControlFileSize);
  for (const AutoDialEntry& record : records) {
    std::vector<uint8_t> one = EncodeAutoDialEntry(record);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

ControlFileContents DecodeControlFile(const std::vector<uint8_t>& bytes) {
  ControlFileContents contents;
  if (bytes.size() < kControlFileSize) {
    contents.status = ControlFileStatus::kUnreadable;
    return contents;
  }
  for (size_t i = 0; i < kAutoDialRecords; ++i) {
    AutoDialEntry& record = contents.records[i];
    record = DecodeAutoDialEntry(bytes, i * kAutoDialEntrySize);
    if (!record.IsBlank() && record.Valid()) continue;
    if (!record.IsBlank()) ++contents.damagedRecords;
    record = AutoDialEntry{};
  }
  return contents;
}

ControlFileContents ReadControlFile(const std::string& path) {
  // Larger than the format is no control file: refused as one that cannot be opened, so
  // that it is left where it is (an unreadable one is removed).
  BoundedRead read = ReadRegularFile(path, kControlFileSize);
  if (read.refusal != ReadRefusal::kNone) return {ControlFileStatus::kCannotOpen, {}};
  return DecodeControlFile(read.bytes);
}

ControlFileWrite WriteControlFile(const std::string& path, const AutoDialRecords& records) {
  switch (WriteFileReplacing(path, EncodeControlFile(records), true)) {
    case WriteResult::kOk: return ControlFileWrite::kOk;
    case WriteResult::kCannotCreate: return ControlFileWrite::kCannotCreate;
    default: return ControlFileWrite::kCannotClose;
  }
}

AutoDialRecords OrderForSave(AutoDialRecords records) {
  for (AutoDialEntry& record : records)
    if (record.IsBlank()) record.startHour = record.finishHour = kBlankMark;
  // A bubble sort that swaps only when the later record starts strictly earlier, so
  // records with equal starts keep their order.
  for (size_t pass = 0; pass + 1 < records.size(); ++pass)
    for (size_t i = 0; i + 1 < records.size() - pass; ++i)
      if (records[i + 1].StartSeconds() < records[i].StartSeconds()) std::swap(records[i], records[i + 1]);
  for (AutoDialEntry& record : records)
    if (record.startHour == kBlankMark) record = AutoDialEntry{};
  return records;
}

void RemoveRecord(AutoDialRecords& records, size_t index) {
  if (index >= records.size()) return;
  for (size_t i = index; i + 1 < records.size(); ++i) records[i] = records[i + 1];
  records.back() = AutoDialEntry{};
}

std::string WithExtension(std::string_view path, std::string_view extension) {
  size_t nameStart = path.find_last_of('/');
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  size_t dot = path.find('.', nameStart);
  std::string result(path.substr(0, dot));
  return result + std::string(extension);
}

std::string UpperNamePart(std::string_view path) {
  size_t nameStart = path.find_last_of('/');
  std::string_view name = nameStart == std::string_view::npos ? path : path.substr(nameStart + 1);
  name = name.substr(0, name.find('.'));
  return UpperCased(name);
}

int SecondsForward(int from, int to) { return ((to - from) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay; }

std::string TwoDigitTime(int hour, int minute) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", hour % 100, minute % 100);
  return text;
}

}  // namespace korvelt
