// IDEA over many blocks at once, one 16-bit lane per block: the body shared
// by the SSE2 (8 blocks) and AVX2 (16 blocks) variants. Each variant's file
// supplies an Ops struct for its vector type and is built with its
// instruction set's flags; everything here has internal linkage, so no code
// compiled for one instruction set leaks into another file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace {

// Multiplication modulo 65537 of every lane by one subkey k (0 meaning
// 65536), with no branch on the data or the key. kzero is all ones when k
// is 0: then the product x * 65536 has the low half 0 and the high half x,
// which the mask adds in. lo - hi plus the borrow is the product; a zero
// lane gives 0 there, and its product is fixk = 1 - k.
template <typename O>
inline typename O::V simd_mul(typename O::V x, typename O::V k, typename O::V fixk, typename O::V kzero) {
    using V = typename O::V;
    V lo = O::mullo(x, k);
    V hi = O::add(O::mulhi(x, k), O::and_(x, kzero));
    V r = O::add(O::sub(lo, hi), O::borrow(hi, lo));
    return O::fill(r, O::cmpeq(x, O::zero()), fixk);
}

// The subkeys spread over whole vectors: key material, wiped by its owner.
template <typename O>
struct simd_schedule {
    typename O::V key[52], fix[52], kz[52];
};

// Enciphers G groups of O::LANES blocks side by side. Each group is one
// chain of dependent steps; running G of them at once lets the CPU overlap
// their latencies.
template <typename O, int G>
inline void simd_groups(const uint8_t* in, uint8_t* out, const simd_schedule<O>& s) {
    using V = typename O::V;
    constexpr size_t STRIDE = 8 * O::LANES;
    V x1[G], x2[G], x3[G], x4[G];
    for (int g = 0; g < G; ++g) O::load_transpose(in + g * STRIDE, x1[g], x2[g], x3[g], x4[g]);
    for (int j = 0; j < 48; j += 6) {
        for (int g = 0; g < G; ++g) {
            V a = simd_mul<O>(x1[g], s.key[j], s.fix[j], s.kz[j]);
            V bb = O::add(x2[g], s.key[j + 1]);
            V c = O::add(x3[g], s.key[j + 2]);
            V d = simd_mul<O>(x4[g], s.key[j + 3], s.fix[j + 3], s.kz[j + 3]);
            V e = simd_mul<O>(O::xor_(a, c), s.key[j + 4], s.fix[j + 4], s.kz[j + 4]);
            V f = simd_mul<O>(O::add(O::xor_(bb, d), e), s.key[j + 5], s.fix[j + 5], s.kz[j + 5]);
            e = O::add(e, f);
            x1[g] = O::xor_(a, f);
            x2[g] = O::xor_(c, f);
            x3[g] = O::xor_(bb, e);
            x4[g] = O::xor_(d, e);
        }
    }
    for (int g = 0; g < G; ++g) {
        V y1 = simd_mul<O>(x1[g], s.key[48], s.fix[48], s.kz[48]);
        V y2 = O::add(x3[g], s.key[49]);
        V y3 = O::add(x2[g], s.key[50]);
        V y4 = simd_mul<O>(x4[g], s.key[51], s.fix[51], s.kz[51]);
        O::transpose_store(out + g * STRIDE, y1, y2, y3, y4);
    }
}

// Encrypts n blocks, n a multiple of O::LANES: four groups at a time, then
// those left over one by one.
template <typename O>
void simd_idea_blocks(const uint8_t* in, uint8_t* out, size_t n, const uint16_t* subkeys) {
    simd_schedule<O> s;
    for (int i = 0; i < 52; ++i) {
        s.key[i] = O::set1(subkeys[i]);
        s.fix[i] = O::set1(uint16_t(1 - subkeys[i]));
        s.kz[i] = O::cmpeq(s.key[i], O::zero());
    }
    size_t b = 0;
    for (; b + 4 * O::LANES <= n; b += 4 * O::LANES) simd_groups<O, 4>(in + 8 * b, out + 8 * b, s);
    for (; b < n; b += O::LANES) simd_groups<O, 1>(in + 8 * b, out + 8 * b, s);
    for (int i = 0; i < 52; ++i) s.key[i] = s.fix[i] = s.kz[i] = O::zero();
    asm volatile("" : : "r"(&s) : "memory");
}

}  // namespace
