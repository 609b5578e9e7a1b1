// CRC-24 of the transport armor: generator 0x864CFB, initial value 0xB704CE,
// most significant bit first, no reflection, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuk {

constexpr uint32_t CRC24_POLY = 0x864CFB;
constexpr uint32_t CRC24_INIT = 0xB704CE;

// The CRC after the bytes, starting from crc (callers start with CRC24_INIT);
// the result is below 2^24.
uint32_t crc24_bytes(const uint8_t* p, size_t n, uint32_t crc);

}  // namespace zuk
