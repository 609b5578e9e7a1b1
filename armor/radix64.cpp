// Radix-64 (base64) of one armor line, both ways.
#include <cstring>

#include "armor/armor.h"

namespace zuk {

namespace {

// Converts between bytes and radix-64 characters through two tables: the alphabet for writing, and
// its inverse, built from it at compile time, for reading. The encoder takes bytes in threes and
// pads the last group; the decoder takes characters in fours and ends at a padded group, which
// must close the line. Neither keeps state between calls.
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of each character, -1 for those outside the alphabet.
struct ValueTable {
    signed char v[256];
};
constexpr ValueTable make_value_table() {
    ValueTable t{};
    // Zero is the value of 'A', so characters outside the alphabet need a fill of -1 first.
    for (int c = 0; c < 256; ++c) t.v[c] = -1;
    for (int i = 0; i < 64; ++i) t.v[static_cast<unsigned char>(ALPHABET[i])] = static_cast<signed char>(i);
    return t;
}
constexpr ValueTable VALUES = make_value_table();

inline int r64_value(unsigned char c) { return VALUES.v[c]; }

}  // namespace

// out needs four characters for each started group of three, plus the NUL: 48 bytes take 65.
size_t encode_armor_line(const uint8_t* p, size_t n, char* out) {
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t b0 = p[i];
        uint32_t b1 = i + 1 < n ? p[i + 1] : 0;
        uint32_t b2 = i + 2 < n ? p[i + 2] : 0;
        // Absent bytes count as zero: the single byte 0x4D gives 0x4D0000, indices 19 and 16, so
        // "TQ==".
        uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        out[o++] = ALPHABET[(v >> 18) & 63];
        out[o++] = ALPHABET[(v >> 12) & 63];
        out[o++] = i + 1 < n ? ALPHABET[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < n ? ALPHABET[v & 63] : '=';
    }
    out[o] = '\0';
    return o;
}

int decode_armor_line(const char* text, uint8_t* out, size_t& count) {
    return decode_armor_line(text, std::strlen(text), out, count);
}

// text must be NUL-terminated at len, because the padding comparisons read to the NUL. On -1,
// count covers the groups decoded before the bad one.
int decode_armor_line(const char* text, size_t len, uint8_t* out, size_t& count) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t pos = 0;
    count = 0;
    while (pos < len) {
        if (len - pos < 4) return -1;  // a group cut short
        const unsigned char* g = s + pos;
        int v0 = r64_value(g[0]);
        int v1 = r64_value(g[1]);
        if (v0 < 0 || v1 < 0) return -1;
        // '=' has no value in the table, so padding is tested before the lookup. Leftover bits
        // must be zero: "TQ==" passes, "TR==" fails.
        if (g[2] == '=') {
            // One byte: "xx==" or, through a quoted-printable gateway, "xx=3D=3D".
            if (v1 & 0x0F) return -1;
            const char* rest = text + pos + 2;
            if (std::strcmp(rest, "==") != 0 && std::strcmp(rest, "=3D=3D") != 0) return -1;
            out[count++] = uint8_t((v0 << 2) | (v1 >> 4));
            return 0;
        }
        int v2 = r64_value(g[2]);
        if (v2 < 0) return -1;
        if (g[3] == '=') {
            // Two bytes: "xxx=" or "xxx=3D".
            if (v2 & 0x03) return -1;
            const char* rest = text + pos + 3;
            if (std::strcmp(rest, "=") != 0 && std::strcmp(rest, "=3D") != 0) return -1;
            out[count++] = uint8_t((v0 << 2) | (v1 >> 4));
            out[count++] = uint8_t(((v1 & 0x0F) << 4) | (v2 >> 2));
            return 0;
        }
        int v3 = r64_value(g[3]);
        if (v3 < 0) return -1;
        out[count++] = uint8_t((v0 << 2) | (v1 >> 4));
        out[count++] = uint8_t(((v1 & 0x0F) << 4) | (v2 >> 2));
        out[count++] = uint8_t(((v2 & 0x03) << 6) | v3);
        pos += 4;
    }
    return 0;
}

}  // namespace zuk
