// Reading and writing fields of fixed-size binary records at explicit offsets:
// little-endian integers, length-prefixed strings and NUL-padded character fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt::bytes {

inline uint8_t GetU8(const std::vector<uint8_t>& record, size_t offset) {
  return offset < record.size() ? record[offset] : 0;
}
inline uint16_t GetU16(const std::vector<uint8_t>& record, size_t offset) {
  return static_cast<uint16_t>(GetU8(record, offset) | (GetU8(record, offset + 1) << 8));
}
inline int16_t GetI16(const std::vector<uint8_t>& record, size_t offset) {
  return static_cast<int16_t>(GetU16(record, offset));
}
inline uint32_t GetU32(const std::vector<uint8_t>& record, size_t offset) {
  return static_cast<uint32_t>(GetU16(record, offset)) | (static_cast<uint32_t>(GetU16(record, offset + 2)) << 16);
}
inline int32_t GetI32(const std::vector<uint8_t>& record, size_t offset) {
  return static_cast<int32_t>(GetU32(record, offset));
}

inline void PutU8(std::vector<uint8_t>& record, size_t offset, uint8_t value) {
  if (offset < record.size()) record[offset] = value;
}
inline void PutU16(std::vector<uint8_t>& record, size_t offset, uint16_t value) {
  PutU8(record, offset, static_cast<uint8_t>(value & 0xFF));
  PutU8(record, offset + 1, static_cast<uint8_t>(value >> 8));
}
inline void PutI16(std::vector<uint8_t>& record, size_t offset, int16_t value) {
  PutU16(record, offset, static_cast<uint16_t>(value));
}
inline void PutU32(std::vector<uint8_t>& record, size_t offset, uint32_t value) {
  PutU16(record, offset, static_cast<uint16_t>(value & 0xFFFF));
  PutU16(record, offset + 2, static_cast<uint16_t>(value >> 16));
}
inline void PutI32(std::vector<uint8_t>& record, size_t offset, int32_t value) {
  PutU32(record, offset, static_cast<uint32_t>(value));
}

// A string of at most capacity characters stored as a length byte and capacity bytes.
// The stored length is trusted only up to capacity; the text is then cut to maxLength.
inline std::string GetString(const std::vector<uint8_t>& record, size_t offset, size_t capacity,
                             size_t maxLength = 255) {
  size_t length = GetU8(record, offset);
  if (length > capacity) length = capacity;
  if (length > maxLength) length = maxLength;
  std::string text;
  text.reserve(length);
  for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(GetU8(record, offset + 1 + i)));
  return text;
}
// Writes the length byte and the characters; bytes after the text are left as they are
// unless clearRest is set.
inline void PutString(std::vector<uint8_t>& record, size_t offset, size_t capacity, std::string_view text,
                      bool clearRest = true) {
  size_t length = text.size() < capacity ? text.size() : capacity;
  PutU8(record, offset, static_cast<uint8_t>(length));
  for (size_t i = 0; i < length; ++i) PutU8(record, offset + 1 + i, static_cast<uint8_t>(text[i]));
  if (clearRest)
    for (size_t i = length; i < capacity; ++i) PutU8(record, offset + 1 + i, 0);
}

// A character field of size bytes without a length byte, padded with NULs.
inline std::string GetPadded(const std::vector<uint8_t>& record, size_t offset, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    uint8_t c = GetU8(record, offset + i);
    if (c == 0) break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}
inline void PutPadded(std::vector<uint8_t>& record, size_t offset, size_t size, std::string_view text) {
  for (size_t i = 0; i < size; ++i) PutU8(record, offset + i, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

}  // namespace korvelt::bytes
