#include "armor/crc24.h"

namespace zuk {

namespace {
uint32_t crc_table[256];
bool table_built = false;
}  // namespace

void crc24_init_table() {
    if (table_built) return;
    // Entry i: the register after shifting i, placed in the top 8 of the 24
    // bits, through 8 steps of the generator.
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r = i << 16;
        for (int k = 0; k < 8; k++) {
            r <<= 1;
            if (r & 0x1000000) r ^= CRC24_POLY;
        }
        crc_table[i] = r & 0xFFFFFF;
    }
    table_built = true;
}

uint32_t crc24_bytes(const uint8_t* p, size_t n, uint32_t crc) {
    if (!table_built) crc24_init_table();
    for (size_t i = 0; i < n; i++)
        crc = (crc << 8) ^ crc_table[((crc >> 16) ^ p[i]) & 0xFF];
    return crc & 0xFFFFFF;
}

}  // namespace zuk
