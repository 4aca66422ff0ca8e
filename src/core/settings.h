// The configuration record, its defaults, its file KORVELT.CFG and the services derived from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/colours.h"

namespace korvelt {

class Clock;

// One row of the port table: UART base address, IRQ line, interrupt vector.
struct PortAddress {
  int16_t baseAddress = 0;
  int16_t irq = 0;
  int16_t vector = 0;
  bool operator==(const PortAddress&) const = default;
};

constexpr std::array<PortAddress, 4> kStandardPortTable{
    {{0x3F8, 4, 0x0C}, {0x2F8, 3, 0x0B}, {0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}}};

struct Settings {
  int16_t portNumber = 0;
  std::string modemReset, modemInit, modemHangUp;
  std::array<std::string, 5> dialPrefix;  // prefixes 1..5 at index 0..4
  std::string busyStrings;
  std::array<std::string, 11> connectStrings;  // 300, 1200, ... 38400, 57600 bit/s
  std::string mailMasks;
  std::string userName;
  std::string mercuryPrefix;
  // Paths hold up to 79 characters in memory and 69 in the file; programPath,
  // protocolPath and scriptPath end in "/".
  std::string programPath, uploadPath, downloadPath, protocolPath, scriptPath;
  char defaultProtocol = 0;
  bool logFileOn = false;
  uint8_t soundMode = 0;  // 0 OFF, 1 ON, 2 VARIES
  uint16_t defaultBaud = 0;
  char defaultParity = 0;
  int16_t defaultDataBits = 0;
  int16_t defaultStopBits = 0;
  bool portLocked = false;
  uint8_t defaultHandshake = 0;
  uint8_t defaultPrefix = 0;
  uint8_t defaultTerminal = 0;
  bool defaultLocalEcho = false;
  bool defaultLineFeeds = false;
  bool defaultDestructiveBs = false;
  uint8_t defaultDialTime = 0;
  Colours colours;
  uint8_t autoDialTimeout = 0;
  int16_t scriptTimeout = 0;
  std::string modemOk, modemError;
  bool answerLineFeeds = false;
  bool answerLocalEcho = false;
  uint8_t defaultIemsiPacket = 0;
  bool autoZmodem = false;
  std::array<PortAddress, 4> portTable{};
  bool bufferDumping = false;
  bool rawLogging = false;
  std::array<uint8_t, 31> reserved{};  // carried through unchanged from the file read

  bool operator==(const Settings&) const = default;
};

// Every field of a new configuration. currentDirectory is the absolute directory the
// program paths default to.
void ApplyDefaults(Settings& settings, std::string_view currentDirectory);

// The 3719-byte record of KORVELT.CFG, and the 3565-byte record of the previous version.
constexpr size_t kConfigRecordSize = 3719;
constexpr size_t kOldConfigRecordSize = 3565;
// Copies every field into the record buffer at its offset. The buffer keeps whatever it
// holds elsewhere (the bytes after a string's length, the reserved bytes as read), so a
// record read and written again changes only where a field changed.
void EncodeSettings(const Settings& settings, std::vector<uint8_t>& record);
// Reads a full record; strings longer than the in-memory maximum are cut.
Settings DecodeSettings(const std::vector<uint8_t>& record);
// Gives the fields that the previous version's 3565-byte record lacks their upgrade values,
// in the record buffer itself.
void UpgradeOldRecord(std::vector<uint8_t>& record);

// Whether an optional sound may play now.
bool SoundAllowed(const Settings& settings, const Clock& clock);

// Up to 10 masks of up to 12 characters from a space-separated list.
using MailFileMasks = std::array<std::string, 10>;
MailFileMasks ParseMailMasks(std::string_view masks);

// The program's own file names, in their fixed order.
enum class FileName : uint8_t {
  kProgram,
  kConfig,
  kMacros,
  kDirectory,
  kLog,
  kTextSnapshots,
  kColourSnapshots,
  kProtocols,
  kErrors,
  kAutoDial,
  kRunLock,
  kIemsi,
  kDiagnostics,
  kRawTeletype,
  kRawAnsi,
  kRawAvatar,
  kRawVt52,
  kReadMe,
  kOldConfig
};
class FileNames {
 public:
  FileNames();
  const std::string& Get(FileName which) const { return names_[static_cast<size_t>(which)]; }
  // Only the current directory and auto dialler control file names change at run time.
  void SetDirectory(std::string name) { names_[static_cast<size_t>(FileName::kDirectory)] = std::move(name); }
  void SetAutoDial(std::string name) { names_[static_cast<size_t>(FileName::kAutoDial)] = std::move(name); }

 private:
  std::array<std::string, 19> names_;
};

}  // namespace korvelt
