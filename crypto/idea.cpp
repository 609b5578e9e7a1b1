// The IDEA block cipher (encryption direction) and the dispatch of the
// multi-block variants.
#include "crypto/idea.h"

#include "crypto/cpu_features.h"

namespace zuk {

namespace {

// Multiplication modulo 65537, 0 standing for 65536, with no branch on
// either factor: both are secret (the data and the key). The subkey is
// widened to 17 bits (0 becomes 65536), so the product is 0 only when a is
// 0; then its low half is 0 too and takes the right value, 1 - k, under a
// mask of a == 0. lo - hi plus the borrow is the product modulo 65537. On
// the chain that CFB encryption waits for: a multiply, an or, a subtract
// and an add-with-carry (the widening and the mask run beside the multiply).
inline uint16_t mul(uint16_t a, uint16_t k) {
    const uint32_t wide_k = k | ((uint32_t(k) - 1) & 0x10000);
    const uint16_t a_zero = uint16_t((uint32_t(a) - 1) >> 16);  // 0xFFFF when a == 0, else 0
    const uint32_t p = a * wide_k;                               // at most 0xFFFF0000
    const uint16_t lo = uint16_t(uint16_t(p) | (a_zero & uint16_t(1 - k)));
    uint16_t r;
    const bool borrow = __builtin_sub_overflow(lo, uint16_t(p >> 16), &r);
    return uint16_t(r + borrow);
}

}  // namespace

void idea_key_schedule(const uint8_t key[IDEAKEYSIZE], uint16_t subkeys[IDEAKEYLEN]) {
    // The 128-bit key as two 64-bit halves, rotated left by 25 bits for
    // every further group of eight subkeys.
    uint64_t hi = 0, lo = 0;
    for (int i = 0; i < 8; ++i) hi = hi << 8 | key[i];
    for (int i = 8; i < 16; ++i) lo = lo << 8 | key[i];
    for (int k = 0; k < IDEAKEYLEN;) {
        for (int j = 0; j < 8 && k < IDEAKEYLEN; ++j, ++k)
            subkeys[k] = uint16_t(j < 4 ? hi >> (48 - 16 * j) : lo >> (48 - 16 * (j - 4)));
        uint64_t nhi = hi << 25 | lo >> 39, nlo = lo << 25 | hi >> 39;
        hi = nhi;
        lo = nlo;
    }
}

void idea_cipher_block(const uint8_t in[IDEABLOCKSIZE], uint8_t out[IDEABLOCKSIZE],
                       const uint16_t subkeys[IDEAKEYLEN]) {
    uint16_t x1 = uint16_t(in[0] << 8 | in[1]), x2 = uint16_t(in[2] << 8 | in[3]);
    uint16_t x3 = uint16_t(in[4] << 8 | in[5]), x4 = uint16_t(in[6] << 8 | in[7]);
    const uint16_t* k = subkeys;
    for (int r = 0; r < 8; ++r, k += 6) {
        uint16_t a = mul(x1, k[0]);
        uint16_t b = uint16_t(x2 + k[1]);
        uint16_t c = uint16_t(x3 + k[2]);
        uint16_t d = mul(x4, k[3]);
        uint16_t e = mul(uint16_t(a ^ c), k[4]);
        uint16_t f = mul(uint16_t(uint16_t(b ^ d) + e), k[5]);
        e = uint16_t(e + f);
        x1 = uint16_t(a ^ f);
        x2 = uint16_t(c ^ f);
        x3 = uint16_t(b ^ e);
        x4 = uint16_t(d ^ e);
    }
    uint16_t y1 = mul(x1, k[0]), y2 = uint16_t(x3 + k[1]);
    uint16_t y3 = uint16_t(x2 + k[2]), y4 = mul(x4, k[3]);
    out[0] = uint8_t(y1 >> 8); out[1] = uint8_t(y1);
    out[2] = uint8_t(y2 >> 8); out[3] = uint8_t(y2);
    out[4] = uint8_t(y3 >> 8); out[5] = uint8_t(y3);
    out[6] = uint8_t(y4 >> 8); out[7] = uint8_t(y4);
}

void idea_blocks_scalar(const uint8_t* in, uint8_t* out, size_t n, const uint16_t subkeys[IDEAKEYLEN]) {
    for (size_t i = 0; i < n; ++i) idea_cipher_block(in + 8 * i, out + 8 * i, subkeys);
}

bool idea_have_sse2() { return cpu_has_sse2(); }
bool idea_have_avx2() { return cpu_has_avx2(); }

void idea_cipher_blocks(const uint8_t* in, uint8_t* out, size_t n, const uint16_t subkeys[IDEAKEYLEN]) {
    static const bool avx2 = idea_have_avx2();
    static const bool sse2 = idea_have_sse2();
    if (avx2 && n >= 16) {
        size_t m = n & ~size_t(15);
        idea_blocks_avx2(in, out, m, subkeys);
        in += 8 * m;
        out += 8 * m;
        n -= m;
    }
    if (sse2 && n >= 8) {
        size_t m = n & ~size_t(7);
        idea_blocks_sse2(in, out, m, subkeys);
        in += 8 * m;
        out += 8 * m;
        n -= m;
    }
    idea_blocks_scalar(in, out, n, subkeys);
}

}  // namespace zuk
