// MD5 as RFC 1321 defines it. The compression is written out step by step:
// it is also the work-horse of the random pool stirring.
#include "crypto/md5.h"

#include <cstring>
#include <string.h>

namespace zuk {

namespace {

inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // this system runs on little-endian machines only
}

inline void store_le32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// F is written as ((c ^ d) & b) ^ d and G (below) as the sum of two masked
// terms, both equal to the RFC forms and shorter on the critical path.
#define MD5_F(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

// The message word and constant are added first: they do not wait for the
// previous step, so only f, the rotation and one addition are on the chain.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
    (a) += (x) + (t);                    \
    (a) += f((b), (c), (d));             \
    (a) = rotl((a), (s)) + (b)

// G's two terms are added separately: c & ~d is ready before b is.
#define MD5_STEP_G(a, b, c, d, x, t, s)      \
    (a) += (x) + (t) + ((c) & ~(d));         \
    (a) += (b) & (d);                        \
    (a) = rotl((a), (s)) + (b)

// One compression over sixteen words; the words are fetched through X(i).
template <typename Fetch>
inline void md5_compress(uint32_t st[4], Fetch X) {
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];

    MD5_STEP(MD5_F, a, b, c, d, X(0), 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, X(1), 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, X(2), 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, X(3), 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, X(4), 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, X(5), 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, X(6), 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, X(7), 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, X(8), 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, X(9), 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, X(10), 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, X(11), 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, X(12), 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, X(13), 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, X(14), 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, X(15), 0x49b40821, 22);

    MD5_STEP_G(a, b, c, d, X(1), 0xf61e2562, 5);
    MD5_STEP_G(d, a, b, c, X(6), 0xc040b340, 9);
    MD5_STEP_G(c, d, a, b, X(11), 0x265e5a51, 14);
    MD5_STEP_G(b, c, d, a, X(0), 0xe9b6c7aa, 20);
    MD5_STEP_G(a, b, c, d, X(5), 0xd62f105d, 5);
    MD5_STEP_G(d, a, b, c, X(10), 0x02441453, 9);
    MD5_STEP_G(c, d, a, b, X(15), 0xd8a1e681, 14);
    MD5_STEP_G(b, c, d, a, X(4), 0xe7d3fbc8, 20);
    MD5_STEP_G(a, b, c, d, X(9), 0x21e1cde6, 5);
    MD5_STEP_G(d, a, b, c, X(14), 0xc33707d6, 9);
    MD5_STEP_G(c, d, a, b, X(3), 0xf4d50d87, 14);
    MD5_STEP_G(b, c, d, a, X(8), 0x455a14ed, 20);
    MD5_STEP_G(a, b, c, d, X(13), 0xa9e3e905, 5);
    MD5_STEP_G(d, a, b, c, X(2), 0xfcefa3f8, 9);
    MD5_STEP_G(c, d, a, b, X(7), 0x676f02d9, 14);
    MD5_STEP_G(b, c, d, a, X(12), 0x8d2a4c8a, 20);

    MD5_STEP(MD5_H, a, b, c, d, X(5), 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, X(8), 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, X(11), 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, X(14), 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, X(1), 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, X(4), 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, X(7), 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, X(10), 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, X(13), 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, X(0), 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, X(3), 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, X(6), 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, X(9), 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, X(12), 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, X(15), 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, X(2), 0xc4ac5665, 23);

    MD5_STEP(MD5_I, a, b, c, d, X(0), 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, X(7), 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, X(14), 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, X(5), 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, X(12), 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, X(3), 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, X(10), 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, X(1), 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, X(8), 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, X(15), 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, X(6), 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, X(13), 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, X(4), 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, X(11), 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, X(2), 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, X(9), 0xeb86d391, 21);

    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

// Compresses n consecutive 64-byte blocks straight from the input.
void md5_blocks(uint32_t st[4], const uint8_t* p, size_t n) {
    for (; n > 0; --n, p += 64)
        md5_compress(st, [p](int i) { return load_le32(p + 4 * i); });
}

}  // namespace

void md5_transform(uint32_t state[4], const uint32_t in[16]) {
    md5_compress(state, [in](int i) { return in[i]; });
}

void md5_init(md5_context* ctx) {
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->bits[0] = ctx->bits[1] = 0;
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void md5_update(md5_context* ctx, const uint8_t* p, size_t n) {
    uint32_t have = (ctx->bits[0] >> 3) & 63;
    uint64_t bits = (uint64_t(ctx->bits[1]) << 32 | ctx->bits[0]) + (uint64_t(n) << 3);
    ctx->bits[0] = uint32_t(bits);
    ctx->bits[1] = uint32_t(bits >> 32);

    if (have) {
        size_t room = 64 - have;
        if (n < room) {
            std::memcpy(ctx->block + have, p, n);
            return;
        }
        std::memcpy(ctx->block + have, p, room);
        md5_blocks(ctx->state, ctx->block, 1);
        p += room;
        n -= room;
    }
    md5_blocks(ctx->state, p, n / 64);
    p += n & ~size_t(63);
    n &= 63;
    if (n) std::memcpy(ctx->block, p, n);
}

void md5_final(uint8_t digest[MD5_DIGEST_SIZE], md5_context* ctx) {
    uint32_t have = (ctx->bits[0] >> 3) & 63;
    ctx->block[have++] = 0x80;
    if (have > 56) {
        std::memset(ctx->block + have, 0, 64 - have);
        md5_blocks(ctx->state, ctx->block, 1);
        have = 0;
    }
    std::memset(ctx->block + have, 0, 56 - have);
    store_le32(ctx->block + 56, ctx->bits[0]);
    store_le32(ctx->block + 60, ctx->bits[1]);
    md5_blocks(ctx->state, ctx->block, 1);
    for (int i = 0; i < 4; ++i) store_le32(digest + 4 * i, ctx->state[i]);
    // The context may describe secret input: wipe it.
    explicit_bzero(ctx, sizeof *ctx);
}

}  // namespace zuk
