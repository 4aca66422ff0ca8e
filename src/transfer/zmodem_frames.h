// ZMODEM framing: frame types and flags, the header and data-subpacket writer with ZDLE
// escaping, and the byte-at-a-time reader of headers and subpackets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvelt::zmodem {

constexpr uint8_t kPad = '*';
constexpr uint8_t kDle = 0x18;  // ZDLE, also CAN
constexpr uint8_t kBin16Start = 'A', kHexStart = 'B', kBin32Start = 'C';
constexpr uint8_t kCrcE = 'h', kCrcG = 'i', kCrcQ = 'j', kCrcW = 'k';
constexpr uint8_t kRub0 = 'l', kRub1 = 'm';
constexpr uint8_t kXon = 0x11;

// Frame types, as the protocol names them.
enum FrameType : uint8_t {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZSINIT = 2,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZNAK = 6,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11,
  ZFERR = 12,
  ZCRC = 13,
  ZCHALLENGE = 14,
  ZCOMPL = 15,
  ZCAN = 16,
  ZFREECNT = 17,
  ZCOMMAND = 18,
  ZSTDERR = 19,
};

// ZRINIT capability flags (ZF0).
constexpr uint8_t kCanFullDuplex = 0x01, kCanOverlapIo = 0x02, kCanBreak = 0x04, kCanCrc32 = 0x20,
                  kEscapeControl = 0x40, kEscape8 = 0x80;
// ZSINIT flag (ZF0): the sender wants control characters escaped.
constexpr uint8_t kSenderEscapeControl = 0x40;
// ZFILE conversion (ZF0) and management (ZF1) options.
constexpr uint8_t kConvertBinary = 1, kConvertResume = 3;
constexpr uint8_t kManageMask = 0x1F, kManageSkipIfAbsent = 0x80, kManageNewer = 5;

enum class HeaderFormat : uint8_t { kHex, kBin16, kBin32 };

// Type and four bytes: a position (ZP0 first) or flags (ZF0 is the last byte).
struct Header {
  uint8_t type = 0;
  std::array<uint8_t, 4> bytes{};
  static Header WithPosition(uint8_t type, uint32_t position);
  static Header WithFlags(uint8_t type, uint8_t zf0, uint8_t zf1 = 0, uint8_t zf2 = 0, uint8_t zf3 = 0);
  uint32_t Position() const;
  uint8_t Zf0() const { return bytes[3]; }
  uint8_t Zf1() const { return bytes[2]; }
};

// Writes frames into a byte vector.
class FrameWriter {
 public:
  FrameWriter();
  // Escape every control character as well (the receiver asked, or we did).
  void SetEscapeControl(bool on);
  bool EscapesControl() const { return escapeControl_; }
  void WriteHeader(std::vector<uint8_t>& out, HeaderFormat format, const Header& header);
  // A data subpacket ending with `end` (kCrcE/G/Q/W); CRC-32 when crc32 is set.
  void WriteData(std::vector<uint8_t>& out, bool crc32, const uint8_t* data, size_t size, uint8_t end);

 private:
  uint8_t* Escape(uint8_t* to, const uint8_t* from, size_t size);
  std::array<uint8_t, 256> kind_{};  // 0 as is, 1 escape, 2 escape after '@' (CR)
  bool escapeControl_ = false;
  uint8_t last_ = 0;
};

// Reads headers and data subpackets from the received bytes. After a header that carries
// data (ZFILE, ZSINIT, ZDATA, ZCOMMAND) it reads subpackets until one ends a frame
// (ZCRCE, ZCRCW) or is bad; then it hunts for the next header.
class FrameReader {
 public:
  enum class Event : uint8_t { kNone, kHeader, kBadHeader, kData, kBadData, kCancelled };
  static constexpr size_t kMaxSubpacket = 8192;

  // Consumes bytes until an event (or all of them); returns how many were taken.
  size_t Feed(const uint8_t* data, size_t size, Event& event);
  // Raw control characters are noise when we asked for them to be escaped.
  void SetIgnoreControl(bool on);
  FrameReader();

  const Header& LastHeader() const { return header_; }
  HeaderFormat LastFormat() const { return format_; }
  const std::vector<uint8_t>& Data() const { return data_; }
  uint8_t DataEnd() const { return dataEnd_; }
  // Back to hunting for a header (subpackets that follow are skipped).
  void Hunt();

 private:
  enum class State : uint8_t { kHunt, kSawPad, kPadDle, kHexHeader, kHexTail, kBinHeader, kData, kDataCrc };
  bool Ignorable(uint8_t byte) const;
  Event HuntByte(uint8_t byte);
  Event HexByte(uint8_t byte);
  Event BinHeaderByte(uint8_t byte);
  Event DataCrcByte(uint8_t byte);
  size_t FeedData(const uint8_t* data, size_t size, Event& event);
  Event EndHeader(bool valid);
  // Unescapes one byte of a binary header or CRC; false while more bytes are needed.
  // Sets `bad` on an escape that is not allowed there.
  bool Unescape(uint8_t byte, uint8_t& value, bool& bad);

  State state_ = State::kHunt;
  HeaderFormat format_ = HeaderFormat::kHex;
  Header header_;
  std::array<uint8_t, 12> raw_{};
  std::array<bool, 256> special_{};  // bytes that end a run of plain data
  bool pendingData_ = false;
  bool freshData_ = false;
  size_t rawCount_ = 0;
  int hexTail_ = 0;
  bool escaped_ = false;
  bool ignoreControl_ = false;
  bool dataCrc32_ = false;
  int cancels_ = 0;
  std::vector<uint8_t> data_;
  uint8_t dataEnd_ = 0;
};

}  // namespace korvelt::zmodem
