// The configuration record, its defaults, its file layout and the services derived from it.
#include "core/settings.h"

#include "core/byte_fields.h"
#include "platform/clock.h"

namespace korvelt {

namespace {

// Offsets of KORVELT.CFG.
enum Offset : size_t {
  kPortNumber = 0,
  kModemReset = 2,
  kModemInit = 258,
  kModemHangUp = 514,
  kDialPrefix = 770,
  kBusyStrings = 2050,
  kConnectStrings = 2306,
  kMailMasks = 2816,
  kUserName = 3072,
  kMercuryPrefix = 3123,
  kProgramPath = 3174,
  kUploadPath = 3244,
  kDownloadPath = 3314,
  kProtocolPath = 3384,
  kScriptPath = 3454,
  kDefaultProtocol = 3524,
  kLogFileOn = 3525,
  kSoundMode = 3526,
  kDefaultBaud = 3527,
  kDefaultParity = 3529,
  kDefaultDataBits = 3530,
  kDefaultStopBits = 3532,
  kPortLocked = 3534,
  kDefaultHandshake = 3535,
  kDefaultPrefix = 3536,
  kDefaultTerminal = 3537,
  kDefaultLocalEcho = 3538,
  kDefaultLineFeeds = 3539,
  kDefaultDestructiveBs = 3540,
  kDefaultDialTime = 3541,
  kColours = 3542,
  kAutoDialTimeout = 3561,
  kScriptTimeout = 3562,
  kReserved3564 = 3564,
  kConnect57600 = 3565,
  kModemOk = 3616,
  kModemError = 3637,
  kAnswerLineFeeds = 3658,
  kAnswerLocalEcho = 3659,
  kDefaultIemsiPacket = 3660,
  kAutoZmodem = 3661,
  kPortTable = 3662,
  kBufferDumping = 3686,
  kRawLogging = 3687,
  kReserved = 3688
};

constexpr size_t kLongString = 255, kConnectString = 50, kShortString = 20, kPathString = 69;

const char* const kDefaultConnectStrings[11] = {"CONNECT^M",     "CONNECT 1200",  "CONNECT 2400",  "CONNECT 4800",
                                                "CONNECT 7200",  "CONNECT 9600",  "CONNECT 12000", "CONNECT 14400",
                                                "CONNECT 19200", "CONNECT 38400", "CONNECT 57600"};

size_t ConnectStringOffset(size_t index) {
  return index < 10 ? kConnectStrings + index * (kConnectString + 1) : kConnect57600;
}

std::string WithTrailingSlash(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  path.push_back('/');
  return path;
}

void PutFlag(std::vector<uint8_t>& record, size_t offset, bool flag) { bytes::PutU8(record, offset, flag ? 1 : 0); }
bool GetFlag(const std::vector<uint8_t>& record, size_t offset) { return bytes::GetU8(record, offset) != 0; }

void PutPortTable(std::vector<uint8_t>& record, const std::array<PortAddress, 4>& table) {
  for (size_t port = 0; port < 4; ++port) {
    size_t at = kPortTable + port * 6;
    bytes::PutI16(record, at, table[port].baseAddress);
    bytes::PutI16(record, at + 2, table[port].irq);
    bytes::PutI16(record, at + 4, table[port].vector);
  }
}

}  // namespace

void ApplyDefaults(Settings& s, std::string_view currentDirectory) {
  std::array<uint8_t, 31> reserved = s.reserved;
  s = Settings{};
  s.reserved = reserved;
  s.portNumber = 1;
  s.modemReset = "ATZ^M";
  s.modemInit = "AT S0=0^M";
  s.modemHangUp = "~~~+++~~~AT H0^M";
  s.dialPrefix = {"ATDT", "", "", "", ""};
  s.busyStrings = "NO CARRIER, BUSY, RINGING";
  for (size_t i = 0; i < 11; ++i) s.connectStrings[i] = kDefaultConnectStrings[i];
  s.mailMasks = "*.REP MAIL*.* FORTH*.*";
  s.userName = "YOUR NAME";
  s.mercuryPrefix = "131,5502716493";
  s.programPath = WithTrailingSlash(std::string(currentDirectory));
  s.uploadPath = s.programPath + "UPLOAD";
  s.downloadPath = s.programPath + "DOWNLOAD";
  s.protocolPath = s.programPath + "PROTOCOL/";
  s.scriptPath = s.programPath + "SCRIPTS/";
  s.defaultProtocol = 'A';
  s.logFileOn = true;
  s.soundMode = 1;
  s.defaultBaud = 2400;
  s.defaultParity = 'N';
  s.defaultDataBits = 8;
  s.defaultStopBits = 1;
  s.portLocked = false;
  s.defaultHandshake = 0;
  s.defaultPrefix = 1;
  s.defaultTerminal = 0;
  s.defaultLocalEcho = false;
  s.defaultLineFeeds = false;
  s.defaultDestructiveBs = true;
  s.defaultDialTime = 60;
  s.colours = Colours{};
  s.autoDialTimeout = 2;
  s.scriptTimeout = 20;
  s.portTable = kStandardPortTable;
}

void EncodeSettings(const Settings& s, std::vector<uint8_t>& r) {
  if (r.size() < kConfigRecordSize) r.resize(kConfigRecordSize, 0);
  auto putString = [&r](size_t offset, size_t capacity, const std::string& text) {
    bytes::PutString(r, offset, capacity, text, /*clearRest=*/false);
  };
  bytes::PutI16(r, kPortNumber, s.portNumber);
  putString(kModemReset, kLongString, s.modemReset);
  putString(kModemInit, kLongString, s.modemInit);
  putString(kModemHangUp, kLongString, s.modemHangUp);
  for (size_t i = 0; i < 5; ++i) putString(kDialPrefix + i * (kLongString + 1), kLongString, s.dialPrefix[i]);
  putString(kBusyStrings, kLongString, s.busyStrings);
  for (size_t i = 0; i < 11; ++i) putString(ConnectStringOffset(i), kConnectString, s.connectStrings[i]);
  putString(kMailMasks, kLongString, s.mailMasks);
  putString(kUserName, kConnectString, s.userName);
  putString(kMercuryPrefix, kConnectString, s.mercuryPrefix);
  putString(kProgramPath, kPathString, s.programPath);
  putString(kUploadPath, kPathString, s.uploadPath);
  putString(kDownloadPath, kPathString, s.downloadPath);
  putString(kProtocolPath, kPathString, s.protocolPath);
  putString(kScriptPath, kPathString, s.scriptPath);
  bytes::PutU8(r, kDefaultProtocol, static_cast<uint8_t>(s.defaultProtocol));
  PutFlag(r, kLogFileOn, s.logFileOn);
  bytes::PutU8(r, kSoundMode, s.soundMode);
  bytes::PutU16(r, kDefaultBaud, s.defaultBaud);
  bytes::PutU8(r, kDefaultParity, static_cast<uint8_t>(s.defaultParity));
  bytes::PutI16(r, kDefaultDataBits, s.defaultDataBits);
  bytes::PutI16(r, kDefaultStopBits, s.defaultStopBits);
  PutFlag(r, kPortLocked, s.portLocked);
  bytes::PutU8(r, kDefaultHandshake, s.defaultHandshake);
  bytes::PutU8(r, kDefaultPrefix, s.defaultPrefix);
  bytes::PutU8(r, kDefaultTerminal, s.defaultTerminal);
  PutFlag(r, kDefaultLocalEcho, s.defaultLocalEcho);
  PutFlag(r, kDefaultLineFeeds, s.defaultLineFeeds);
  PutFlag(r, kDefaultDestructiveBs, s.defaultDestructiveBs);
  bytes::PutU8(r, kDefaultDialTime, s.defaultDialTime);
  auto colours = s.colours.ToBytes();
  for (size_t i = 0; i < Colours::kCount; ++i) bytes::PutU8(r, kColours + i, colours[i]);
  bytes::PutU8(r, kAutoDialTimeout, s.autoDialTimeout);
  bytes::PutI16(r, kScriptTimeout, s.scriptTimeout);
  bytes::PutU8(r, kReserved3564, 0);
  putString(kModemOk, kShortString, s.modemOk);
  putString(kModemError, kShortString, s.modemError);
  PutFlag(r, kAnswerLineFeeds, s.answerLineFeeds);
  PutFlag(r, kAnswerLocalEcho, s.answerLocalEcho);
  bytes::PutU8(r, kDefaultIemsiPacket, s.defaultIemsiPacket);
  PutFlag(r, kAutoZmodem, s.autoZmodem);
  PutPortTable(r, s.portTable);
  PutFlag(r, kBufferDumping, s.bufferDumping);
  PutFlag(r, kRawLogging, s.rawLogging);
  for (size_t i = 0; i < s.reserved.size(); ++i) bytes::PutU8(r, kReserved + i, s.reserved[i]);
}

Settings DecodeSettings(const std::vector<uint8_t>& r) {
  Settings s;
  auto getString = [&r](size_t offset, size_t capacity) { return bytes::GetString(r, offset, capacity); };
  s.portNumber = bytes::GetI16(r, kPortNumber);
  s.modemReset = getString(kModemReset, kLongString);
  s.modemInit = getString(kModemInit, kLongString);
  s.modemHangUp = getString(kModemHangUp, kLongString);
  for (size_t i = 0; i < 5; ++i) s.dialPrefix[i] = getString(kDialPrefix + i * (kLongString + 1), kLongString);
  s.busyStrings = getString(kBusyStrings, kLongString);
  for (size_t i = 0; i < 11; ++i) s.connectStrings[i] = getString(ConnectStringOffset(i), kConnectString);
  s.mailMasks = getString(kMailMasks, kLongString);
  s.userName = getString(kUserName, kConnectString);
  s.mercuryPrefix = getString(kMercuryPrefix, kConnectString);
  s.programPath = getString(kProgramPath, kPathString);
  s.uploadPath = getString(kUploadPath, kPathString);
  s.downloadPath = getString(kDownloadPath, kPathString);
  s.protocolPath = getString(kProtocolPath, kPathString);
  s.scriptPath = getString(kScriptPath, kPathString);
  s.defaultProtocol = static_cast<char>(bytes::GetU8(r, kDefaultProtocol));
  s.logFileOn = GetFlag(r, kLogFileOn);
  s.soundMode = bytes::GetU8(r, kSoundMode);
  s.defaultBaud = bytes::GetU16(r, kDefaultBaud);
  s.defaultParity = static_cast<char>(bytes::GetU8(r, kDefaultParity));
  s.defaultDataBits = bytes::GetI16(r, kDefaultDataBits);
  s.defaultStopBits = bytes::GetI16(r, kDefaultStopBits);
  s.portLocked = GetFlag(r, kPortLocked);
  s.defaultHandshake = bytes::GetU8(r, kDefaultHandshake);
  s.defaultPrefix = bytes::GetU8(r, kDefaultPrefix);
  s.defaultTerminal = bytes::GetU8(r, kDefaultTerminal);
  s.defaultLocalEcho = GetFlag(r, kDefaultLocalEcho);
  s.defaultLineFeeds = GetFlag(r, kDefaultLineFeeds);
  s.defaultDestructiveBs = GetFlag(r, kDefaultDestructiveBs);
  s.defaultDialTime = bytes::GetU8(r, kDefaultDialTime);
  std::array<uint8_t, Colours::kCount> colours{};
  for (size_t i = 0; i < Colours::kCount; ++i) colours[i] = bytes::GetU8(r, kColours + i);
  s.colours = Colours::FromBytes(colours);
  s.autoDialTimeout = bytes::GetU8(r, kAutoDialTimeout);
  s.scriptTimeout = bytes::GetI16(r, kScriptTimeout);
  s.modemOk = getString(kModemOk, kShortString);
  s.modemError = getString(kModemError, kShortString);
  s.answerLineFeeds = GetFlag(r, kAnswerLineFeeds);
  s.answerLocalEcho = GetFlag(r, kAnswerLocalEcho);
  s.defaultIemsiPacket = bytes::GetU8(r, kDefaultIemsiPacket);
  s.autoZmodem = GetFlag(r, kAutoZmodem);
  for (size_t port = 0; port < 4; ++port) {
    size_t at = kPortTable + port * 6;
    s.portTable[port] = PortAddress{bytes::GetI16(r, at), bytes::GetI16(r, at + 2), bytes::GetI16(r, at + 4)};
  }
  s.bufferDumping = GetFlag(r, kBufferDumping);
  s.rawLogging = GetFlag(r, kRawLogging);
  for (size_t i = 0; i < s.reserved.size(); ++i) s.reserved[i] = bytes::GetU8(r, kReserved + i);
  return s;
}

void UpgradeOldRecord(std::vector<uint8_t>& r) {
  r.resize(kConfigRecordSize, 0);
  bytes::PutString(r, kConnect57600, kConnectString, "CONNECT 57600");
  bytes::PutString(r, kModemOk, kShortString, "OK");
  bytes::PutString(r, kModemError, kShortString, "ERROR");
  PutFlag(r, kAnswerLineFeeds, true);
  PutFlag(r, kAnswerLocalEcho, true);
  bytes::PutU8(r, kDefaultIemsiPacket, 0);
  PutFlag(r, kAutoZmodem, false);
  PutPortTable(r, kStandardPortTable);
  PutFlag(r, kBufferDumping, false);
  PutFlag(r, kRawLogging, false);
}

bool SoundAllowed(const Settings& settings, const Clock& clock) {
  switch (settings.soundMode) {
    case 1: return true;
    case 2: {
      int now = clock.SecondsSinceMidnight();
      return now >= 32400 && now <= 61200;
    }
    default: return false;
  }
}

MailFileMasks ParseMailMasks(std::string_view masks) {
  MailFileMasks result;
  size_t count = 0, i = 0;
  while (i < masks.size() && count < result.size()) {
    while (i < masks.size() && masks[i] == ' ') ++i;
    size_t start = i;
    while (i < masks.size() && masks[i] != ' ') ++i;
    if (i > start) result[count++] = std::string(masks.substr(start, std::min<size_t>(i - start, 12)));
  }
  return result;
}

FileNames::FileNames()
    : names_{"KORVELT.EXE", "KORVELT.CFG", "KORVELT.MAC", "KORVELT.PHN", "KORVELT.LOG", "KORVELT.SNP", "KORVELT.BIN",
             "KORVELT.PTL", "KORVELT.ERF", "KORVELT.AUT", "KORVELT.RUN", "KORVELT.IEM", "KORVELT.DIA", "RAWLOG.TXT",
             "RAWLOG.ANS",  "RAWLOG.AVT",  "RAWLOG.V52",  "READ.ME",     "OLDCFG.ZUL"} {}

}  // namespace korvelt
