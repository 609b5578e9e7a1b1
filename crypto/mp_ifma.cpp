// Modular exponentiation in radix 2^52 on AVX-512 IFMA (vpmadd52luq and
// vpmadd52huq on 512-bit vectors of eight digits), chosen at run time when
// cpuid reports the instructions (see addmul_kernel). Built with the
// AVX-512 flags (a per-file flag, see CMakeLists.txt); everything here but
// the entry point has internal linkage, and the entry point is only reached
// after the run-time check.
//
// Residues are kd digits of 52 bits with R = 2^(52 kd) and 4m < R, so that
// almost-Montgomery products of values below 2m stay below 2m without a
// final subtraction; the one full reduction happens at the end.
#include "crypto/mp_limbs.h"
#include "crypto/mp_window.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <utility>

// GCC 12's 512-bit intrinsics start from _mm*_undefined_*(), a variable
// initialised from itself, which -Wuninitialized reports at every use once
// inlined; the values are fully written by the instructions themselves.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace zuk::mpl {

namespace {

constexpr uint64_t MASK52 = (uint64_t(1) << 52) - 1;
constexpr int MAXKD = (MAXL * 64 + 2 + 51) / 52;   // digits of the widest modulus
constexpr int MAXV = (MAXKD + 7) / 8;              // vectors of eight digits

struct digits {
    alignas(64) uint64_t d[8 * MAXV];
};

// a[0..n) as kd digits of 52 bits; the digits above kd are zero.
void to_digits(digits& out, int kd, const limb* a, int n) {
    for (int j = 0; j < 8 * MAXV; ++j) {
        const int bit = 52 * j, li = bit / 64, sh = bit % 64;
        uint64_t v = 0;
        if (j < kd && li < n) {
            v = a[li] >> sh;
            if (sh > 12 && li + 1 < n) v |= a[li + 1] << (64 - sh);
        }
        out.d[j] = v & MASK52;
    }
}

// kd normalised digits back to n limbs (bits past 64 n are dropped).
void from_digits(limb* a, int n, const digits& in, int kd) {
    for (int i = 0; i < n; ++i) a[i] = 0;
    for (int j = 0; j < kd; ++j) {
        const int bit = 52 * j, li = bit / 64, sh = bit % 64;
        if (li < n) a[li] |= in.d[j] << sh;
        if (sh > 12 && li + 1 < n) a[li + 1] |= in.d[j] >> (64 - sh);
    }
}

inline __m512i shift_down(__m512i lo, __m512i hi) { return _mm512_alignr_epi64(hi, lo, 1); }
inline __m512i shift_up(__m512i hi, __m512i lo) { return _mm512_alignr_epi64(hi, lo, 7); }

// Brings every digit below 2^52. After one pass of carries each digit is
// below 2^52 + 2^12, so what is left is a carry of one that ripples through
// the digits equal to 2^52 - 1: with g the digits above the mask and p those
// equal to it, the carries into the digits are the bits of (g + (g | p)) ^ p,
// as in a binary addition.
template <int V>
inline void normalize(__m512i* R) {
    const __m512i mask = _mm512_set1_epi64(MASK52), zero = _mm512_setzero_si512();
    __m512i C[V];
    for (int v = 0; v < V; ++v) {
        C[v] = _mm512_srli_epi64(R[v], 52);
        R[v] = _mm512_and_si512(R[v], mask);
    }
    for (int v = 0; v < V; ++v) R[v] = _mm512_add_epi64(R[v], shift_up(C[v], v ? C[v - 1] : zero));
    uint64_t g = 0, p = 0;
    for (int v = 0; v < V; ++v) {
        g |= uint64_t(_mm512_cmpgt_epu64_mask(R[v], mask)) << (8 * v);
        p |= uint64_t(_mm512_cmpeq_epu64_mask(R[v], mask)) << (8 * v);
    }
    const uint64_t c = (g + (g | p)) ^ p;
    const __m512i one = _mm512_set1_epi64(1);
    for (int v = 0; v < V; ++v) {
        R[v] = _mm512_mask_add_epi64(R[v], static_cast<__mmask8>((c >> (8 * v)) & 0xFF), R[v], one);
        R[v] = _mm512_and_si512(R[v], mask);
    }
}

// r = a b / R mod m, below 2m, for a, b below 2m (r may alias a or b), for
// a scaled modulus m whose lowest digit is 2^52 - 1 (so -m^-1 mod 2^52 is
// 1). One digit of b a step: the accumulator takes the low halves of a b[i]
// and m y, drops its lowest digit (zero by the choice of y) and takes the
// high halves one digit down. The lowest digit is also kept in a scalar,
// from scalar products of the two lowest digits, so that the next y does not
// wait for the vector products. y is the lowest digit itself, and as the low
// half of m[0] y is 2^52 - y and the high half y - 1 (both 0 for y = 0), the
// carry out of the dropped digit and that high half come to x / 2^52 + y
// without a product.
// The vectors hold secret digits; they live in registers (and whatever the
// compiler spills of them in this frame), overwritten by the next product.
// The digit arrays they come from and go to are wiped by their owners.
template <int V>
struct Amm {
    __m512i A[V], M[V], R[V], S[V], H[V];
    uint64_t a0, a1, m1;
    uint64_t s = 0;   // digit 0 of the accumulator
    const uint64_t* b;

    Amm(const digits& a, const digits& bd, const digits& m) : a0(a.d[0]), a1(a.d[1]), m1(m.d[1]), b(bd.d) {
        for (int v = 0; v < V; ++v) {
            A[v] = _mm512_load_si512(a.d + 8 * v);
            M[v] = _mm512_load_si512(m.d + 8 * v);
            S[v] = H[v] = _mm512_setzero_si512();
        }
    }

    // The accumulator of a step is S (the last one with its low halves)
    // shifted down plus H (its high halves), but for its digit 0, which is s:
    // the vectors' digit 0 is dropped by the next shift unread, so the carry
    // out of the dropped digit goes into s alone. The products of a step
    // depend only on b[i] and y, so only these additions and the shift are
    // chained from step to step in the vectors.
    inline __attribute__((always_inline)) void start_of_step() {
        const __m512i zero = _mm512_setzero_si512();
        for (int v = 0; v < V; ++v) R[v] = _mm512_add_epi64(shift_down(S[v], v + 1 < V ? S[v + 1] : zero), H[v]);
    }

    inline __attribute__((always_inline)) void step(int i) {
        const __m512i zero = _mm512_setzero_si512();
        start_of_step();
        const uint64_t bi = b[i];
        const uint64_t t1 = static_cast<uint64_t>(_mm_extract_epi64(_mm512_castsi512_si128(R[0]), 1));
        const u128 p0 = static_cast<u128>(a0) * bi;
        const uint64_t x = s + (static_cast<uint64_t>(p0) & MASK52);
        const uint64_t y = x & MASK52;
        // The carry out of digit 0 plus the high half of m[0] y.
        const uint64_t up = (x >> 52) + y;
        s = t1 + ((a1 * bi) & MASK52) + ((m1 * y) & MASK52) + static_cast<uint64_t>(p0 >> 52) + up;
        const __m512i Bi = _mm512_set1_epi64(static_cast<long long>(bi));
        const __m512i Y = _mm512_set1_epi64(static_cast<long long>(y));
        for (int v = 0; v < V; ++v) {
            const __m512i lo = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, A[v], Bi), M[v], Y);
            S[v] = _mm512_add_epi64(R[v], lo);
            H[v] = _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(zero, A[v], Bi), M[v], Y);
        }
    }

    inline __attribute__((always_inline)) void finish(digits& r) {
        start_of_step();
        R[0] = _mm512_mask_set1_epi64(R[0], 1, static_cast<long long>(s));
        normalize<V>(R);
        for (int v = 0; v < V; ++v) _mm512_store_si512(r.d + 8 * v, R[v]);
    }
};

template <int V>
void amm52(digits& r, const digits& a, const digits& b, const digits& m, int kd) {
    Amm<V> p(a, b, m);
    for (int i = 0; i < kd; ++i) p.step(i);
    p.finish(r);
}

// Two products of the same size at once, step by step, so that the one's
// chain from step to step runs while the other's waits.
template <int V>
void amm52x2(digits& r1, const digits& a1, const digits& b1, const digits& m1, digits& r2, const digits& a2,
             const digits& b2, const digits& m2, int kd) {
    Amm<V> p(a1, b1, m1), q(a2, b2, m2);
    for (int i = 0; i < kd; ++i) {
        p.step(i);
        q.step(i);
    }
    p.finish(r1);
    q.finish(r2);
}

using amm_fn = void (*)(digits&, const digits&, const digits&, const digits&, int);
using amm2_fn = void (*)(digits&, const digits&, const digits&, const digits&, digits&, const digits&,
                         const digits&, const digits&, int);

template <size_t... I>
amm_fn pick_amm(int nv, std::index_sequence<I...>) {
    static constexpr amm_fn kernels[] = {amm52<static_cast<int>(I) + 1>...};
    return kernels[nv - 1];
}

template <size_t... I>
amm2_fn pick_amm2(int nv, std::index_sequence<I...>) {
    static constexpr amm2_fn kernels[] = {amm52x2<static_cast<int>(I) + 1>...};
    return kernels[nv - 1];
}

constexpr auto SIZES = std::make_index_sequence<MAXV>();

amm_fn pick_amm(int nv) { return pick_amm(nv, SIZES); }
amm2_fn pick_amm2(int nv) { return pick_amm2(nv, SIZES); }

// One exponentiation's modulus and first table entries. The work runs
// modulo mk = m k with k = -m^-1 mod 2^52, whose lowest digit is 2^52 - 1,
// and the result is reduced modulo m at the end. For public moduli (secret
// ones go through IfmaSecretSetup below); wiped by its destructor all the
// same, as the base may be secret.
struct IfmaSetup {
    limb mk[MAXL] = {};
    int mkn;
    limb k0;
    digits mod, one = {}, base, rr;

    IfmaSetup(const limb* m, int mn) {
        limb inv = m[0];   // m^-1 mod 2^64 by Newton's iteration, as for the limb form
        for (int i = 0; i < 5; ++i) inv *= 2 - m[0] * inv;
        k0 = (~inv + 1) & MASK52;
        mul(mk, m, mn, &k0, 1);
        mkn = mn + (mk[mn] != 0);
    }
    ~IfmaSetup() { wipe(this, sizeof *this); }
    int digits_needed() const { return (bit_length(mk, mkn) + 2 + 51) / 52; }

    // The digits at kd digits (at least digits_needed()), R^2 mod mk =
    // 2^(104 kd) mod mk, and table[0] and table[1]: one and the base in
    // Montgomery form, through mul (a product at kd digits).
    template <class Mul>
    void prepare(int kd, const limb* b, int bn, digits* table, Mul mul) {
        to_digits(mod, kd, mk, mkn);
        limb t[MAXW + 1] = {}, w[MAXL];
        const int top = 104 * kd / 64;
        t[top] = limb(1) << (104 * kd % 64);
        divrem(nullptr, w, t, top + 1, mk, mkn);
        to_digits(rr, kd, w, mkn);
        to_digits(base, kd, b, bn);
        one.d[0] = 1;
        mul(table[0], one, rr);
        mul(table[1], base, rr);
        wipe(w, sizeof w);
    }

    // r = acc out of Montgomery form, reduced modulo m.
    template <class Mul>
    void finish(limb* r, digits& acc, int kd, const limb* m, int mn, Mul mul) {
        limb w[MAXL];
        mul(acc, acc, one);   // at most mk
        from_digits(w, mkn, acc, kd);
        mpl::mod(r, w, mkn, m, mn);
        wipe(w, sizeof w);
    }
};

struct IfmaField : one_exponent {
    const digits* m;
    int kd;
    amm_fn amm;
    void mul(digits& r, const digits& a, const digits& b) const { amm(r, a, b, *m, kd); }
    void sqr(digits& r, const digits& a) const { amm(r, a, a, *m, kd); }
};

struct digit_pair {
    digits x, y;
};

// out = entry vx of the table for x and entry vy for y, in one scan of V
// vectors a half: an entry's digits are or-ed in under an all-ones mask for
// the window's entry, zero for the others.
template <int V>
inline void scan_pair(digit_pair& out, const digit_pair* table, int entries, unsigned vx, unsigned vy) {
    static_assert(V <= MAXV, "vectors of a digit array");
    const __m512i ix = _mm512_set1_epi64(vx), iy = _mm512_set1_epi64(vy);
    __m512i X[V], Y[V];
    for (int v = 0; v < V; ++v) X[v] = Y[v] = _mm512_setzero_si512();
    for (int i = 0; i < entries; ++i) {
        const __m512i idx = _mm512_set1_epi64(i);
        const __mmask8 tx = _mm512_cmpeq_epi64_mask(idx, ix), ty = _mm512_cmpeq_epi64_mask(idx, iy);
        for (int v = 0; v < V; ++v) {
            X[v] = _mm512_mask_or_epi64(X[v], tx, X[v], _mm512_load_si512(table[i].x.d + 8 * v));
            Y[v] = _mm512_mask_or_epi64(Y[v], ty, Y[v], _mm512_load_si512(table[i].y.d + 8 * v));
        }
    }
    for (int v = 0; v < V; ++v) {
        _mm512_store_si512(out.x.d + 8 * v, X[v]);
        _mm512_store_si512(out.y.d + 8 * v, Y[v]);
    }
}

// Two exponentiations at once, each with its own modulus and exponent.
struct IfmaPairField {
    one_exponent ex, ey;
    const digits* mx;
    const digits* my;
    int kd;
    amm2_fn amm2;
    void mul(digit_pair& r, const digit_pair& a, const digit_pair& b) const {
        amm2(r.x, a.x, b.x, *mx, r.y, a.y, b.y, *my, kd);
    }
    void sqr(digit_pair& r, const digit_pair& a) const { mul(r, a, a); }
    bool skips(int pos, int w) const { return ex.skips(pos, w) && ey.skips(pos, w); }
    // Both halves in one masked scan (public exponents read their entries
    // directly).
    void select(digit_pair& out, const digit_pair* table, int entries, int pos, int w) const {
        const unsigned vx = window_at(ex.e, ex.ebits, pos, w), vy = window_at(ey.e, ey.ebits, pos, w);
        if (ex.is_public && ey.is_public) {
            out.x = table[vx].x;
            out.y = table[vy].y;
            return;
        }
        switch (ex.words / 8) {
            case 1: return scan_pair<1>(out, table, entries, vx, vy);
            case 2: return scan_pair<2>(out, table, entries, vx, vy);
            case 3: return scan_pair<3>(out, table, entries, vx, vy);
            case 4: return scan_pair<4>(out, table, entries, vx, vy);
            case 5: return scan_pair<5>(out, table, entries, vx, vy);
            default: return scan_pair<MAXV>(out, table, entries, vx, vy);
        }
    }
};

// The digits of a secret modulus and its first table entries, from what
// secret_modulus_init made in constant time. Holds key material; wiped by
// its destructor.
struct IfmaSecretSetup {
    digits mod, rr, base, one = {};
    const secret_modulus* m;
    int kd;
    IfmaSecretSetup(const secret_modulus* sm, const limb* b) : m(sm), kd(sm->ifma_kd) {
        const int n = sm->mont.n;
        to_digits(mod, kd, sm->ifma_mk, n + 1);
        to_digits(rr, kd, sm->ifma_rr, n + 1);
        to_digits(base, kd, b, n);
        one.d[0] = 1;
    }
    ~IfmaSecretSetup() { wipe(this, sizeof *this); }
    // r = acc out of Montgomery form (at most mk), reduced modulo m in
    // constant time.
    template <class Mul>
    void finish(limb* r, digits& acc, Mul mul) {
        const int n = m->mont.n;
        limb w[MAXL] = {};
        mul(acc, acc, one);
        from_digits(w, n + 1, acc, kd);
        reduce_secret(r, w, n + 1, &m->mont);
        wipe(w, sizeof w);
    }
};

}  // namespace

void modpow_ifma(limb* r, const limb* b, int bn, const limb* e, int ebits, const limb* m, int mn) {
    IfmaSetup st(m, mn);
    const int kd = st.digits_needed();
    const IfmaField f{{e, ebits, 8 * ((kd + 7) / 8), true}, &st.mod, kd, pick_amm((kd + 7) / 8)};
    auto mul = [&](digits& out, const digits& x, const digits& y) { f.mul(out, x, y); };
    digits table[1 << MAX_WINDOW], acc;
    st.prepare(kd, b, bn, table, mul);
    window_pow(f, table, acc, ebits);
    st.finish(r, acc, kd, m, mn, mul);
    wipe(table, sizeof(digits) << window_bits(ebits));
    wipe(&acc, sizeof acc);
}

void modpow2_ifma_secret(const secret_pow_job& x, const secret_pow_job& y) {
    IfmaSecretSetup sx(x.m, x.b), sy(y.m, y.b);
    const int kd = sx.kd, nv = (kd + 7) / 8;
    const IfmaPairField f{{x.e, x.ebits, 8 * nv, x.exponent_public}, {y.e, y.ebits, 8 * nv, y.exponent_public},
                          &sx.mod, &sy.mod, kd, pick_amm2(nv)};
    const amm_fn single = pick_amm(nv);
    auto mul_mod = [&](const IfmaSecretSetup& st) {
        return [&](digits& o, const digits& a, const digits& b) { single(o, a, b, st.mod, kd); };
    };
    digit_pair table[1 << MAX_WINDOW], acc;
    mul_mod(sx)(table[0].x, sx.one, sx.rr);
    mul_mod(sx)(table[1].x, sx.base, sx.rr);
    mul_mod(sy)(table[0].y, sy.one, sy.rr);
    mul_mod(sy)(table[1].y, sy.base, sy.rr);
    const int ebits = x.ebits > y.ebits ? x.ebits : y.ebits;
    window_pow(f, table, acc, ebits);
    sx.finish(x.r, acc.x, mul_mod(sx));
    sy.finish(y.r, acc.y, mul_mod(sy));
    wipe(table, sizeof(digit_pair) << window_bits(ebits));
    wipe(&acc, sizeof acc);
}

}  // namespace zuk::mpl

#else

namespace zuk::mpl {

// Never chosen on other processors (ifma_in_use() is false there).
void modpow_ifma(limb*, const limb*, int, const limb*, int, const limb*, int) {}
void modpow2_ifma_secret(const secret_pow_job&, const secret_pow_job&) {}

}  // namespace zuk::mpl

#endif
