// ZMODEM header and subpacket writing with ZDLE escaping, and the frame reader.
#include "transfer/zmodem_frames.h"

#include "transfer/crc.h"

namespace korvelt::zmodem {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsXonXoff(uint8_t byte) { return (byte & 0x7F) == 0x11 || (byte & 0x7F) == 0x13; }
bool IsControl(uint8_t byte) { return (byte & 0x60) == 0; }

int HexValue(uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

bool CarriesData(uint8_t type) { return type == ZSINIT || type == ZFILE || type == ZDATA || type == ZCOMMAND; }
bool IsFrameEnd(uint8_t byte) { return byte >= kCrcE && byte <= kCrcW; }

uint32_t Crc32Of(const uint8_t* data, size_t size, const uint8_t* end) {
  uint32_t crc = UpdateCrc32(0xFFFFFFFFu, data, size);
  if (end) crc = UpdateCrc32(crc, *end);
  return ~crc;
}

uint16_t Crc16Of(const uint8_t* data, size_t size, const uint8_t* end) {
  uint16_t crc = UpdateCrc16(0, data, size);
  return end ? UpdateCrc16(crc, *end) : crc;
}

}  // namespace

Header Header::WithPosition(uint8_t type, uint32_t position) {
  return Header{type,
                {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
                 static_cast<uint8_t>(position >> 16), static_cast<uint8_t>(position >> 24)}};
}

Header Header::WithFlags(uint8_t type, uint8_t zf0, uint8_t zf1, uint8_t zf2, uint8_t zf3) {
  return Header{type, {zf3, zf2, zf1, zf0}};
}

uint32_t Header::Position() const {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

FrameWriter::FrameWriter() { SetEscapeControl(false); }

void FrameWriter::SetEscapeControl(bool on) {
  escapeControl_ = on;
  kind_.fill(0);
  for (uint8_t byte : {0x18, 0x10, 0x90, 0x11, 0x91, 0x13, 0x93}) kind_[byte] = 1;
  kind_[0x0D] = kind_[0x8D] = 2;
  if (on)
    for (int byte = 0; byte < 256; ++byte)
      if (IsControl(static_cast<uint8_t>(byte))) kind_[byte] = 1;
}

uint8_t* FrameWriter::Escape(uint8_t* to, const uint8_t* from, size_t size) {
  uint8_t last = last_;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = from[i];
    const uint8_t kind = kind_[byte];
    if (kind == 0 || (kind == 2 && (last & 0x7F) != '@')) {
      *to++ = byte;
    } else {
      *to++ = kDle;
      *to++ = byte ^ 0x40;
    }
    last = byte;
  }
  last_ = last;
  return to;
}

void FrameWriter::WriteHeader(std::vector<uint8_t>& out, HeaderFormat format, const Header& header) {
  uint8_t raw[9] = {header.type, header.bytes[0], header.bytes[1], header.bytes[2], header.bytes[3]};
  if (format == HeaderFormat::kHex) {
    const uint16_t crc = Crc16Of(raw, 5, nullptr);
    raw[5] = static_cast<uint8_t>(crc >> 8);
    raw[6] = static_cast<uint8_t>(crc);
    out.insert(out.end(), {kPad, kPad, kDle, kHexStart});
    for (int i = 0; i < 7; ++i) {
      out.push_back(static_cast<uint8_t>(kHexDigits[raw[i] >> 4]));
      out.push_back(static_cast<uint8_t>(kHexDigits[raw[i] & 0x0F]));
    }
    out.push_back('\r');
    out.push_back('\n' | 0x80);
    if (header.type != ZACK && header.type != ZFIN) out.push_back(kXon);
    last_ = 0;
    return;
  }
  size_t size = 7;
  if (format == HeaderFormat::kBin32) {
    const uint32_t crc = Crc32Of(raw, 5, nullptr);
    for (int i = 0; i < 4; ++i) raw[5 + i] = static_cast<uint8_t>(crc >> (8 * i));
    size = 9;
  } else {
    const uint16_t crc = Crc16Of(raw, 5, nullptr);
    raw[5] = static_cast<uint8_t>(crc >> 8);
    raw[6] = static_cast<uint8_t>(crc);
  }
  out.insert(out.end(), {kPad, kDle, format == HeaderFormat::kBin32 ? kBin32Start : kBin16Start});
  const size_t start = out.size();
  out.resize(start + 2 * size);
  out.resize(static_cast<size_t>(Escape(out.data() + start, raw, size) - out.data()));
}

void FrameWriter::WriteData(std::vector<uint8_t>& out, bool crc32, const uint8_t* data, size_t size, uint8_t end) {
  uint8_t check[4];
  size_t checkSize = 2;
  if (crc32) {
    const uint32_t crc = Crc32Of(data, size, &end);
    for (int i = 0; i < 4; ++i) check[i] = static_cast<uint8_t>(crc >> (8 * i));
    checkSize = 4;
  } else {
    const uint16_t crc = Crc16Of(data, size, &end);
    check[0] = static_cast<uint8_t>(crc >> 8);
    check[1] = static_cast<uint8_t>(crc);
  }
  const size_t start = out.size();
  out.resize(start + 2 * size + 2 + 2 * checkSize + 1);
  uint8_t* to = Escape(out.data() + start, data, size);
  *to++ = kDle;
  *to++ = end;
  last_ = end;
  to = Escape(to, check, checkSize);
  if (end == kCrcW) *to++ = kXon;
  out.resize(static_cast<size_t>(to - out.data()));
}

FrameReader::FrameReader() { SetIgnoreControl(false); }

void FrameReader::SetIgnoreControl(bool on) {
  ignoreControl_ = on;
  for (int byte = 0; byte < 256; ++byte) special_[byte] = Ignorable(static_cast<uint8_t>(byte));
  special_[kDle] = true;
}

bool FrameReader::Ignorable(uint8_t byte) const {
  return byte != kDle && (IsXonXoff(byte) || (ignoreControl_ && IsControl(byte)));
}

void FrameReader::Hunt() {
  state_ = State::kHunt;
  escaped_ = false;
}

size_t FrameReader::Feed(const uint8_t* data, size_t size, Event& event) {
  event = Event::kNone;
  size_t i = 0;
  while (i < size) {
    if (state_ == State::kData) {
      i += FeedData(data + i, size - i, event);
      if (event != Event::kNone) return i;
      continue;
    }
    const uint8_t byte = data[i];
    if (state_ == State::kHexTail) {
      const bool lineEnd = (byte & 0x7F) == '\r' || (byte & 0x7F) == '\n';
      if (lineEnd && hexTail_ < 2) {
        ++hexTail_;
        ++i;
      } else {
        state_ = pendingData_ ? State::kData : State::kHunt;
      }
      continue;
    }
    ++i;
    cancels_ = byte == kDle ? cancels_ + 1 : 0;
    if (cancels_ >= 5) {
      cancels_ = 0;
      Hunt();
      event = Event::kCancelled;
      return i;
    }
    switch (state_) {
      case State::kHunt: event = HuntByte(byte); break;
      case State::kSawPad:
        if (byte == kDle)
          state_ = State::kPadDle;
        else if (byte != kPad)
          state_ = State::kHunt;
        break;
      case State::kPadDle:
        rawCount_ = 0;
        escaped_ = false;
        if (byte == kHexStart) {
          format_ = HeaderFormat::kHex;
          state_ = State::kHexHeader;
        } else if (byte == kBin16Start || byte == kBin32Start) {
          format_ = byte == kBin32Start ? HeaderFormat::kBin32 : HeaderFormat::kBin16;
          state_ = State::kBinHeader;
        } else {
          state_ = byte == kPad ? State::kSawPad : State::kHunt;
        }
        break;
      case State::kHexHeader: event = HexByte(byte); break;
      case State::kBinHeader: event = BinHeaderByte(byte); break;
      case State::kDataCrc: event = DataCrcByte(byte); break;
      default: break;
    }
    if (event != Event::kNone) return i;
  }
  return i;
}

FrameReader::Event FrameReader::HuntByte(uint8_t byte) {
  if (byte == kPad) state_ = State::kSawPad;
  return Event::kNone;
}

FrameReader::Event FrameReader::HexByte(uint8_t byte) {
  const int value = HexValue(byte);
  if (value < 0) return EndHeader(false);
  if (rawCount_ % 2 == 0)
    raw_[rawCount_ / 2] = static_cast<uint8_t>(value << 4);
  else
    raw_[rawCount_ / 2] |= static_cast<uint8_t>(value);
  if (++rawCount_ < 14) return Event::kNone;
  return EndHeader(Crc16Of(raw_.data(), 5, nullptr) == (raw_[5] << 8 | raw_[6]));
}

bool FrameReader::Unescape(uint8_t byte, uint8_t& value, bool& bad) {
  bad = false;
  if (!escaped_) {
    if (byte == kDle) {
      escaped_ = true;
      return false;
    }
    value = byte;
    return true;
  }
  escaped_ = false;
  if (byte == kRub0)
    value = 0x7F;
  else if (byte == kRub1)
    value = 0xFF;
  else if ((byte & 0x60) == 0x40)
    value = byte ^ 0x40;
  else
    bad = true;
  return !bad;
}

FrameReader::Event FrameReader::BinHeaderByte(uint8_t byte) {
  if (!escaped_ && Ignorable(byte)) return Event::kNone;
  uint8_t value = 0;
  bool bad = false;
  if (!Unescape(byte, value, bad)) return bad ? EndHeader(false) : Event::kNone;
  raw_[rawCount_++] = value;
  const size_t needed = format_ == HeaderFormat::kBin32 ? 9 : 7;
  if (rawCount_ < needed) return Event::kNone;
  if (format_ == HeaderFormat::kBin32) {
    const uint32_t sent =
        uint32_t{raw_[5]} | uint32_t{raw_[6]} << 8 | uint32_t{raw_[7]} << 16 | uint32_t{raw_[8]} << 24;
    return EndHeader(Crc32Of(raw_.data(), 5, nullptr) == sent);
  }
  return EndHeader(Crc16Of(raw_.data(), 5, nullptr) == (raw_[5] << 8 | raw_[6]));
}

FrameReader::Event FrameReader::EndHeader(bool valid) {
  escaped_ = false;
  if (!valid) {
    state_ = State::kHunt;
    return Event::kBadHeader;
  }
  header_.type = raw_[0];
  for (int i = 0; i < 4; ++i) header_.bytes[i] = raw_[1 + i];
  pendingData_ = CarriesData(header_.type);
  dataCrc32_ = format_ == HeaderFormat::kBin32;
  data_.clear();
  freshData_ = false;
  if (format_ == HeaderFormat::kHex) {
    hexTail_ = 0;
    state_ = State::kHexTail;
  } else {
    state_ = pendingData_ ? State::kData : State::kHunt;
  }
  return Event::kHeader;
}

size_t FrameReader::FeedData(const uint8_t* data, size_t size, Event& event) {
  if (freshData_) {
    data_.clear();
    freshData_ = false;
  }
  size_t i = 0;
  while (i < size) {
    const uint8_t byte = data[i];
    if (escaped_) {
      ++i;
      if (byte == kDle) {
        if (++cancels_ >= 5) {
          cancels_ = 0;
          Hunt();
          event = Event::kCancelled;
          return i;
        }
        continue;  // still escaped
      }
      escaped_ = false;
      cancels_ = 0;
      if (IsFrameEnd(byte)) {
        dataEnd_ = byte;
        rawCount_ = 0;
        state_ = State::kDataCrc;
        return i;
      }
      if (byte == kRub0)
        data_.push_back(0x7F);
      else if (byte == kRub1)
        data_.push_back(0xFF);
      else if ((byte & 0x60) == 0x40)
        data_.push_back(byte ^ 0x40);
      else {
        Hunt();
        event = Event::kBadData;
        return i;
      }
    } else if (byte == kDle) {
      escaped_ = true;
      cancels_ = 1;
      ++i;
    } else if (special_[byte]) {
      ++i;
    } else {
      size_t j = i + 1;
      while (j < size && !special_[data[j]]) ++j;
      data_.insert(data_.end(), data + i, data + j);
      i = j;
    }
    if (data_.size() > kMaxSubpacket) {
      Hunt();
      event = Event::kBadData;
      return i;
    }
  }
  return i;
}

FrameReader::Event FrameReader::DataCrcByte(uint8_t byte) {
  if (!escaped_ && Ignorable(byte)) return Event::kNone;
  uint8_t value = 0;
  bool bad = false;
  if (!Unescape(byte, value, bad)) {
    if (!bad) return Event::kNone;
    Hunt();
    return Event::kBadData;
  }
  raw_[rawCount_++] = value;
  const size_t needed = dataCrc32_ ? 4 : 2;
  if (rawCount_ < needed) return Event::kNone;
  bool valid;
  if (dataCrc32_) {
    const uint32_t sent =
        uint32_t{raw_[0]} | uint32_t{raw_[1]} << 8 | uint32_t{raw_[2]} << 16 | uint32_t{raw_[3]} << 24;
    valid = Crc32Of(data_.data(), data_.size(), &dataEnd_) == sent;
  } else {
    valid = Crc16Of(data_.data(), data_.size(), &dataEnd_) == (raw_[0] << 8 | raw_[1]);
  }
  if (!valid) {
    Hunt();
    return Event::kBadData;
  }
  state_ = (dataEnd_ == kCrcE || dataEnd_ == kCrcW) ? State::kHunt : State::kData;
  freshData_ = true;
  return Event::kData;
}

}  // namespace korvelt::zmodem
