// The configuration record, its defaults, its file KORVELT.CFG and the services derived from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt {

class Clock;

// The screen colours (PC colours 0..15) and the box style, in the order the file keeps them.
struct Colours {
  uint8_t menuBackground = 1;
  uint8_t menuForeground = 7;
  uint8_t barForeground = 15;
  uint8_t barBackground = 4;
  uint8_t menuBorder = 11;
  uint8_t menuEmphasised = 15;
  uint8_t hotKeyInitial = 12;
  uint8_t hotKeyText = 10;
  uint8_t fieldPrompt = 11;
  uint8_t menuHeader = 14;
  uint8_t fieldInputForeground = 0;
  uint8_t fieldInputBackground = 7;
  uint8_t advisoryForeground = 1;
  uint8_t advisoryBackground = 3;
  uint8_t helpForeground = 15;
  uint8_t helpBackground = 0;
  uint8_t boxStyle = 1;  // 1..4
  uint8_t directoryBorderForeground = 0;
  uint8_t directoryBorderBackground = 7;

  static constexpr size_t kCount = 19;
  std::array<uint8_t, kCount> ToBytes() const;
  static Colours FromBytes(const std::array<uint8_t, kCount>& bytes);
  bool operator==(const Colours&) const = default;
};

// One row of the port table: UART base address, IRQ line, interrupt vector.
struct PortAddress {
  int16_t baseAddress = 0;
  int16_t irq = 0;
  int16_t vector = 0;
  bool operator==(const PortAddress&) const = default;
};

constexpr std::array<PortAddress, 4> kStandardPortTable{{{0x3F8, 4, 0x0C}, {0x2F8, 3, 0x0B}, {0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}}};

struct Settings {
  int16_t portNumber = 0;
  std::string modemReset, modemInit, modemHangUp;
  std::array<std::string, 5> dialPrefix;      // prefixes 1..5 at index 0..4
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
std::vector<uint8_t> EncodeSettings(const Settings& settings);
// Reads a full record; strings longer than the in-memory maximum are cut.
Settings DecodeSettings(const std::vector<uint8_t>& record);
// Reads a 3565-byte record and gives the newer fields their upgrade values.
Settings DecodeOldSettings(const std::vector<uint8_t>& record);

// Whether an optional sound may play now.
bool SoundAllowed(const Settings& settings, const Clock& clock);

// Up to 10 masks of up to 12 characters from a space-separated list.
using MailFileMasks = std::array<std::string, 10>;
MailFileMasks ParseMailMasks(std::string_view masks);

// The program's own file names, in their fixed order.
enum class FileName : uint8_t {
  kProgram, kConfig, kMacros, kDirectory, kLog, kTextSnapshots, kColourSnapshots, kProtocols,
  kErrors, kAutoDial, kRunLock, kIemsi, kDiagnostics, kRawTeletype, kRawAnsi, kRawAvatar,
  kRawVt52, kReadMe, kOldConfig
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
