// The multiply-accumulate row kernels under the limb arithmetic, and the
// schoolbook products written once over them. Internal to crypto/: included
// by the limb and Montgomery modules so that the rows inline into the loops.
#pragma once

#include "crypto/ct.h"
#include "crypto/mp_limbs.h"

#include <immintrin.h>  // _addcarry_u64, _subborrow_u64: carry chains both compilers know

namespace zuk::mpl {

// Whether the mulx/adx kernels are in use (chosen once, see addmul_kernel).
bool adx_in_use();

// r = a - m when hi (the bit above a's n limbs, 0 or 1) is set or a >= m,
// else a (r may alias a), without a branch. The difference not taken stays
// in this frame: the secret operations wipe the stack under them at the end.
inline __attribute__((always_inline)) void sub_if_ge(limb* r, const limb* a, limb hi, const limb* m, int n) {
    limb t[MAXL];
    unsigned char borrow = 0;
    for (int i = 0; i < n; ++i) {
        unsigned long long d;
        borrow = _subborrow_u64(borrow, a[i], m[i], &d);
        t[i] = d;
    }
    const uint64_t take = ct_mask(hi | (borrow ^ 1u));
    for (int i = 0; i < n; ++i) r[i] = ct_select(take, t[i], a[i]);
}

namespace rows {

inline limb addmul_1_portable(limb* r, const limb* a, int n, limb b) {
    limb c = 0;
    for (int i = 0; i < n; ++i) {
        u128 p = static_cast<u128>(a[i]) * b + r[i] + c;
        r[i] = static_cast<limb>(p);
        c = static_cast<limb>(p >> 64);
    }
    return c;
}

#if defined(__x86_64__)
// mulx with two independent carry chains (adcx on CF for the old limbs,
// adox on OF for the high halves). Needs BMI2 and ADX. The n mod 4 limbs
// at the head are straight-line code, then four limbs a round.
#define ZUK_MA(off, hin, hout)                  \
    "mulx " off "(%[a]), %[t0], %[" hout "]\n\t" \
    "adcx " off "(%[r]), %[t0]\n\t"              \
    "adox %[" hin "], %[t0]\n\t"                 \
    "mov %[t0], " off "(%[r])\n\t"
#define ZUK_HEAD1 ZUK_MA("0", "hi", "t1") "mov %[t1], %[hi]\n\t" "lea 8(%[a]), %[a]\n\t" "lea 8(%[r]), %[r]\n\t"
#define ZUK_HEAD2 ZUK_MA("0", "hi", "t1") ZUK_MA("8", "t1", "hi") "lea 16(%[a]), %[a]\n\t" "lea 16(%[r]), %[r]\n\t"
#define ZUK_HEAD3                                                                \
    ZUK_MA("0", "hi", "t1") ZUK_MA("8", "t1", "hi") ZUK_MA("16", "hi", "t1")     \
    "mov %[t1], %[hi]\n\t" "lea 24(%[a]), %[a]\n\t" "lea 24(%[r]), %[r]\n\t"
#define ZUK_GROUPS                                                                \
    "jrcxz 2f\n\t"                                                              \
    "1:\n\t"                                                                    \
    ZUK_MA("0", "hi", "t1") ZUK_MA("8", "t1", "hi") ZUK_MA("16", "hi", "t1")      \
    ZUK_MA("24", "t1", "hi")                                                      \
    "lea 32(%[a]), %[a]\n\t"                                                    \
    "lea 32(%[r]), %[r]\n\t"                                                    \
    "lea -1(%%rcx), %%rcx\n\t"                                                  \
    "jrcxz 2f\n\t"                                                              \
    "jmp 1b\n\t"                                                                \
    "2:\n\t"                                                                    \
    "mov $0, %[t0]\n\t" /* mov leaves the flags alone */                        \
    "adcx %[t0], %[hi]\n\t"                                                     \
    "adox %[t0], %[hi]\n\t"
#define ZUK_ROW(head)                                                                        \
    __asm__ volatile("xor %[t0], %[t0]\n\t" head ZUK_GROUPS                                \
                     : [hi] "+&r"(hi), [t0] "=&r"(t0), [t1] "=&r"(t1), [a] "+&r"(a), [r] "+&r"(r), \
                       "+c"(groups)                                                          \
                     : "d"(b)                                                                \
                     : "cc", "memory")

inline __attribute__((always_inline)) limb addmul_1_adx(limb* r, const limb* a, int n, limb b) {
    limb hi = 0, t0, t1;
    unsigned long groups = static_cast<unsigned>(n) >> 2;
    switch (n & 3) {
        case 0: ZUK_ROW(""); break;
        case 1: ZUK_ROW(ZUK_HEAD1); break;
        case 2: ZUK_ROW(ZUK_HEAD2); break;
        default: ZUK_ROW(ZUK_HEAD3); break;
    }
    return hi;
}
#undef ZUK_ROW
#undef ZUK_GROUPS
#undef ZUK_HEAD3
#undef ZUK_HEAD2
#undef ZUK_HEAD1
#undef ZUK_MA
#endif

// The products are written once over the row kernel and instantiated for
// each kernel, so that the row is inlined into them.
template <bool ADX>
inline __attribute__((always_inline)) limb row(limb* r, const limb* a, int n, limb b) {
#if defined(__x86_64__)
    if constexpr (ADX) return addmul_1_adx(r, a, n, b);
#endif
    return addmul_1_portable(r, a, n, b);
}

template <bool ADX>
void mul_t(limb* r, const limb* a, int an, const limb* b, int bn) {
    for (int i = 0; i < an; ++i) r[i] = 0;
    for (int j = 0; j < bn; ++j) r[an + j] = row<ADX>(r + j, a, an, b[j]);
}

template <bool ADX>
void sqr_t(limb* r, const limb* a, int n) {
    if (n == 1) {
        u128 p = static_cast<u128>(a[0]) * a[0];
        r[0] = static_cast<limb>(p);
        r[1] = static_cast<limb>(p >> 64);
        return;
    }
    // Cross products a[i] * a[j] for i < j, then doubled, then the squares.
    for (int i = 0; i < n; ++i) r[i] = 0;
    r[n] = row<ADX>(r + 1, a + 1, n - 1, a[0]);
    for (int i = 1; i < n - 1; ++i) r[n + i] = row<ADX>(r + 2 * i + 1, a + i + 1, n - 1 - i, a[i]);
    r[2 * n - 1] = 0;
    limb top = 0;
    for (int i = 0; i < 2 * n; ++i) {
        limb v = r[i];
        r[i] = (v << 1) | top;
        top = v >> 63;
    }
    unsigned char c = 0;
    for (int i = 0; i < n; ++i) {
        u128 p = static_cast<u128>(a[i]) * a[i];
        unsigned long long t;
        c = _addcarry_u64(c, r[2 * i], static_cast<limb>(p), &t);
        r[2 * i] = t;
        c = _addcarry_u64(c, r[2 * i + 1], static_cast<limb>(p >> 64), &t);
        r[2 * i + 1] = t;
    }
}
}  // namespace rows
}  // namespace zuk::mpl
