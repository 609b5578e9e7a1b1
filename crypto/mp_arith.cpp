// Register multiplication, division, gcd and inverse at the working
// precision, carried out on 64-bit limbs (crypto/mp_limbs.h). Scratch limbs
// may hold key material (primes, exponents) and are wiped before returning.
#include "crypto/mp.h"
#include "crypto/ct.h"
#include "crypto/mp_limbs.h"

namespace zuk {

using mpl::limb;

void mpr_mul(mp_unit* product, const mp_unit* a, const mp_unit* b) {
    const int p = unit_precision();
    limb la[mpl::MAXL], lb[mpl::MAXL], t[mpl::MAXW];
    int an = mpl::load(la, a, p), bn = mpl::load(lb, b, p);
    if (an == 0 || bn == 0) {
        mpr_clear(product);
    } else {
        mpl::mul(t, la, an, lb, bn);
        mpl::store(product, p, t, an + bn);
    }
    mpl::wipe(la, sizeof la);
    mpl::wipe(lb, sizeof lb);
    mpl::wipe(t, sizeof t);
}

bool mpr_is_product(const mp_unit* n, const mp_unit* p, const mp_unit* q) {
    const int units = unit_precision(), nl = (units + 1) / 2;
    limb lp[mpl::MAXL], lq[mpl::MAXL], ln[mpl::MAXL], t[mpl::MAXW] = {}, want[mpl::MAXW] = {};
    mpl::load_fixed(lp, p, units);
    mpl::load_fixed(lq, q, units);
    mpl::load_fixed(ln, n, units);
    mpl::mul(t, lp, nl, lq, nl);
    for (int i = 0; i < nl; ++i) want[i] = ln[i];
    const bool same = ct_equal(t, want, sizeof(limb) * 2 * nl);
    mpl::wipe(lp, sizeof lp);
    mpl::wipe(lq, sizeof lq);
    mpl::wipe(t, sizeof t);
    return same;
}

void mpr_mul_wide(mp_unit* wide, const mp_unit* a, const mp_unit* b) {
    const int p = unit_precision();
    limb la[mpl::MAXL], lb[mpl::MAXL], t[mpl::MAXW];
    int an = mpl::load(la, a, p), bn = mpl::load(lb, b, p);
    if (an == 0 || bn == 0) {
        for (int i = 0; i < 2 * p; ++i) wide[i] = 0;
    } else {
        mpl::mul(t, la, an, lb, bn);
        mpl::store(wide, 2 * p, t, an + bn);
    }
    mpl::wipe(la, sizeof la);
    mpl::wipe(lb, sizeof lb);
    mpl::wipe(t, sizeof t);
}

int mpr_divmod(mp_unit* remainder, mp_unit* quotient, const mp_unit* dividend, const mp_unit* divisor) {
    const int p = unit_precision();
    limb u[mpl::MAXL], v[mpl::MAXL], q[mpl::MAXL + 1], r[mpl::MAXL];
    int un = mpl::load(u, dividend, p), vn = mpl::load(v, divisor, p);
    if (vn == 0) return -1;
    if (un < vn) {
        if (remainder) mpl::store(remainder, p, u, un);
        if (quotient) mpr_clear(quotient);
    } else {
        mpl::divrem(q, r, u, un, v, vn);
        if (remainder) mpl::store(remainder, p, r, vn);
        if (quotient) mpl::store(quotient, p, q, un - vn + 1);
    }
    mpl::wipe(u, sizeof u);
    mpl::wipe(v, sizeof v);
    mpl::wipe(q, sizeof q);
    mpl::wipe(r, sizeof r);
    return 0;
}

int mpr_rem(mp_unit* remainder, const mp_unit* dividend, const mp_unit* divisor) {
    return mpr_divmod(remainder, nullptr, dividend, divisor);
}

uint16_t mpr_rem_small(const mp_unit* dividend, uint16_t divisor) {
    if (divisor == 0) return 0xFFFF;
    uint64_t r = 0;
    for (int i = unit_precision() - 1; i >= 0; --i) r = ((r << 32) | dividend[i]) % divisor;
    return static_cast<uint16_t>(r);
}

void mpr_gcd(mp_unit* result, const mp_unit* a, const mp_unit* b) {
    const int p = unit_precision();
    limb x[mpl::MAXL], y[mpl::MAXL], r[mpl::MAXL];
    int xn = mpl::load(x, a, p), yn = mpl::load(y, b, p);
    // Euclid: (x, y) -> (y, x mod y) until y is zero.
    while (yn > 0) {
        mpl::mod(r, x, xn, y, yn);
        int rn = mpl::norm(r, yn);
        for (int i = 0; i < yn; ++i) x[i] = y[i];
        xn = yn;
        for (int i = 0; i < rn; ++i) y[i] = r[i];
        yn = rn;
    }
    mpl::store(result, p, x, xn);
    mpl::wipe(x, sizeof x);
    mpl::wipe(y, sizeof y);
    mpl::wipe(r, sizeof r);
}

void mpr_modinv(mp_unit* result, const mp_unit* a, const mp_unit* n) {
    const int p = unit_precision();
    constexpr int L = mpl::MAXL;
    // Extended Euclid on (n, a mod n). The cofactors of a alternate in sign,
    // so their magnitudes are kept (t_next = t_prev + q * t) with the sign
    // given by the step count; the magnitudes never exceed n.
    limb r0[L], r1[L], r2[L], q[L + 1], t0[L + 1], t1[L + 1], t2[2 * L + 2], nn[L], aa[L];
    int nl = mpl::load(nn, n, p);
    int al = mpl::load(aa, a, p);
    for (int i = 0; i < L + 1; ++i) t0[i] = t1[i] = 0;
    if (nl == 0) {
        mpr_clear(result);
        return;
    }
    mpl::mod(r1, aa, al, nn, nl);
    int r1n = mpl::norm(r1, nl);
    for (int i = 0; i < nl; ++i) r0[i] = nn[i];
    int r0n = nl;
    t1[0] = 1;   // t0 = 0 (cofactor of n's row), t1 = +1
    int t0n = 0, t1n = 1;
    bool t1_negative = false;
    while (r1n > 0) {
        // q, r2 = r0 / r1
        if (r0n < r1n) {
            q[0] = 0;
            for (int i = 0; i < r0n; ++i) r2[i] = r0[i];
            for (int i = r0n; i < r1n; ++i) r2[i] = 0;
        } else {
            mpl::divrem(q, r2, r0, r0n, r1, r1n);
        }
        int qn = r0n < r1n ? 0 : mpl::norm(q, r0n - r1n + 1);
        int r2n = mpl::norm(r2, r1n);
        // |t2| = |t0| + q * |t1|
        int t2n = 0;
        if (qn > 0 && t1n > 0) {
            mpl::mul(t2, q, qn, t1, t1n);
            t2n = mpl::norm(t2, qn + t1n);
        }
        int len = t2n > t0n ? t2n : t0n;
        for (int i = t2n; i < len + 1; ++i) t2[i] = 0;
        limb c = 0;
        for (int i = 0; i < len; ++i) {
            limb x = i < t0n ? t0[i] : 0;
            limb s = t2[i] + x;
            limb c1 = s < x;
            limb s2 = s + c;
            c = c1 | (s2 < s);
            t2[i] = s2;
        }
        t2[len] = c;
        t2n = mpl::norm(t2, len + 1);
        if (t2n > L) t2n = L;   // cannot happen while the magnitudes stay below n
        // Rotate.
        for (int i = 0; i < r1n; ++i) r0[i] = r1[i];
        r0n = r1n;
        for (int i = 0; i < r2n; ++i) r1[i] = r2[i];
        r1n = r2n;
        for (int i = 0; i < t1n; ++i) t0[i] = t1[i];
        t0n = t1n;
        for (int i = 0; i < t2n; ++i) t1[i] = t2[i];
        t1n = t2n;
        t1_negative = !t1_negative;
    }
    // r0 is the gcd (1 when the inverse exists); t0 its cofactor, whose sign
    // is the opposite of t1's.
    bool t0_negative = !t1_negative;
    if (t0_negative && t0n > 0) {
        limb res[L];
        mpl::sub_n(res, nn, t0, nl);   // n - |t0|
        mpl::store(result, p, res, nl);
        mpl::wipe(res, sizeof res);
    } else {
        mpl::store(result, p, t0, t0n);
    }
    mpl::wipe(r0, sizeof r0);
    mpl::wipe(r1, sizeof r1);
    mpl::wipe(r2, sizeof r2);
    mpl::wipe(q, sizeof q);
    mpl::wipe(t0, sizeof t0);
    mpl::wipe(t1, sizeof t1);
    mpl::wipe(t2, sizeof t2);
    mpl::wipe(nn, sizeof nn);
    mpl::wipe(aa, sizeof aa);
}

}  // namespace zuk
