// Modular multiplication against one prepared modulus, and modular
// exponentiation. The prepared modulus (possibly a secret prime) lives in
// module state from mpr_modmul_prepare to mpr_modmul_wipe.
#include "crypto/mp.h"
#include "crypto/mp_limbs.h"

namespace zuk {

using mpl::limb;

namespace {
struct modmul_state {
    limb mod_copy[mpl::MAXL];
    int mod_limbs;
    int mod_bits;
    int mod_units;
};
modmul_state g_mod;
}  // namespace

int mpr_modmul_prepare(const mp_unit* modulus) {
    const int p = unit_precision();
    limb m[mpl::MAXL];
    int mn = mpl::load(m, modulus, p);
    if (mn == 0) return -1;
    for (int i = 0; i < mpl::MAXL; ++i) g_mod.mod_copy[i] = i < mn ? m[i] : 0;
    g_mod.mod_limbs = mn;
    g_mod.mod_bits = mpl::bit_length(m, mn);
    g_mod.mod_units = (g_mod.mod_bits + 31) / 32;
    mpl::wipe(m, sizeof m);
    return 0;
}

void mpr_modmul(mp_unit* product, const mp_unit* a, const mp_unit* b) {
    const int p = unit_precision();
    limb la[mpl::MAXL], lb[mpl::MAXL], t[mpl::MAXW], r[mpl::MAXL];
    int an = mpl::load(la, a, p), bn = mpl::load(lb, b, p);
    if (an == 0 || bn == 0 || g_mod.mod_limbs == 0) {
        mpr_clear(product);
    } else {
        mpl::mul(t, la, an, lb, bn);
        mpl::mod(r, t, an + bn, g_mod.mod_copy, g_mod.mod_limbs);
        mpl::store(product, p, r, g_mod.mod_limbs);
    }
    mpl::wipe(la, sizeof la);
    mpl::wipe(lb, sizeof lb);
    mpl::wipe(t, sizeof t);
    mpl::wipe(r, sizeof r);
}

void mpr_modmul_wipe() { mpl::wipe(&g_mod, sizeof g_mod); }

bool mpr_modmul_state_is_zero() {
    return mpl::all_zero(&g_mod, sizeof g_mod);
}

int mpr_modpow(mp_unit* result, const mp_unit* base, const mp_unit* exponent, const mp_unit* modulus) {
    const int p = unit_precision();
    mpr_set_small(result, 1);
    const bool base_zero = mpr_is_zero(base), exp_zero = mpr_is_zero(exponent);
    if (base_zero && exp_zero) return -1;
    if (mpr_is_zero(modulus)) return -2;
    if (mpr_cmp(base, modulus) >= 0) return -3;
    if (mpr_cmp(exponent, modulus) >= 0) return -4;
    if (exp_zero) return 0;
    // Key material (private exponents, primes) passes through these limbs.
    limb b[mpl::MAXL], e[mpl::MAXL], m[mpl::MAXL], r[mpl::MAXL];
    int bn = mpl::load(b, base, p), en = mpl::load(e, exponent, p), mn = mpl::load(m, modulus, p);
    // The exponentiation keeps its own Montgomery state on the stack and wipes
    // it; the prepared-modulus state is left wiped as well.
    mpl::modpow(r, b, bn, e, en, m, mn);
    mpl::store(result, p, r, mn);
    mpr_modmul_wipe();
    mpl::wipe(b, sizeof b);
    mpl::wipe(e, sizeof e);
    mpl::wipe(m, sizeof m);
    mpl::wipe(r, sizeof r);
    return 0;
}

}  // namespace zuk
