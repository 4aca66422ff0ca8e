// The protocol table: ProtocolEntry, the fifteen slots, KORVELT.PTL's reader and writer,
// the command-line variables and ProtocolMenu.
#include "core/protocol_table.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "core/byte_fields.h"
#include "core/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "toolkit/pick_menu.h"

namespace korvelt {
namespace {

// The header and a record for every slot that is not built in.
constexpr size_t kProtocolFileMaxSize = kProtocolRecordSize * (kProtocolSlots - kBuiltInProtocols + 1);

struct BuiltIn {
  char hotKey;
  const char* name;
  const char* upload;
  const char* download;
};
constexpr BuiltIn kBuiltIns[kBuiltInProtocols] = {
    {'X', "(I) Xmodem/CRC", "*FNAME", "*FNAME"}, {'K', "(I) Xmodem-1K", "*FNAME", "*FNAME"},
    {'M', "(I) Xmodem-1KG", "*FNAME", "*FNAME"}, {'Y', "(I) Ymodem", "*FNAME", "*PATH"},
    {'G', "(I) Ymodem-G", "*FNAME", "*PATH"},    {'Z', "(I) Zmodem", "*FNAME", "*PATH"},
};
constexpr uint8_t kHeaderCountOffset = 1;
constexpr std::string_view kFileText = "PROTOCOL DEFINITION FILE";

size_t FindNoCase(std::string_view text, std::string_view word) {
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                        [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
  return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

void ReplaceFirst(std::string& text, std::string_view variable, const std::string& value) {
  size_t at = FindNoCase(text, variable);
  if (at != std::string::npos) text.replace(at, variable.size(), value);
}

// The record at index (0: the header) as far as the file holds it; empty past its end.
std::vector<uint8_t> RecordAt(const std::vector<uint8_t>& bytes, size_t index) {
  size_t start = index * kProtocolRecordSize;
  if (start >= bytes.size()) return {};
  size_t end = std::min(bytes.size(), start + kProtocolRecordSize);
  return {bytes.begin() + static_cast<ptrdiff_t>(start), bytes.begin() + static_cast<ptrdiff_t>(end)};
}

}  // namespace

ProtocolEntry ProtocolEntry::FromRecord(std::vector<uint8_t> record) {
  record.resize(kProtocolRecordSize, 0);
  ProtocolEntry entry;
  entry.hotKey = static_cast<char>(record[kHotKeyOffset]);
  entry.name = bytes::GetString(record, kNameOffset, kNameLength);
  entry.upload = bytes::GetString(record, kUploadOffset, kCommandLength);
  entry.download = bytes::GetString(record, kDownloadOffset, kCommandLength);
  entry.record = std::move(record);
  return entry;
}

std::vector<uint8_t> ProtocolEntry::ToRecord() const {
  std::vector<uint8_t> out = record;
  out.resize(kProtocolRecordSize, 0);
  out[kHotKeyOffset] = static_cast<uint8_t>(hotKey);
  bytes::PutString(out, kNameOffset, kNameLength, name, false);
  bytes::PutString(out, kUploadOffset, kCommandLength, upload, false);
  bytes::PutString(out, kDownloadOffset, kCommandLength, download, false);
  return out;
}

void ProtocolTable::FillBuiltIns() {
  for (int slot = 1; slot <= kBuiltInProtocols; ++slot) {
    const BuiltIn& builtIn = kBuiltIns[slot - 1];
    ProtocolEntry& entry = slots[static_cast<size_t>(slot)];
    entry = ProtocolEntry{};
    entry.hotKey = builtIn.hotKey;
    entry.name = builtIn.name;
    entry.upload = builtIn.upload;
    entry.download = builtIn.download;
  }
}

int ProtocolTable::SlotOfLetter(char letter) const {
  int slot = static_cast<unsigned char>(letter) - '@';
  return Defined(slot) ? slot : 0;
}

int ProtocolCountFromHeader(uint8_t stored) {
  int count = stored;
  if (count < kBuiltInProtocols) count += kBuiltInProtocols;
  return std::min(count, kProtocolSlots);
}

ProtocolTable LoadProtocols(const std::string& path, const ErrorReporter& report) {
  ProtocolTable table;
  table.FillBuiltIns();
  std::string resolved = ResolvePath(path);
  if (!FileExists(resolved)) return table;  // a first start: only the built-in protocols
  BoundedRead read = ReadRegularFile(resolved, kProtocolFileMaxSize);
  std::vector<uint8_t> header = RecordAt(read.bytes, 0);
  // A short record (a file cut off) keeps what it holds; only what is missing is lost.
  bool failed = read.refusal != ReadRefusal::kNone || header.size() < kProtocolRecordSize;
  if (read.Read() && !header.empty()) {
    header.resize(kProtocolRecordSize, 0);
    table.header = header;
    int count = ProtocolCountFromHeader(table.header[kHeaderCountOffset]);
    table.protocolCount = kBuiltInProtocols;
    for (int slot = kBuiltInProtocols + 1; slot <= count; ++slot) {
      std::vector<uint8_t> record = RecordAt(read.bytes, static_cast<size_t>(slot - kBuiltInProtocols));
      if (record.size() < kProtocolRecordSize) failed = true;
      if (record.empty()) break;
      table.slots[static_cast<size_t>(slot)] = ProtocolEntry::FromRecord(std::move(record));
      table.protocolCount = slot;
    }
  }
  if (failed) report(ErrorNumber::kCannotOpen, kFileText);
  table.FillBuiltIns();
  return table;
}

void SaveProtocols(const ProtocolTable& table, const std::string& path) {
  std::vector<uint8_t> data = table.header;
  data.resize(kProtocolRecordSize, 0);
  data[0] = 0;
  data[kHeaderCountOffset] = static_cast<uint8_t>(table.protocolCount);
  for (int slot = kBuiltInProtocols + 1; slot <= table.protocolCount; ++slot) {
    std::vector<uint8_t> record = table.Slot(slot).ToRecord();
    data.insert(data.end(), record.begin(), record.end());
  }
  if (WriteFileReplacing(ResolvePath(path), data) != WriteResult::kOk)
    throw RuntimeFault("SaveProtocols", kFaultDiskWrite);
}

bool HasVariable(std::string_view text, std::string_view variable) {
  return FindNoCase(text, variable) != std::string_view::npos;
}

std::string ReplaceCommandVariables(std::string_view text, const CommandVariables& values) {
  std::string result(text);
  std::string baud = std::to_string(values.baud);
  if (baud.size() > 6) baud.resize(6);
  ReplaceFirst(result, "*BAUD", baud);
  ReplaceFirst(result, "*COMPORT", std::to_string(values.comPort));
  ReplaceFirst(result, "*CALLSPEED", std::to_string(values.callSpeed));
  ReplaceFirst(result, "*PATH", values.path);
  ReplaceFirst(result, "*FNAME", values.fileName);
  return result;
}

int ProtocolMenu(Ui& ui, const ProtocolTable& table, ProtocolMenuKind kind, int preselected) {
  static constexpr const char* kTitles[] = {"Protocol Upload Menu", "Protocol Download Menu", "Protocol Edit Menu",
                                            "Protocol Selection Menu"};
  PickMenu menu;
  menu.heading = kTitles[static_cast<int>(kind)];
  menu.functionKeyPrefixes = false;
  menu.letterChooses = true;
  bool editing = kind == ProtocolMenuKind::kEdit;
  int first = editing ? kBuiltInProtocols + 1 : 1;
  for (int slot = first; slot <= table.protocolCount; ++slot) {
    const ProtocolEntry& entry = table.Slot(slot);
    menu.topics.push_back({std::string(1, entry.hotKey ? entry.hotKey : ' ') + " - " + entry.name, ""});
  }
  if (editing && table.protocolCount < kProtocolSlots) menu.topics.push_back({"NEW PROTOCOL ENTRY", ""});
  if (menu.topics.empty()) return 0;
  int item = preselected - (editing ? 1 : first);
  if (item < 0 || item >= static_cast<int>(menu.topics.size())) item = 0;
  ScreenBuffer::Saved under = ui.Screen().Save();
  int chosen = RunPickMenu(ui, menu, item);
  ui.Screen().Restore(under);
  return chosen < 0 ? 0 : chosen + first;
}

}  // namespace korvelt
