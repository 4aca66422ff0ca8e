// The block checks of the transfer protocols: XMODEM CRC-16 and the CRC-32 of ZMODEM.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvelt {

// CRC-16/XMODEM: polynomial 1021h, initial value 0, no reflection.
uint16_t UpdateCrc16(uint16_t crc, const uint8_t* data, size_t size);
inline uint16_t UpdateCrc16(uint16_t crc, uint8_t byte) { return UpdateCrc16(crc, &byte, 1); }

// CRC-32 as zlib computes it, without the initial and final inversion: start from
// FFFFFFFFh and invert the result, as the ZMODEM frames do.
uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, size_t size);
inline uint32_t UpdateCrc32(uint32_t crc, uint8_t byte) { return UpdateCrc32(crc, &byte, 1); }

// The arithmetic checksum of XMODEM: the sum of the bytes modulo 256.
uint8_t Checksum8(const uint8_t* data, size_t size);

}  // namespace korvelt
