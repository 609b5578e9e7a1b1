// Montgomery multiplication on limbs. Odd moduli of 8 and 16 limbs use the
// column (product-scanning) forms; other sizes a schoolbook product followed
// by a word-by-word reduction. The final subtraction is masked, so that the
// products serve secret operands and moduli (crypto/mp_secret.cpp).
#include <cstring>

#include "crypto/mp_limbs.h"
#include "crypto/mp_rows.h"

namespace zuk::mpl {

using rows::mul_t;
using rows::sqr_t;
using rows::row;

namespace {

// t[0..2n) holds a product below m * R; r = t / R mod m. Each step stores
// its carry in the limb it cleared, and the carries are added at the end.
template <bool ADX>
void redc_t(limb* r, limb* t, const mont_ctx* c) {
    const int n = c->n;
    const limb* m = c->m;
    for (int i = 0; i < n; ++i) {
        limb u = t[i] * c->minv;
        t[i] = row<ADX>(t + i, m, n, u);
    }
    limb carry = add_n(r, t + n, t, n);
    sub_if_ge(r, r, carry, m, n);
}

// The double-length products of the row forms hold secret intermediates;
// they live here rather than on the stack so that one wipe at the end of an
// exponentiation (or of a lone product) clears them. One set a thread: the
// public operations of signature checks run on several at once.
thread_local limb g_product[MAXW];

template <bool ADX>
void mont_mul_t(limb* r, const limb* a, const limb* b, const mont_ctx* c) {
    mul_t<ADX>(g_product, a, c->n, b, c->n);
    redc_t<ADX>(r, g_product, c);
}

template <bool ADX>
void mont_sqr_t(limb* r, const limb* a, const mont_ctx* c) {
    sqr_t<ADX>(g_product, a, c->n);
    redc_t<ADX>(r, g_product, c);
}

#if defined(__x86_64__)
// Product-scanning (column by column) Montgomery multiplication and squaring
// for the common sizes (8 and 16 limbs: 512- and 1024-bit moduli, the primes
// of 1024- and 2048-bit keys). The three-limb column sum stays in registers
// and the reduction runs interleaved, column by column, so nothing goes
// through memory but the operands and the quotient digits u. Needs BMI2.
inline __attribute__((always_inline)) void muladd3(limb& c0, limb& c1, limb& c2, limb x, limb y) {
    limb lo, hi;
    __asm__("mulx %[y], %[lo], %[hi]\n\t"
            "add %[lo], %[c0]\n\t"
            "adc %[hi], %[c1]\n\t"
            "adc $0, %[c2]\n\t"
            : [c0] "+r"(c0), [c1] "+r"(c1), [c2] "+r"(c2), [lo] "=&r"(lo), [hi] "=&r"(hi)
            : [y] "rm"(y), "d"(x)
            : "cc");
}

inline __attribute__((always_inline)) void add3(limb& c0, limb& c1, limb& c2, limb d0, limb d1, limb d2) {
    __asm__("add %[d0], %[c0]\n\t"
            "adc %[d1], %[c1]\n\t"
            "adc %[d2], %[c2]\n\t"
            : [c0] "+r"(c0), [c1] "+r"(c1), [c2] "+r"(c2)
            : [d0] "r"(d0), [d1] "r"(d1), [d2] "r"(d2)
            : "cc");
}

// Column i of the reduction: adds u[j] * m[i - j] for the j that exist, and
// for i < N makes u[i] so that the column's low limb becomes zero.
template <int N>
inline __attribute__((always_inline)) void reduce_column(int i, limb& c0, limb& c1, limb& c2, limb* u,
                                                         const limb* m, limb minv) {
    if (i < N) {
#pragma GCC unroll 64
        for (int j = 0; j < i; ++j) muladd3(c0, c1, c2, u[j], m[i - j]);
        u[i] = c0 * minv;
        muladd3(c0, c1, c2, u[i], m[0]);
    } else {
#pragma GCC unroll 64
        for (int j = i - N + 1; j < N; ++j) muladd3(c0, c1, c2, u[j], m[i - j]);
    }
}

template <int N>
inline void finish_columns(limb* r, limb* t, limb c0, limb c1, const limb* m) {
    t[N - 1] = c0;
    sub_if_ge(r, t, c1, m, N);
}

// r = a * b / R mod m; with SQUARE, b is a and each cross product a[j] a[i-j]
// is formed once and counted twice.
template <int N, bool SQUARE>
void mont_cols(limb* r, const limb* a, const limb* b, const mont_ctx* c) {
    const limb* m = c->m;
    const limb minv = c->minv;
    limb u[N], t[N];
    limb c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 64
    for (int i = 0; i < 2 * N - 1; ++i) {
        const int lo = i < N ? 0 : i - N + 1, hi = i < N ? i : N - 1;
        if constexpr (SQUARE) {
            limb d0 = 0, d1 = 0, d2 = 0;
#pragma GCC unroll 64
            for (int j = lo; j < i - j; ++j) muladd3(d0, d1, d2, a[j], a[i - j]);
            add3(c0, c1, c2, d0, d1, d2);
            add3(c0, c1, c2, d0, d1, d2);
            if ((i & 1) == 0) muladd3(c0, c1, c2, a[i / 2], a[i / 2]);
        } else {
#pragma GCC unroll 64
            for (int j = lo; j <= hi; ++j) muladd3(c0, c1, c2, a[j], b[i - j]);
        }
        reduce_column<N>(i, c0, c1, c2, u, m, minv);
        if (i >= N) t[i - N] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    finish_columns<N>(r, t, c0, c1, m);
    wipe(u, sizeof u);
    wipe(t, sizeof t);
}
#endif

}  // namespace

void mont_init(mont_ctx* c, const limb* m, int n) {
    c->n = n;
    for (int i = 0; i < n; ++i) c->m[i] = m[i];
    // Newton's iteration for m^-1 mod 2^64, doubling the good bits each step.
    limb inv = m[0];   // correct to 3 bits for odd m
    for (int i = 0; i < 5; ++i) inv *= 2 - m[0] * inv;
    c->minv = ~inv + 1;
    // R^2 mod m: divide 2^(128 n).
    limb t[MAXW + 1];
    for (int i = 0; i < 2 * n; ++i) t[i] = 0;
    t[2 * n] = 1;
    divrem(nullptr, c->r2, t, 2 * n + 1, m, n);
    wipe(t, sizeof t);
}

void mont_mul(limb* r, const limb* a, const limb* b, const mont_ctx* c) {
#if defined(__x86_64__)
    if (adx_in_use()) {
        if (c->n == 8) return mont_cols<8, false>(r, a, b, c);
        if (c->n == 16) return mont_cols<16, false>(r, a, b, c);
        return mont_mul_t<true>(r, a, b, c);
    }
#endif
    mont_mul_t<false>(r, a, b, c);
}

void mont_sqr(limb* r, const limb* a, const mont_ctx* c) {
#if defined(__x86_64__)
    if (adx_in_use()) {
        if (c->n == 8) return mont_cols<8, true>(r, a, a, c);
        if (c->n == 16) return mont_cols<16, true>(r, a, a, c);
        return mont_sqr_t<true>(r, a, c);
    }
#endif
    mont_sqr_t<false>(r, a, c);
}

void to_mont(limb* r, const limb* a, const mont_ctx* c) { mont_mul(r, a, c->r2, c); }

void mont_wipe_scratch() { wipe(g_product, sizeof g_product); }

void mont_reduce(limb* r, limb* t, const mont_ctx* c) {
    if (adx_in_use()) redc_t<true>(r, t, c);
    else redc_t<false>(r, t, c);
}

void from_mont(limb* r, const limb* a, const mont_ctx* c) {
    limb t[MAXW];
    const int n = c->n;
    for (int i = 0; i < n; ++i) t[i] = a[i];
    for (int i = n; i < 2 * n; ++i) t[i] = 0;
    mont_reduce(r, t, c);
    wipe(t, sizeof t);
}

}  // namespace zuk::mpl
