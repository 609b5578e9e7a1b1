// SHA-1 compression with the x86 SHA extensions (sha1rnds4 and the message
// schedule helpers), four rounds an instruction.
#include "crypto/sha1_compress.h"

#include "crypto/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace zuk::sha1_detail {

bool shani_available() { return cpu_has_sha_ni(); }

// Group G (rounds 4G..4G+3): builds message quad G from the four before it
// (from G = 4 on), folds it into the E value carried from the previous
// group and runs four rounds with the function of rounds 20*(G/5).
#define SHA1_GROUP(G)                                                                       \
    do {                                                                                    \
        if ((G) >= 4)                                                                       \
            m[(G) & 3] = _mm_sha1msg2_epu32(                                                \
                _mm_xor_si128(_mm_sha1msg1_epu32(m[(G) & 3], m[((G) + 1) & 3]),             \
                              m[((G) + 2) & 3]),                                            \
                m[((G) + 3) & 3]);                                                          \
        __m128i e_in = (G) == 0 ? _mm_add_epi32(e, m[0]) : _mm_sha1nexte_epu32(prev, m[(G) & 3]); \
        prev = abcd;                                                                        \
        abcd = _mm_sha1rnds4_epu32(abcd, e_in, (G) / 5);                                    \
    } while (0)

__attribute__((target("sha,sse4.1,ssse3"))) void blocks_shani(uint32_t state[5], const uint8_t* p,
                                                              size_t n) {
    const __m128i bswap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
    __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; n > 0; --n, p += 64) {
        const __m128i abcd_save = abcd, e_save = e;
        __m128i m[4], prev = abcd;
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), bswap);
        SHA1_GROUP(0);  SHA1_GROUP(1);  SHA1_GROUP(2);  SHA1_GROUP(3);  SHA1_GROUP(4);
        SHA1_GROUP(5);  SHA1_GROUP(6);  SHA1_GROUP(7);  SHA1_GROUP(8);  SHA1_GROUP(9);
        SHA1_GROUP(10); SHA1_GROUP(11); SHA1_GROUP(12); SHA1_GROUP(13); SHA1_GROUP(14);
        SHA1_GROUP(15); SHA1_GROUP(16); SHA1_GROUP(17); SHA1_GROUP(18); SHA1_GROUP(19);
        e = _mm_sha1nexte_epu32(prev, e_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
    state[4] = uint32_t(_mm_extract_epi32(e, 3));
}

}  // namespace zuk::sha1_detail

#else  // other CPUs: the portable compression only

namespace zuk::sha1_detail {
bool shani_available() { return false; }
void blocks_shani(uint32_t state[5], const uint8_t* p, size_t n) { blocks_portable(state, p, n); }
}  // namespace zuk::sha1_detail

#endif
