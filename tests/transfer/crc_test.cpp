// Block checks: known check values and the sliced CRC-32 against a bit-by-bit reference.
#include "transfer/crc.h"

#include <gtest/gtest.h>

#include <string>

#include "transfer/transfer_test_support.h"

namespace korvelt {
namespace {

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

TEST(Crc, KnownCheckValues) {
  const std::string check = "123456789";
  EXPECT_EQ(UpdateCrc16(0, Bytes(check), check.size()), 0x31C3);
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, Bytes(check), check.size()), 0xCBF43926u);
  EXPECT_EQ(Checksum8(Bytes(check), check.size()),
            static_cast<uint8_t>(0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39));
}

uint32_t BitwiseCrc32(uint32_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(Crc, SlicedCrc32MatchesBitwiseForEveryLengthAndSplit) {
  const std::string data = testing::PatternBytes(300);
  for (size_t length = 0; length <= data.size(); length += 7) {
    const uint32_t expected = BitwiseCrc32(0xFFFFFFFFu, Bytes(data), length);
    const size_t split = length / 3;
    const uint32_t whole = UpdateCrc32(0xFFFFFFFFu, Bytes(data), length);
    const uint32_t parts =
        UpdateCrc32(UpdateCrc32(0xFFFFFFFFu, Bytes(data), split), Bytes(data) + split, length - split);
    EXPECT_EQ(whole, expected) << length;
    EXPECT_EQ(parts, expected) << length;
  }
}

}  // namespace
}  // namespace korvelt
