// The portable SHA-1 compression: a 16-word rolling message schedule.
#include <cstring>
#include <string.h>

#include "crypto/sha1_compress.h"

namespace zuk::sha1_detail {

namespace {

// Folds 64-byte blocks into the five state words, one after another. Each block is loaded as 16
// big-endian words and run through 80 rounds on working copies of the state, which are then added
// back, so each block builds on the one before.
inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t load_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

void blocks_portable(uint32_t state[5], const uint8_t* p, size_t n) {
    uint32_t w[16];  // message words of possibly secret input: wiped below
    for (; n > 0; --n, p += 64) {
        for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
// Modulo 16, the offsets 13, 8, 2 and 0 reach the words 3, 8, 14 and 16 rounds back. For t = 16
// that reads slots 13, 8, 2 and 0 and overwrites slot 0, which no later round needs in its old
// form.
#define SHA1_W(t) (w[(t) & 15] = rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// x may be SHA1_W, which changes the schedule, so it must be expanded exactly once.
#define SHA1_R(t, f, k, x)                                  \
    do {                                                    \
        uint32_t tmp = rotl(a, 5) + (f) + e + (k) + (x);    \
        e = d;                                              \
        d = c;                                              \
        c = rotl(b, 30);                                    \
        b = a;                                              \
        a = tmp;                                            \
    } while (0)
        for (int t = 0; t < 16; ++t) SHA1_R(t, (d ^ (b & (c ^ d))), 0x5a827999, w[t]);
        for (int t = 16; t < 20; ++t) SHA1_R(t, (d ^ (b & (c ^ d))), 0x5a827999, SHA1_W(t));
        for (int t = 20; t < 40; ++t) SHA1_R(t, (b ^ c ^ d), 0x6ed9eba1, SHA1_W(t));
        for (int t = 40; t < 60; ++t) SHA1_R(t, ((b & c) | (d & (b | c))), 0x8f1bbcdc, SHA1_W(t));
        for (int t = 60; t < 80; ++t) SHA1_R(t, (b ^ c ^ d), 0xca62c1d6, SHA1_W(t));
#undef SHA1_R
#undef SHA1_W
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    // Unlike a plain memset before return, explicit_bzero is not optimized away.
    explicit_bzero(w, sizeof w);
}

}  // namespace zuk::sha1_detail
