// 64-bit limb arithmetic under the registers: schoolbook multiplication and
// squaring with 128-bit products, normalised long division with a two-limb
// quotient estimate, and Montgomery multiplication (product, then one
// word-by-word reduction pass).
#include "crypto/mp_limbs.h"

#include <cstring>

namespace zuk::mpl {

void wipe(void* p, size_t n) {
    std::memset(p, 0, n);
    // The barrier makes the stores observable, so they are not dropped as
    // dead stores to memory that is about to go out of scope.
    __asm__ volatile("" : : "r"(p) : "memory");
}

int load(limb* d, const mp_unit* s, int units) {
    int nl = (units + 1) / 2;
    for (int i = 0; i < nl; ++i) d[i] = 0;
    for (int i = 0; i < units; ++i) d[i >> 1] |= static_cast<limb>(s[i]) << (32 * (i & 1));
    return norm(d, nl);
}

void store(mp_unit* d, int units, const limb* s, int n) {
    for (int i = 0; i < units; ++i) {
        int li = i >> 1;
        d[i] = li < n ? static_cast<mp_unit>(s[li] >> (32 * (i & 1))) : 0;
    }
}

int cmp(const limb* a, int an, const limb* b, int bn) {
    an = norm(a, an);
    bn = norm(b, bn);
    if (an != bn) return an < bn ? -1 : 1;
    for (int i = an - 1; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

int bit_length(const limb* a, int n) {
    n = norm(a, n);
    if (n == 0) return 0;
    return 64 * (n - 1) + (64 - __builtin_clzll(a[n - 1]));
}

limb add_n(limb* r, const limb* a, const limb* b, int n) {
    unsigned char c = 0;
    for (int i = 0; i < n; ++i) {
        unsigned long long t;
        c = __builtin_ia32_addcarryx_u64(c, a[i], b[i], &t);
        r[i] = t;
    }
    return c;
}

limb sub_n(limb* r, const limb* a, const limb* b, int n) {
    unsigned char c = 0;
    for (int i = 0; i < n; ++i) {
        unsigned long long t;
        c = __builtin_ia32_sbb_u64(c, a[i], b[i], &t);
        r[i] = t;
    }
    return c;
}

namespace {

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

bool cpu_has_adx() { return __builtin_cpu_supports("adx") && __builtin_cpu_supports("bmi2"); }
int g_kernel = -1;   // -1 not chosen yet, 0 portable, 1 mulx/adx
#endif

}  // namespace

int addmul_kernel(int choice) {
#if defined(__x86_64__)
    if (choice == 0) g_kernel = 0;
    else if (choice == 1) g_kernel = cpu_has_adx() ? 1 : 0;
    else if (choice < 0) g_kernel = cpu_has_adx() ? 1 : 0;
    return g_kernel;
#else
    return 0;
#endif
}

limb addmul_1(limb* r, const limb* a, int n, limb b) {
#if defined(__x86_64__)
    if (__builtin_expect(g_kernel < 0, 0)) addmul_kernel(-1);
    if (g_kernel == 1) return addmul_1_adx(r, a, n, b);
#endif
    return addmul_1_portable(r, a, n, b);
}

limb mul_1(limb* r, const limb* a, int n, limb b) {
    limb c = 0;
    for (int i = 0; i < n; ++i) {
        u128 p = static_cast<u128>(a[i]) * b + c;
        r[i] = static_cast<limb>(p);
        c = static_cast<limb>(p >> 64);
    }
    return c;
}

namespace {

// The products and the reduction are written once over the row kernel and
// instantiated for each kernel, so that the row is inlined into them.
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
        c = __builtin_ia32_addcarryx_u64(c, r[2 * i], static_cast<limb>(p), &t);
        r[2 * i] = t;
        c = __builtin_ia32_addcarryx_u64(c, r[2 * i + 1], static_cast<limb>(p >> 64), &t);
        r[2 * i + 1] = t;
    }
}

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
    if (carry || cmp(r, n, m, n) >= 0) sub_n(r, r, m, n);
}

template <bool ADX>
void mont_mul_t(limb* r, const limb* a, const limb* b, const mont_ctx* c) {
    limb t[MAXW];
    mul_t<ADX>(t, a, c->n, b, c->n);
    redc_t<ADX>(r, t, c);
}

template <bool ADX>
void mont_sqr_t(limb* r, const limb* a, const mont_ctx* c) {
    limb t[MAXW];
    sqr_t<ADX>(t, a, c->n);
    redc_t<ADX>(r, t, c);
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
    if (c1 || cmp(t, N, m, N) >= 0) sub_n(r, t, m, N);
    else
        for (int i = 0; i < N; ++i) r[i] = t[i];
}

template <int N>
void mont_mul_cols(limb* r, const limb* a, const limb* b, const mont_ctx* c) {
    const limb* m = c->m;
    const limb minv = c->minv;
    limb u[N], t[N];
    limb c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 64
    for (int i = 0; i < 2 * N - 1; ++i) {
        const int lo = i < N ? 0 : i - N + 1, hi = i < N ? i : N - 1;
#pragma GCC unroll 64
        for (int j = lo; j <= hi; ++j) muladd3(c0, c1, c2, a[j], b[i - j]);
        reduce_column<N>(i, c0, c1, c2, u, m, minv);
        if (i >= N) t[i - N] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    finish_columns<N>(r, t, c0, c1, m);
    wipe(u, sizeof u);
}

template <int N>
void mont_sqr_cols(limb* r, const limb* a, const mont_ctx* c) {
    const limb* m = c->m;
    const limb minv = c->minv;
    limb u[N], t[N];
    limb c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 64
    for (int i = 0; i < 2 * N - 1; ++i) {
        const int lo = i < N ? 0 : i - N + 1;
        // Cross products a[j] a[i-j] with j < i - j, counted twice.
        limb d0 = 0, d1 = 0, d2 = 0;
#pragma GCC unroll 64
        for (int j = lo; j < i - j; ++j) muladd3(d0, d1, d2, a[j], a[i - j]);
        add3(c0, c1, c2, d0, d1, d2);
        add3(c0, c1, c2, d0, d1, d2);
        if ((i & 1) == 0) muladd3(c0, c1, c2, a[i / 2], a[i / 2]);
        reduce_column<N>(i, c0, c1, c2, u, m, minv);
        if (i >= N) t[i - N] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    finish_columns<N>(r, t, c0, c1, m);
    wipe(u, sizeof u);
}
#endif

inline bool use_adx() {
#if defined(__x86_64__)
    if (__builtin_expect(g_kernel < 0, 0)) addmul_kernel(-1);
    return g_kernel == 1;
#else
    return false;
#endif
}

}  // namespace

void mul(limb* r, const limb* a, int an, const limb* b, int bn) {
    if (use_adx()) mul_t<true>(r, a, an, b, bn);
    else mul_t<false>(r, a, an, b, bn);
}

void sqr(limb* r, const limb* a, int n) {
    if (use_adx()) sqr_t<true>(r, a, n);
    else sqr_t<false>(r, a, n);
}

namespace {

// Quotient of the two-limb (hi, lo) by d with hi < d.
inline limb div_2by1(limb hi, limb lo, limb d, limb* rem) {
    limb q, r;
    __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
    *rem = r;
    return q;
}

limb divrem_1(limb* q, const limb* u, int un, limb v) {
    limb r = 0;
    for (int i = un - 1; i >= 0; --i) {
        limb qi = div_2by1(r, u[i], v, &r);
        if (q) q[i] = qi;
    }
    return r;
}

}  // namespace

void divrem(limb* q, limb* r, const limb* u, int un, const limb* v, int vn) {
    if (vn == 1) {
        r[0] = divrem_1(q, u, un, v[0]);
        return;
    }
    // Normalise so that the divisor's top bit is set (Knuth, algorithm D).
    limb un1[MAXW + 1], vn1[MAXW] = {};
    int s = __builtin_clzll(v[vn - 1]);
    if (s) {
        for (int i = vn - 1; i > 0; --i) vn1[i] = (v[i] << s) | (v[i - 1] >> (64 - s));
        vn1[0] = v[0] << s;
        un1[un] = u[un - 1] >> (64 - s);
        for (int i = un - 1; i > 0; --i) un1[i] = (u[i] << s) | (u[i - 1] >> (64 - s));
        un1[0] = u[0] << s;
    } else {
        for (int i = 0; i < vn; ++i) vn1[i] = v[i];
        for (int i = 0; i < un; ++i) un1[i] = u[i];
        un1[un] = 0;
    }
    const limb vtop = vn1[vn - 1], vnext = vn1[vn - 2];
    for (int j = un - vn; j >= 0; --j) {
        limb qhat, rhat;
        bool rhat_overflow = false;
        if (un1[j + vn] >= vtop) {
            // The estimate would not fit a limb: start from the largest one.
            qhat = ~limb(0);
            u128 rr = ((static_cast<u128>(un1[j + vn]) << 64) | un1[j + vn - 1]) - static_cast<u128>(qhat) * vtop;
            if (rr >> 64) rhat_overflow = true;
            rhat = static_cast<limb>(rr);
        } else {
            qhat = div_2by1(un1[j + vn], un1[j + vn - 1], vtop, &rhat);
        }
        while (!rhat_overflow &&
               static_cast<u128>(qhat) * vnext > ((static_cast<u128>(rhat) << 64) | un1[j + vn - 2])) {
            --qhat;
            limb old = rhat;
            rhat += vtop;
            if (rhat < old) rhat_overflow = true;
        }
        // Multiply and subtract.
        limb carry = 0;
        unsigned char borrow = 0;
        for (int i = 0; i < vn; ++i) {
            u128 p = static_cast<u128>(qhat) * vn1[i] + carry;
            carry = static_cast<limb>(p >> 64);
            unsigned long long t;
            borrow = __builtin_ia32_sbb_u64(borrow, un1[i + j], static_cast<limb>(p), &t);
            un1[i + j] = t;
        }
        unsigned long long top;
        unsigned char b2 = __builtin_ia32_sbb_u64(borrow, un1[j + vn], carry, &top);
        bool neg = b2 != 0;
        un1[j + vn] = top;
        if (neg) {
            // Added back at most once.
            --qhat;
            unsigned char c = 0;
            for (int i = 0; i < vn; ++i) {
                unsigned long long x;
                c = __builtin_ia32_addcarryx_u64(c, un1[i + j], vn1[i], &x);
                un1[i + j] = x;
            }
            un1[j + vn] += c;
        }
        if (q) q[j] = qhat;
    }
    if (s) {
        for (int i = 0; i < vn - 1; ++i) r[i] = (un1[i] >> s) | (un1[i + 1] << (64 - s));
        r[vn - 1] = un1[vn - 1] >> s;
    } else {
        for (int i = 0; i < vn; ++i) r[i] = un1[i];
    }
    wipe(un1, sizeof un1);
    wipe(vn1, sizeof vn1);
}

void mod(limb* r, const limb* u, int un, const limb* v, int vn) {
    un = norm(u, un);
    if (un < vn) {
        for (int i = 0; i < vn; ++i) r[i] = i < un ? u[i] : 0;
        return;
    }
    divrem(nullptr, r, u, un, v, vn);
}

// Montgomery ----------------------------------------------------------------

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
    if (use_adx()) {
        if (c->n == 8) return mont_mul_cols<8>(r, a, b, c);
        if (c->n == 16) return mont_mul_cols<16>(r, a, b, c);
        return mont_mul_t<true>(r, a, b, c);
    }
#endif
    mont_mul_t<false>(r, a, b, c);
}

void mont_sqr(limb* r, const limb* a, const mont_ctx* c) {
#if defined(__x86_64__)
    if (use_adx()) {
        if (c->n == 8) return mont_sqr_cols<8>(r, a, c);
        if (c->n == 16) return mont_sqr_cols<16>(r, a, c);
        return mont_sqr_t<true>(r, a, c);
    }
#endif
    mont_sqr_t<false>(r, a, c);
}

void to_mont(limb* r, const limb* a, const mont_ctx* c) { mont_mul(r, a, c->r2, c); }

void from_mont(limb* r, const limb* a, const mont_ctx* c) {
    limb t[MAXW];
    const int n = c->n;
    for (int i = 0; i < n; ++i) t[i] = a[i];
    for (int i = n; i < 2 * n; ++i) t[i] = 0;
    if (use_adx()) redc_t<true>(r, t, c);
    else redc_t<false>(r, t, c);
    wipe(t, sizeof t);
}

// Exponentiation -------------------------------------------------------------

namespace {

int window_bits(int ebits) {
    if (ebits <= 24) return 1;
    if (ebits <= 64) return 3;
    if (ebits <= 256) return 4;
    if (ebits <= 768) return 5;
    return 6;
}

// Bits [pos, pos + w) of e; bits at or above ebits read as zero.
inline unsigned window_at(const limb* e, int ebits, int pos, int w) {
    unsigned v = 0;
    for (int b = pos + w - 1; b >= pos; --b) {
        v <<= 1;
        if (b < ebits) v |= (e[b >> 6] >> (b & 63)) & 1;
    }
    return v;
}

// Plain modular product through division, for even moduli.
void mulmod_div(limb* r, const limb* a, const limb* b, const limb* m, int n) {
    limb t[MAXW];
    mul(t, a, n, b, n);
    mod(r, t, 2 * n, m, n);
    wipe(t, sizeof t);
}

}  // namespace

void modpow(limb* r, const limb* b, int bn, const limb* e, int en, const limb* m, int mn) {
    const int n = mn;
    en = norm(e, en);
    const int ebits = bit_length(e, en);
    // The table of base^0 .. base^(2^w - 1), in Montgomery form when m is odd.
    static_assert(MAXL * 64 * 8 <= 1 << 20, "table size");
    const int w = window_bits(ebits);
    const int tsize = 1 << w;
    limb table[64][MAXL];
    limb acc[MAXL] = {}, base[MAXL] = {};
    for (int i = 0; i < n; ++i) base[i] = i < bn ? b[i] : 0;
    const bool odd = m[0] & 1;
    mont_ctx ctx;
    if (odd) {
        mont_init(&ctx, m, n);
        limb one[MAXL] = {1};
        to_mont(table[0], one, &ctx);
        to_mont(table[1], base, &ctx);
    } else {
        for (int i = 0; i < n; ++i) table[0][i] = 0;
        table[0][0] = n > 1 || m[0] > 1 ? 1 : 0;
        for (int i = 0; i < n; ++i) table[1][i] = base[i];
    }
    if (ebits == 0) {
        for (int i = 0; i < n; ++i) r[i] = i == 0 ? (n > 1 || m[0] > 1) : 0;
        if (odd) wipe(&ctx, sizeof ctx);
        wipe(table, sizeof table);
        wipe(base, sizeof base);
        return;
    }
    for (int i = 2; i < tsize; ++i) {
        if (odd) mont_mul(table[i], table[i - 1], table[1], &ctx);
        else mulmod_div(table[i], table[i - 1], table[1], m, n);
    }
    // Left to right over windows of w bits from the top window down.
    int top = ((ebits + w - 1) / w) * w - w;   // position of the highest window
    unsigned v = window_at(e, ebits, top, w);
    for (int i = 0; i < n; ++i) acc[i] = table[v][i];
    for (int pos = top - w; pos > -w; pos -= w) {
        int step = w;
        for (int s = 0; s < step; ++s) {
            if (odd) mont_sqr(acc, acc, &ctx);
            else mulmod_div(acc, acc, acc, m, n);
        }
        v = window_at(e, ebits, pos, w);
        if (v) {
            if (odd) mont_mul(acc, acc, table[v], &ctx);
            else mulmod_div(acc, acc, table[v], m, n);
        }
    }
    if (odd) {
        from_mont(r, acc, &ctx);
        wipe(&ctx, sizeof ctx);
    } else {
        for (int i = 0; i < n; ++i) r[i] = acc[i];
    }
    wipe(table, sizeof(limb) * MAXL * tsize);
    wipe(acc, sizeof acc);
    wipe(base, sizeof base);
}

}  // namespace zuk::mpl
