// IDEA on sixteen blocks at once with AVX2 (chosen at run time when cpuid reports it).
#include "crypto/idea.h"

#if defined(__x86_64__) || defined(__i386__)
// Built with -mavx2 (a per-file flag, see CMakeLists.txt); only reached
// after the run-time check, and everything here has internal linkage.
#include <immintrin.h>

#include "crypto/idea_simd_template.h"

namespace {

struct Avx2Ops {
    using V = __m256i;
    static constexpr size_t LANES = 16;
    static V zero() { return _mm256_setzero_si256(); }
    static V set1(uint16_t v) { return _mm256_set1_epi16(short(v)); }
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V mullo(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V subs_u(V a, V b) { return _mm256_subs_epu16(a, b); }
    static V cmpeq(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
    // 1 in the lanes where hi > lo, else 0.
    static V borrow(V hi, V lo) { return _mm256_min_epu16(subs_u(hi, lo), set1(1)); }
    // r with v in the lanes of mask (one blend).
    static V fill(V r, V mask, V v) { return _mm256_blendv_epi8(r, v, mask); }
    static V bswap16(V v) { return _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8)); }

    // Four vectors of four blocks each into four vectors of one word each.
    // The unpacks work within each 128-bit half, so the lanes hold the blocks
    // in a shuffled order; transpose_store undoes exactly that shuffle.
    static void load_transpose(const uint8_t* p, V& x1, V& x2, V& x3, V& x4) {
        V v0 = bswap16(_mm256_loadu_si256(reinterpret_cast<const V*>(p)));
        V v1 = bswap16(_mm256_loadu_si256(reinterpret_cast<const V*>(p + 32)));
        V v2 = bswap16(_mm256_loadu_si256(reinterpret_cast<const V*>(p + 64)));
        V v3 = bswap16(_mm256_loadu_si256(reinterpret_cast<const V*>(p + 96)));
        V t0 = _mm256_unpacklo_epi16(v0, v1), t1 = _mm256_unpackhi_epi16(v0, v1);
        V t2 = _mm256_unpacklo_epi16(v2, v3), t3 = _mm256_unpackhi_epi16(v2, v3);
        V u0 = _mm256_unpacklo_epi16(t0, t1), u1 = _mm256_unpackhi_epi16(t0, t1);
        V u2 = _mm256_unpacklo_epi16(t2, t3), u3 = _mm256_unpackhi_epi16(t2, t3);
        x1 = _mm256_unpacklo_epi64(u0, u2);
        x2 = _mm256_unpackhi_epi64(u0, u2);
        x3 = _mm256_unpacklo_epi64(u1, u3);
        x4 = _mm256_unpackhi_epi64(u1, u3);
    }

    static void transpose_store(uint8_t* p, V y1, V y2, V y3, V y4) {
        V u0 = _mm256_unpacklo_epi16(y1, y2), u1 = _mm256_unpackhi_epi16(y1, y2);
        V u2 = _mm256_unpacklo_epi16(y3, y4), u3 = _mm256_unpackhi_epi16(y3, y4);
        _mm256_storeu_si256(reinterpret_cast<V*>(p), bswap16(_mm256_unpacklo_epi32(u0, u2)));
        _mm256_storeu_si256(reinterpret_cast<V*>(p + 32), bswap16(_mm256_unpackhi_epi32(u0, u2)));
        _mm256_storeu_si256(reinterpret_cast<V*>(p + 64), bswap16(_mm256_unpacklo_epi32(u1, u3)));
        _mm256_storeu_si256(reinterpret_cast<V*>(p + 96), bswap16(_mm256_unpackhi_epi32(u1, u3)));
    }
};

}  // namespace

namespace zuk {

void idea_blocks_avx2(const uint8_t* in, uint8_t* out, size_t n, const uint16_t subkeys[52]) {
    simd_idea_blocks<Avx2Ops>(in, out, n, subkeys);
}

}  // namespace zuk

#else  // other CPUs: never chosen, kept callable

namespace zuk {
void idea_blocks_avx2(const uint8_t* in, uint8_t* out, size_t n, const uint16_t subkeys[52]) {
    idea_blocks_scalar(in, out, n, subkeys);
}
}  // namespace zuk

#endif
