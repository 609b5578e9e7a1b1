// 64-bit limb arithmetic under the registers: additions, schoolbook
// multiplication and squaring with 128-bit products (crypto/mp_rows.h), and
// normalised long division with a two-limb quotient estimate.
#include "crypto/mp_limbs.h"
#include "crypto/mp_rows.h"

#include "crypto/cpu_features.h"

#include <atomic>
#include <cstring>

namespace zuk::mpl {

// explicit_bzero, so that the stores are not dropped as dead stores to
// memory that is about to go out of scope.
void wipe(void* p, size_t n) { explicit_bzero(p, n); }

bool all_zero(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

int load(limb* d, const mp_unit* s, int units) {
    // Rounds up, so three units take two limbs and the upper half of the second stays zero.
    int nl = (units + 1) / 2;
    for (int i = 0; i < nl; ++i) d[i] = 0;
    for (int i = 0; i < units; ++i) d[i >> 1] |= static_cast<limb>(s[i]) << (32 * (i & 1));
    return norm(d, nl);
}

void load_fixed(limb* d, const mp_unit* s, int units) {
    for (int i = 0; i < MAXL; ++i) d[i] = 0;
    for (int i = 0; i < units && (i >> 1) < MAXL; ++i) d[i >> 1] |= static_cast<limb>(s[i]) << (32 * (i & 1));
}

void store(mp_unit* d, int units, const limb* s, int n) {
    for (int i = 0; i < units; ++i) {
        int li = i >> 1;
        d[i] = li < n ? static_cast<mp_unit>(s[li] >> (32 * (i & 1))) : 0;
    }
}

int cmp(const limb* a, int an, const limb* b, int bn) {
    // Trimming first lets the lengths decide, and leading zero limbs do not affect the order.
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
        // The sum goes through t because the intrinsic wants an unsigned long long pointer, which
        // need not be the type of limb. Both inputs are read before r[i] is written, so r may be
        // the same array as a or b.
        c = _addcarry_u64(c, a[i], b[i], &t);
        r[i] = t;
    }
    return c;
}

limb sub_n(limb* r, const limb* a, const limb* b, int n) {
    unsigned char c = 0;
    for (int i = 0; i < n; ++i) {
        unsigned long long t;
        c = _subborrow_u64(c, a[i], b[i], &t);
        r[i] = t;
    }
    return c;
}

namespace {
#if defined(__x86_64__)
// -1 not chosen yet, 0 portable, 1 mulx/adx, 2 with IFMA. Signature checks
// run on worker threads, and the first of them may make the choice: it is
// stored once, whole.
std::atomic<int> g_kernel{-1};

int kernel() {
    int k = g_kernel.load(std::memory_order_relaxed);
    return __builtin_expect(k < 0, 0) ? addmul_kernel(-1) : k;
}
#endif
}  // namespace

int addmul_kernel(int choice) {
#if defined(__x86_64__)
    int k = 0;
#if defined(ZUK_CT_CHECK)
    // The constant-time check's build runs under valgrind, whose cpuid does
    // not report mulx and adx though it runs them: the mulx/adx kernel is
    // taken when asked for (the check asks only where the machine has it).
    if (choice == 1) k = 1;
#endif
    if (choice != 0 && cpu_has_adx_bmi2()) k = 1;
    if (choice != 0 && choice != 1 && k == 1 && cpu_has_avx512_ifma()) k = 2;
    g_kernel.store(k, std::memory_order_relaxed);
    return k;
#else
    return 0;
#endif
}

bool adx_in_use() {
#if defined(__x86_64__)
    return kernel() >= 1;
#else
    return false;
#endif
}

bool ifma_in_use() {
#if defined(__x86_64__)
    return kernel() == 2;
#else
    return false;
#endif
}

limb addmul_1(limb* r, const limb* a, int n, limb b) {
#if defined(__x86_64__)
    if (adx_in_use()) return rows::addmul_1_adx(r, a, n, b);
#endif
    return rows::addmul_1_portable(r, a, n, b);
}

void mul(limb* r, const limb* a, int an, const limb* b, int bn) {
    if (adx_in_use()) rows::mul_t<true>(r, a, an, b, bn);
    else rows::mul_t<false>(r, a, an, b, bn);
}

void sqr(limb* r, const limb* a, int n) {
    if (adx_in_use()) rows::sqr_t<true>(r, a, n);
    else rows::sqr_t<false>(r, a, n);
}

namespace {

// Quotient of the two-limb (hi, lo) by d with hi < d.
inline limb div_2by1(limb hi, limb lo, limb d, limb* rem) {
    limb q, r;
    // divq faults when the quotient does not fit 64 bits, which is why hi must be below d.
    __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
    *rem = r;
    return q;
}

limb divrem_1(limb* q, const limb* u, int un, limb v) {
    limb r = 0;
    for (int i = un - 1; i >= 0; --i) {
        // The remainder so far becomes the high limb of the next division; being below v, it keeps
        // the quotient within one limb.
        limb qi = div_2by1(r, u[i], v, &r);
        if (q) q[i] = qi;
    }
    return r;
}

}  // namespace

void divrem(limb* q, limb* r, const limb* u, int un, const limb* v, int vn) {
    // Handled apart because the general path reads the divisor's second limb from the top, vn1[vn
    // - 2].
    if (vn == 1) {
        r[0] = divrem_1(q, u, un, v[0]);
        return;
    }
    // Normalise so that the divisor's top bit is set (Knuth, algorithm D).
    limb un1[MAXW + 1], vn1[MAXW] = {};
    // Relies on v being trimmed, as the count is undefined for a zero top limb.
    int s = __builtin_clzll(v[vn - 1]);
    // A zero shift takes the plain copy, since shifting a limb right by 64 - 0 is undefined.
    if (s) {
        for (int i = vn - 1; i > 0; --i) vn1[i] = (v[i] << s) | (v[i - 1] >> (64 - s));
        vn1[0] = v[0] << s;
        // The extra top limb catches the bits shifted out of u.
        un1[un] = u[un - 1] >> (64 - s);
        for (int i = un - 1; i > 0; --i) un1[i] = (u[i] << s) | (u[i - 1] >> (64 - s));
        un1[0] = u[0] << s;
    } else {
        for (int i = 0; i < vn; ++i) vn1[i] = v[i];
        for (int i = 0; i < un; ++i) un1[i] = u[i];
        un1[un] = 0;
    }
    const limb vtop = vn1[vn - 1], vnext = vn1[vn - 2];
    // Yields one quotient limb a round, highest first. Before each round the vn + 1 limbs from
    // un1[j] are less than the divisor times 2^64, so the quotient fits one limb.
    for (int j = un - vn; j >= 0; --j) {
        limb qhat, rhat;
        bool rhat_overflow = false;
        if (un1[j + vn] >= vtop) {
            // The estimate would not fit a limb: start from the largest one.
            qhat = ~limb(0);
            // With the top limb equal to vtop, this comes to un1[j + vn - 1] + vtop, which can
            // pass 64 bits.
            u128 rr = ((static_cast<u128>(un1[j + vn]) << 64) | un1[j + vn - 1]) - static_cast<u128>(qhat) * vtop;
            if (rr >> 64) rhat_overflow = true;
            rhat = static_cast<limb>(rr);
        } else {
            qhat = div_2by1(un1[j + vn], un1[j + vn - 1], vtop, &rhat);
        }
        // Tests the estimate against the divisor's second limb. Each correction adds vtop, at
        // least 2^63, to rhat, so two at most are made; once rhat passes 2^64 the right side
        // exceeds any product of two limbs and the test is settled.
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
            borrow = _subborrow_u64(borrow, un1[i + j], static_cast<limb>(p), &t);
            un1[i + j] = t;
        }
        unsigned long long top;
        unsigned char b2 = _subborrow_u64(borrow, un1[j + vn], carry, &top);
        // A borrow out of the top limb means qhat was still one too large.
        bool neg = b2 != 0;
        un1[j + vn] = top;
        if (neg) {
            // Added back at most once.
            --qhat;
            unsigned char c = 0;
            for (int i = 0; i < vn; ++i) {
                unsigned long long x;
                c = _addcarry_u64(c, un1[i + j], vn1[i], &x);
                un1[i + j] = x;
            }
            // The carry from adding back cancels the borrow and brings the top limb back to zero.
            un1[j + vn] += c;
        }
        if (q) q[j] = qhat;
    }
    // The remainder was scaled by 2^s along with the operands, so it is shifted back; the quotient
    // needs no correction.
    if (s) {
        for (int i = 0; i < vn - 1; ++i) r[i] = (un1[i] >> s) | (un1[i + 1] << (64 - s));
        r[vn - 1] = un1[vn - 1] >> s;
    } else {
        for (int i = 0; i < vn; ++i) r[i] = un1[i];
    }
    // Both arrays hold shifted or plain copies of the operands, and un1 ends up holding the
    // remainder.
    wipe(un1, sizeof un1);
    wipe(vn1, sizeof vn1);
}

void mod(limb* r, const limb* u, int un, const limb* v, int vn) {
    // Trimming comes first because divrem needs un >= vn. A shorter u is already the remainder and
    // is only padded with zeros to vn limbs.
    un = norm(u, un);
    if (un < vn) {
        for (int i = 0; i < vn; ++i) r[i] = i < un ? u[i] : 0;
        return;
    }
    divrem(nullptr, r, u, un, v, vn);
}
}  // namespace zuk::mpl
