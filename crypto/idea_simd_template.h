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
// 65536). fixk = 1 - k is the product when a lane is 0; a zero subkey gives
// 1 - x for every lane.
template <typename O>
inline typename O::V simd_mul(typename O::V x, typename O::V k, typename O::V fixk, bool kzero) {
    using V = typename O::V;
    const V zero = O::zero();
    if (kzero) return O::sub(O::set1(1), x);
    V lo = O::mullo(x, k);
    V hi = O::mulhi(x, k);
    // lo - hi, plus 1 when hi > lo (the borrow), as lo - hi + 1 - [hi <= lo].
    V r = O::add(O::sub(lo, hi), O::set1(1));
    r = O::add(r, O::cmpeq(O::subs_u(hi, lo), zero));
    // A zero lane gave r = 0 above; its product is 1 - k.
    return O::or_(r, O::and_(O::cmpeq(x, zero), fixk));
}

// Encrypts n blocks, n a multiple of O::LANES.
template <typename O>
void simd_idea_blocks(const uint8_t* in, uint8_t* out, size_t n, const uint16_t* subkeys) {
    using V = typename O::V;
    V key[52], fix[52];  // expanded subkeys: key material, wiped below
    bool kz[52];
    for (int i = 0; i < 52; ++i) {
        key[i] = O::set1(subkeys[i]);
        fix[i] = O::set1(uint16_t(1 - subkeys[i]));
        kz[i] = subkeys[i] == 0;
    }
    for (size_t b = 0; b < n; b += O::LANES, in += 8 * O::LANES, out += 8 * O::LANES) {
        V x1, x2, x3, x4;
        O::load_transpose(in, x1, x2, x3, x4);
        for (int r = 0; r < 8; ++r) {
            const int j = 6 * r;
            V a = simd_mul<O>(x1, key[j], fix[j], kz[j]);
            V bb = O::add(x2, key[j + 1]);
            V c = O::add(x3, key[j + 2]);
            V d = simd_mul<O>(x4, key[j + 3], fix[j + 3], kz[j + 3]);
            V e = simd_mul<O>(O::xor_(a, c), key[j + 4], fix[j + 4], kz[j + 4]);
            V f = simd_mul<O>(O::add(O::xor_(bb, d), e), key[j + 5], fix[j + 5], kz[j + 5]);
            e = O::add(e, f);
            x1 = O::xor_(a, f);
            x2 = O::xor_(c, f);
            x3 = O::xor_(bb, e);
            x4 = O::xor_(d, e);
        }
        V y1 = simd_mul<O>(x1, key[48], fix[48], kz[48]);
        V y2 = O::add(x3, key[49]);
        V y3 = O::add(x2, key[50]);
        V y4 = simd_mul<O>(x4, key[51], fix[51], kz[51]);
        O::transpose_store(out, y1, y2, y3, y4);
    }
    for (int i = 0; i < 52; ++i) key[i] = fix[i] = O::zero();
    asm volatile("" : : "r"(key), "r"(fix) : "memory");
}

}  // namespace
