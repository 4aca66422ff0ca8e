// The IEMSI session packets: the 230-byte IemsiPacket, the ten of KORVELT.IEM, and the
// working copy a call sends with *NAME and *PASSWORD filled in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_reporter.h"

namespace korvelt {

// The request flags in their stored order, which is also the order of the words sent.
enum class IemsiRequest : uint8_t { kNews, kMail, kFile, kHotKeys, kClearScreen, kChat, kMore, kFullScreenEditor };
constexpr size_t kIemsiFlagCount = 8;

struct IemsiPacket {
  static constexpr size_t kTitleLength = 20;
  static constexpr size_t kNameLength = 50;   // also alias and location
  static constexpr size_t kPhoneLength = 15;  // also the password

  std::string title;  // empty: the packet is undefined
  std::string name;   // may be *NAME
  std::string alias;
  std::string location;
  std::string dataPhone;
  std::string voicePhone;
  std::string password;  // may be *PASSWORD
  // 0 no, 1 yes, as stored; kChat is the "ALLOW INTER-NODE CHAT?" answer.
  std::array<uint8_t, kIemsiFlagCount> flags{};

  bool Defined() const { return !title.empty(); }
  bool Flag(IemsiRequest request) const { return flags[static_cast<size_t>(request)] != 0; }
  bool operator==(const IemsiPacket&) const = default;
};

constexpr size_t kIemsiPacketCount = 10;
constexpr size_t kIemsiRecordSize = 230;
constexpr size_t kIemsiFileSize = kIemsiRecordSize * kIemsiPacketCount;
constexpr const char* kIemsiFileName = "KORVELT.IEM";
constexpr const char* kIemsiFileError = "IEMSI DEFINITION FILE";

// Packets 1..10 at indexes 0..9.
using IemsiPackets = std::array<IemsiPacket, kIemsiPacketCount>;

std::vector<uint8_t> EncodeIemsiPacket(const IemsiPacket& packet);
// A stored length above a field's size is taken as the size.
IemsiPacket DecodeIemsiPacket(const std::vector<uint8_t>& record);
std::vector<uint8_t> EncodeIemsiFile(const IemsiPackets& packets);
// The whole records there are (at most ten); the rest stay empty.
IemsiPackets DecodeIemsiFile(const std::vector<uint8_t>& bytes);

// Reads programPath + KORVELT.IEM. A missing file is reported (#18) and created with ten
// empty packets; a file that cannot be read or is cut short is reported (#18) and left as
// it is, its whole records kept. Failing to create the new file throws RuntimeFault.
IemsiPackets LoadIemsiPackets(const std::string& programPath, const ErrorReporter& report);
// Replaces programPath + KORVELT.IEM through a temporary file, readable by its owner only
// (it holds passwords). A file that cannot be created or put in place reports #26 and the
// packets stay changed in memory only; a failed write throws RuntimeFault.
void SaveIemsiPackets(const std::string& programPath, const IemsiPackets& packets, const ErrorReporter& report);

// The title of packet 1..10 for lists: "UNDEFINED" when it has none.
std::string IemsiListTitle(const IemsiPackets& packets, int number);

// The packet as a call sends it: a name reading *NAME (in any case) becomes userName, a
// password reading *PASSWORD the entry's password, each cut to its field's length.
IemsiPacket ResolveWorkingPacket(const IemsiPacket& packet, std::string_view userName, std::string_view entryPassword);

}  // namespace korvelt
