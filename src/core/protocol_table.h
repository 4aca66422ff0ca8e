// The protocol table: ProtocolEntry, the fifteen slots, KORVELT.PTL's reader and writer,
// the command-line variables and ProtocolMenu.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_reporter.h"
#include "toolkit/ui.h"

namespace korvelt {

constexpr size_t kProtocolRecordSize = 530;
constexpr int kProtocolSlots = 15;
constexpr int kBuiltInProtocols = 6;
constexpr int kZmodemSlot = 6;

// One protocol as KORVELT.PTL stores it. The record keeps every byte as read, so that
// bytes the fields do not own are written back unchanged.
struct ProtocolEntry {
  static constexpr size_t kHotKeyOffset = 1, kNameOffset = 2, kUploadOffset = 18, kDownloadOffset = 274;
  static constexpr size_t kNameLength = 15, kCommandLength = 255;

  char hotKey = 0;
  std::string name, upload, download;
  std::vector<uint8_t> record = std::vector<uint8_t>(kProtocolRecordSize, 0);

  bool InUse() const { return !name.empty(); }
  const std::string& Command(bool isUpload) const { return isUpload ? upload : download; }
  static ProtocolEntry FromRecord(std::vector<uint8_t> record);
  std::vector<uint8_t> ToRecord() const;
};

// Slots 1..15 (index 0 is unused); protocolCount is the highest slot in use, 6..15.
struct ProtocolTable {
  std::array<ProtocolEntry, kProtocolSlots + 1> slots;
  std::vector<uint8_t> header = std::vector<uint8_t>(kProtocolRecordSize, 0);
  int protocolCount = kBuiltInProtocols;

  // Slots 1..6 as the program defines them, whatever was read.
  void FillBuiltIns();
  bool Defined(int slot) const {
    return slot >= 1 && slot <= protocolCount && slots[static_cast<size_t>(slot)].InUse();
  }
  const ProtocolEntry& Slot(int slot) const { return slots[static_cast<size_t>(slot)]; }
  // 'A' is slot 1; 0 when the letter names no defined slot.
  int SlotOfLetter(char letter) const;
  static char LetterOf(int slot) { return static_cast<char>('@' + slot); }
  static bool IsInternal(int slot) { return slot >= 1 && slot <= kBuiltInProtocols; }
};

// The header count as stored, read back: below 6 has 6 added, above 15 is 15.
int ProtocolCountFromHeader(uint8_t stored);

// The file's one reader. A missing file gives the built-in protocols alone; one that
// cannot be read or is short reports #18 "PROTOCOL DEFINITION FILE", and what could be
// read is kept. The built-in slots are filled in.
ProtocolTable LoadProtocols(const std::string& path, const ErrorReporter& report);
// The file's one writer: the header and slots 7..protocolCount, through a temporary name.
// A failure ends the program as a run-time fault.
void SaveProtocols(const ProtocolTable& table, const std::string& path);

// The values of the command-line variables.
struct CommandVariables {
  long baud = 0;
  int comPort = 1;
  unsigned callSpeed = 0;
  std::string path;
  std::string fileName;
};
// Replaces the first occurrence (in any case) of each of *BAUD, *COMPORT, *CALLSPEED,
// *PATH and *FNAME, in that order.
std::string ReplaceCommandVariables(std::string_view text, const CommandVariables& values);
bool HasVariable(std::string_view text, std::string_view variable);

enum class ProtocolMenuKind : uint8_t { kUpload = 0, kDownload = 1, kEdit = 2, kSelection = 3 };
// A slot (1..15), or 0 for ESC. For kEdit the items are slots 7..protocolCount and, while
// there is room, "NEW PROTOCOL ENTRY"; preselected is then an item number.
int ProtocolMenu(Ui& ui, const ProtocolTable& table, ProtocolMenuKind kind, int preselected);

}  // namespace korvelt
