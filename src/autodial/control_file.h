// The auto dialler's control file: its 118-byte records, the five-record file, the save
// order and the name rules that tie a control file to its directory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "directory/directory_file.h"

namespace korvelt {

constexpr size_t kAutoDialEntrySize = 118;
constexpr size_t kAutoDialRecords = 5;
constexpr size_t kControlFileSize = kAutoDialEntrySize * kAutoDialRecords;
constexpr int kSecondsPerDay = 24 * 3600;
// The editor stores a longest call of 0:00 as 0:05; a record written elsewhere gets the same.
constexpr int32_t kShortestLongestCallSeconds = 5 * 60;

// One system to call, with its window and the longest call allowed.
struct AutoDialEntry {
  uint8_t slot = 0;  // the directory slot it came from, 1..100; 0 = blank record
  DirectoryEntry entry;
  uint8_t startHour = 0, startMinute = 0;
  uint8_t finishHour = 0, finishMinute = 0;
  uint8_t maxHours = 0, maxMinutes = 0;

  bool IsBlank() const { return slot == 0; }
  int StartSeconds() const { return startHour * 3600 + startMinute * 60; }
  int FinishSeconds() const { return finishHour * 3600 + finishMinute * 60; }
  int32_t MaxCallSeconds() const {
    const int32_t seconds = maxHours * 3600 + maxMinutes * 60;
    return seconds == 0 ? kShortestLongestCallSeconds : seconds;
  }
  // Every time field in its range and the slot one a directory can have.
  bool Valid() const;
  bool operator==(const AutoDialEntry&) const = default;
};

using AutoDialRecords = std::array<AutoDialEntry, kAutoDialRecords>;

std::vector<uint8_t> EncodeAutoDialEntry(const AutoDialEntry& record);
AutoDialEntry DecodeAutoDialEntry(const std::vector<uint8_t>& bytes, size_t offset);
std::vector<uint8_t> EncodeControlFile(const AutoDialRecords& records);

enum class ControlFileStatus : uint8_t {
  kOk,
  kCannotOpen,  // error #18
  kUnreadable,  // shorter than five records: #25
};
struct ControlFileContents {
  ControlFileStatus status = ControlFileStatus::kOk;
  AutoDialRecords records{};
  // Records holding values no record can have (an hour of 24, a slot past 100): read as
  // blank, the others kept.
  int damagedRecords = 0;
};
// The first five records of the file; bytes beyond them are not read.
ControlFileContents ReadControlFile(const std::string& path);
ControlFileContents DecodeControlFile(const std::vector<uint8_t>& bytes);

enum class ControlFileWrite : uint8_t { kOk, kCannotCreate, kCannotClose };
// Writes all five records through a temporary name, readable by the owner only (the
// copies hold passwords).
ControlFileWrite WriteControlFile(const std::string& path, const AutoDialRecords& records);

// The order a save leaves the records in: by start time, equal starts in their order,
// blank records last and all zero.
AutoDialRecords OrderForSave(AutoDialRecords records);
// Record `index` removed, the later ones moved up, the last one blank.
void RemoveRecord(AutoDialRecords& records, size_t index);

// HOME.PHN gives HOME.AUT in the same place, and back: the extension of the file name
// (not of a dotted directory in front of it) is replaced.
std::string WithExtension(std::string_view path, std::string_view extension);
// The name part of a path, upper-cased, up to its dot.
std::string UpperNamePart(std::string_view path);

// Seconds from `from` forward to `to` on a 24-hour dial (0..86399).
int SecondsForward(int from, int to);
// "hh:mm" with leading zeros.
std::string TwoDigitTime(int hour, int minute);

}  // namespace korvelt
