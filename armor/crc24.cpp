#include "armor/crc24.h"

namespace zuk {

namespace {

// tables[k][i]: the register after byte i in the top 8 of the 24 bits, from
// a zero register, followed by k zero bytes. tables[0] is the byte table;
// the others let eight bytes be folded in at once (slicing by 8).
struct CrcTables {
    uint32_t t[8][256];
};

constexpr CrcTables make_tables() {
    CrcTables c{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r = i << 16;
        for (int k = 0; k < 8; k++) {
            r <<= 1;
            if (r & 0x1000000) r ^= CRC24_POLY;
        }
        c.t[0][i] = r & 0xFFFFFF;
    }
    for (int k = 1; k < 8; k++)
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t r = c.t[k - 1][i];
            c.t[k][i] = ((r << 8) & 0xFFFFFF) ^ c.t[0][r >> 16];
        }
    return c;
}

constexpr CrcTables TABLES = make_tables();

}  // namespace

uint32_t crc24_bytes(const uint8_t* p, size_t n, uint32_t crc) {
    const auto& t = TABLES.t;
    crc &= 0xFFFFFF;
    // The register's three bytes fold into the first three of each group of
    // eight; each byte then passes through the zero bytes that follow it.
    for (; n >= 8; p += 8, n -= 8) {
        crc = t[7][p[0] ^ (crc >> 16)] ^ t[6][p[1] ^ ((crc >> 8) & 0xFF)] ^ t[5][p[2] ^ (crc & 0xFF)] ^
              t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; ++p, --n) crc = ((crc << 8) & 0xFFFFFF) ^ t[0][(crc >> 16) ^ *p];
    return crc;
}

}  // namespace zuk
