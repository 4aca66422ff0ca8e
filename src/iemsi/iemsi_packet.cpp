// The IEMSI session packets: the 230-byte IemsiPacket, the ten of KORVELT.IEM, and the
// working copy a call sends with *NAME and *PASSWORD filled in.
#include "iemsi/iemsi_packet.h"

#include <algorithm>
#include <cctype>

#include "core/byte_fields.h"
#include "core/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace korvelt {
namespace {

// Offsets of the record; each string is a length byte and its characters.
enum Offset : size_t {
  kTitle = 0,
  kName = 21,
  kAlias = 72,
  kLocation = 123,
  kDataPhone = 174,
  kVoicePhone = 190,
  kPassword = 206,
  kFlags = 222
};

// The packets hold passwords: the file is its owner's alone.
constexpr bool kPrivateFile = true;

std::string IemsiPath(const std::string& programPath) { return ResolvePath(programPath + kIemsiFileName); }

}  // namespace

std::vector<uint8_t> EncodeIemsiPacket(const IemsiPacket& packet) {
  using bytes::PutString;
  std::vector<uint8_t> record(kIemsiRecordSize, 0);
  PutString(record, kTitle, IemsiPacket::kTitleLength, packet.title);
  PutString(record, kName, IemsiPacket::kNameLength, packet.name);
  PutString(record, kAlias, IemsiPacket::kNameLength, packet.alias);
  PutString(record, kLocation, IemsiPacket::kNameLength, packet.location);
  PutString(record, kDataPhone, IemsiPacket::kPhoneLength, packet.dataPhone);
  PutString(record, kVoicePhone, IemsiPacket::kPhoneLength, packet.voicePhone);
  PutString(record, kPassword, IemsiPacket::kPhoneLength, packet.password);
  for (size_t i = 0; i < kIemsiFlagCount; ++i) record[kFlags + i] = packet.flags[i];
  return record;
}

IemsiPacket DecodeIemsiPacket(const std::vector<uint8_t>& record) {
  using bytes::GetString;
  IemsiPacket packet;
  packet.title = GetString(record, kTitle, IemsiPacket::kTitleLength);
  packet.name = GetString(record, kName, IemsiPacket::kNameLength);
  packet.alias = GetString(record, kAlias, IemsiPacket::kNameLength);
  packet.location = GetString(record, kLocation, IemsiPacket::kNameLength);
  packet.dataPhone = GetString(record, kDataPhone, IemsiPacket::kPhoneLength);
  packet.voicePhone = GetString(record, kVoicePhone, IemsiPacket::kPhoneLength);
  packet.password = GetString(record, kPassword, IemsiPacket::kPhoneLength);
  for (size_t i = 0; i < kIemsiFlagCount; ++i) packet.flags[i] = bytes::GetU8(record, kFlags + i);
  return packet;
}

std::vector<uint8_t> EncodeIemsiFile(const IemsiPackets& packets) {
  std::vector<uint8_t> file;
  file.reserve(kIemsiFileSize);
  for (const IemsiPacket& packet : packets) {
    std::vector<uint8_t> record = EncodeIemsiPacket(packet);
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

namespace {

// A field that ran past the end of a record cut short ends where the file did.
void DropPadding(IemsiPacket& packet) {
  for (std::string* field : {&packet.title, &packet.name, &packet.alias, &packet.location, &packet.dataPhone,
                             &packet.voicePhone, &packet.password})
    field->erase(std::min(field->size(), field->find('\0')));
}

}  // namespace

IemsiPackets DecodeIemsiFile(const std::vector<uint8_t>& bytes) {
  IemsiPackets packets;
  // A record the file holds only in part keeps what is there.
  size_t records = std::min((bytes.size() + kIemsiRecordSize - 1) / kIemsiRecordSize, kIemsiPacketCount);
  for (size_t i = 0; i < records; ++i) {
    auto first = bytes.begin() + static_cast<std::ptrdiff_t>(i * kIemsiRecordSize);
    auto last = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), (i + 1) * kIemsiRecordSize));
    std::vector<uint8_t> record(first, last);
    bool cut = record.size() < kIemsiRecordSize;
    record.resize(kIemsiRecordSize, 0);
    packets[i] = DecodeIemsiPacket(record);
    if (cut) DropPadding(packets[i]);
  }
  return packets;
}

IemsiPackets LoadIemsiPackets(const std::string& programPath, const ErrorReporter& report) {
  std::string path = IemsiPath(programPath);
  if (!FileExists(path)) {
    // A first start: no packets yet is not an error, only a file that cannot be read is.
    if (WriteFileReplacing(path, EncodeIemsiFile(IemsiPackets{}), kPrivateFile) != WriteResult::kOk)
      throw RuntimeFault("LoadIemsiPackets", kFaultDiskWrite);
    return {};
  }
  BoundedRead read = ReadRegularFile(path, kIemsiFileSize);
  if (!read.Read()) {
    report(ErrorNumber::kCannotOpen, kIemsiFileError);
    return {};
  }
  if (read.bytes.size() < kIemsiFileSize) report(ErrorNumber::kCannotOpen, kIemsiFileError);
  return DecodeIemsiFile(read.bytes);
}

void SaveIemsiPackets(const std::string& programPath, const IemsiPackets& packets, const ErrorReporter& report) {
  switch (WriteFileReplacing(IemsiPath(programPath), EncodeIemsiFile(packets), kPrivateFile)) {
    case WriteResult::kOk: return;
    case WriteResult::kCannotCreate:
    case WriteResult::kCannotReplace: report(ErrorNumber::kCannotWrite, kIemsiFileError); return;
    case WriteResult::kWriteFailed: throw RuntimeFault("SaveIemsiPackets", kFaultDiskWrite);
  }
}

std::string IemsiListTitle(const IemsiPackets& packets, int number) {
  if (number < 1 || number > static_cast<int>(kIemsiPacketCount)) return "UNDEFINED";
  const IemsiPacket& packet = packets[static_cast<size_t>(number - 1)];
  return packet.Defined() ? packet.title : "UNDEFINED";
}

IemsiPacket ResolveWorkingPacket(const IemsiPacket& packet, std::string_view userName, std::string_view entryPassword) {
  IemsiPacket working = packet;
  if (UpperCased(working.name) == "*NAME") working.name = std::string(userName.substr(0, IemsiPacket::kNameLength));
  if (UpperCased(working.password) == "*PASSWORD")
    working.password = std::string(entryPassword.substr(0, IemsiPacket::kPhoneLength));
  return working;
}

}  // namespace korvelt
