// IDEA on eight blocks at once with SSE2 (every x86-64 CPU has it).
#include "crypto/idea.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "crypto/idea_simd_template.h"

namespace {

struct Sse2Ops {
    using V = __m128i;
    static constexpr size_t LANES = 8;
    static V zero() { return _mm_setzero_si128(); }
    static V set1(uint16_t v) { return _mm_set1_epi16(short(v)); }
    static V add(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static V xor_(V a, V b) { return _mm_xor_si128(a, b); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    static V or_(V a, V b) { return _mm_or_si128(a, b); }
    static V mullo(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm_mulhi_epu16(a, b); }
    static V subs_u(V a, V b) { return _mm_subs_epu16(a, b); }
    static V cmpeq(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    // 1 in the lanes where hi > lo, else 0 (no unsigned compare in SSE2).
    static V borrow(V hi, V lo) { return add(set1(1), cmpeq(subs_u(hi, lo), zero())); }
    // r with v in the lanes of mask, where r is 0.
    static V fill(V r, V mask, V v) { return or_(r, and_(mask, v)); }
    static V bswap16(V v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

    // Four vectors of two blocks each into four vectors of one word each.
    static void load_transpose(const uint8_t* p, V& x1, V& x2, V& x3, V& x4) {
        V v0 = bswap16(_mm_loadu_si128(reinterpret_cast<const V*>(p)));
        V v1 = bswap16(_mm_loadu_si128(reinterpret_cast<const V*>(p + 16)));
        V v2 = bswap16(_mm_loadu_si128(reinterpret_cast<const V*>(p + 32)));
        V v3 = bswap16(_mm_loadu_si128(reinterpret_cast<const V*>(p + 48)));
        V t0 = _mm_unpacklo_epi16(v0, v1), t1 = _mm_unpackhi_epi16(v0, v1);
        V t2 = _mm_unpacklo_epi16(v2, v3), t3 = _mm_unpackhi_epi16(v2, v3);
        V u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
        V u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
        x1 = _mm_unpacklo_epi64(u0, u2);
        x2 = _mm_unpackhi_epi64(u0, u2);
        x3 = _mm_unpacklo_epi64(u1, u3);
        x4 = _mm_unpackhi_epi64(u1, u3);
    }

    static void transpose_store(uint8_t* p, V y1, V y2, V y3, V y4) {
        V u0 = _mm_unpacklo_epi16(y1, y2), u1 = _mm_unpackhi_epi16(y1, y2);
        V u2 = _mm_unpacklo_epi16(y3, y4), u3 = _mm_unpackhi_epi16(y3, y4);
        _mm_storeu_si128(reinterpret_cast<V*>(p), bswap16(_mm_unpacklo_epi32(u0, u2)));
        _mm_storeu_si128(reinterpret_cast<V*>(p + 16), bswap16(_mm_unpackhi_epi32(u0, u2)));
        _mm_storeu_si128(reinterpret_cast<V*>(p + 32), bswap16(_mm_unpacklo_epi32(u1, u3)));
        _mm_storeu_si128(reinterpret_cast<V*>(p + 48), bswap16(_mm_unpackhi_epi32(u1, u3)));
    }
};

}  // namespace

namespace zuk {

void idea_blocks_sse2(const uint8_t* in, uint8_t* out, size_t n, const uint16_t subkeys[52]) {
    simd_idea_blocks<Sse2Ops>(in, out, n, subkeys);
}

}  // namespace zuk

#else  // other CPUs: never chosen, kept callable

namespace zuk {
void idea_blocks_sse2(const uint8_t* in, uint8_t* out, size_t n, const uint16_t subkeys[52]) {
    idea_blocks_scalar(in, out, n, subkeys);
}
}  // namespace zuk

#endif
