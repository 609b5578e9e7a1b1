// The constant-time private operation: the per-key work when a key is
// first used (the primes' contexts, d mod (p - 1) and d mod (q - 1)), and
// per operation base blinding (c r^e, the result times r^-1), exponent
// blinding (d mod (p - 1) + k (p - 1) with a fresh 64-bit k), the two
// half-size exponentiations, a recombination by masks and the check of the
// result with the public exponent (modulo each prime). Every scratch value
// is wiped, and the stack below the operation too (the kernels' spilled
// registers).
#include "crypto/rsa_crt.h"

#include "crypto/ct.h"
#include "crypto/random.h"
#include "crypto/rsaglue2.h"

namespace zuk {

using mpl::limb;

namespace {

constexpr int L = mpl::MAXL;

// Whether any limb of a from limb `from` on is not zero, as 0 or 1.
limb any_above(const limb* a, int from) {
    limb acc = 0;
    for (int i = from; i < L; ++i) acc |= a[i];
    return ct_nonzero(acc);
}

// n limbs of random bits from the pool.
void random_limbs(limb* out, int n) { mixPoolTake(reinterpret_cast<uint8_t*>(out), sizeof(limb) * n); }

// Zeroes the stack below the caller's frame, where the kernels' frames lay
// (their spilled registers and the digits of the primes): 48 KB reach past
// the deepest of them, the IFMA kernel's (a table of 24 KB and the frames of
// the products under it).
__attribute__((noinline)) void wipe_stack_below() {
    volatile uint8_t area[48 * 1024];
    mpl::wipe(const_cast<uint8_t*>(area), sizeof area);
    __asm__ volatile("" : : "r"(area) : "memory");
}

// 1 when P Q == n and P != Q (the primes are n's two factors), else 0,
// computed and compared over every limb.
limb factors_of(const limb* n, int nn, const limb* P, const limb* Q, int w) {
    limb h[2 * L] = {}, want[2 * L] = {};
    mpl::mul(h, P, w, Q, w);
    for (int i = 0; i < nn; ++i) want[i] = n[i];
    const limb product = ct_equal(h, want, sizeof(limb) * 2 * w), same = ct_equal(P, Q, sizeof(limb) * w);
    const limb ok = product & (same ^ 1);
    mpl::wipe(h, sizeof h);
    return ok;
}

void prepare_prime(rsa_crt_prime* pr, const limb* prime, const limb* d, int n_limbs, int w) {
    mpl::secret_modulus_init(&pr->mod, prime, w);
    limb one[L] = {1};
    for (int i = 0; i < L; ++i) pr->minus_one[i] = pr->exponent[i] = 0;
    mpl::sub_n(pr->minus_one, prime, one, w);
    mpl::mod_bits(pr->exponent, d, 64 * n_limbs, pr->minus_one, w);
}

}  // namespace

void rsa_crt_prepare(rsa_crt_key* k, const mp_unit* n, const mp_unit* e, const mp_unit* d, const mp_unit* p,
                     const mp_unit* q, const mp_unit* u) {
    const int units = unit_precision();
    mpl::wipe(k, sizeof *k);
    k->n_limbs = mpl::load(k->n, n, units);
    const int e_limbs = mpl::load(k->e, e, units);
    k->e_bits = mpl::bit_length(k->e, e_limbs);
    limb D[L], P[L], Q[L], U[L];
    mpl::load_fixed(D, d, units);
    mpl::load_fixed(P, q, units);   // the larger prime, as the key keeps them
    mpl::load_fixed(Q, p, units);
    mpl::load_fixed(U, u, units);
    const int nn = k->n_limbs, half = (nn + 1) / 2;
    // The key's shape: whether the parts keep to the size limits (2048 bits
    // for the modulus and d, 1024 for the primes and u) and whether both
    // primes fit half the modulus size. Declassified: sizes are public (the
    // key packet stores every part's bit count in the clear); this says
    // nothing of the values.
    limb shape[2] = {any_above(P, 16) | any_above(Q, 16) | any_above(U, 16) | any_above(D, 32),
                     any_above(P, half) | any_above(Q, half)};
    ct_declassify(shape, sizeof shape);
    k->status = nn > 32 || k->e_bits > MAX_RSA_MODULUS_BITS || shape[0] ? RSA_KEY_TOO_LARGE : 0;
    if (k->status == 0 && (nn == 0 || k->e_bits == 0)) k->status = RSA_FAILED;
    const int w = shape[1] ? nn : half;
    k->prime_limbs = w;
    if (k->status == 0) {
        mpl::mont_init(&k->mont_n, k->n, nn);
        prepare_prime(&k->big, P, D, nn, w);
        prepare_prime(&k->small, Q, D, nn, w);
        for (int i = 0; i < w; ++i) k->coef[i] = U[i];
        k->factors_ok = factors_of(k->n, nn, P, Q, w);
        k->blind_uses = RSA_BLINDING_USES;   // the first operation draws r
    }
    k->ready = true;
    mpl::wipe(D, sizeof D);
    mpl::wipe(P, sizeof P);
    mpl::wipe(Q, sizeof Q);
    mpl::wipe(U, sizeof U);
}

namespace {

// a b / R mod n, on the modulus's Montgomery context. With b in Montgomery
// form (b R), that is the plain product a b.
void mont_n(limb* r, const limb* a, const limb* b, const rsa_crt_key* k) { mpl::mont_mul(r, a, b, &k->mont_n); }

// A fresh r from the random pool: blind = r^e R, unblind = r^-1 R mod n
// (both in Montgomery form). r has one bit fewer than n, so it is below n.
// Its inverse comes from a variable-time inversion of y = r a for a second
// random a, which shows nothing of r (y is uniform whatever r is), times a.
void renew_blinding(rsa_crt_key* k) {
    const int nn = k->n_limbs;
    const limb* r2 = k->mont_n.r2;
    const int nbits = mpl::bit_length(k->n, nn);
    const int top_bits = nbits - 1 - 64 * (nn - 1);   // of r's top limb, 0 to 63
    const limb top_mask = top_bits == 0 ? 0 : ~limb(0) >> (64 - top_bits);
    limb r[L] = {}, a[L] = {}, y[L] = {};
    random_limbs(r, nn);
    random_limbs(a, nn);
    r[nn - 1] &= top_mask;
    a[nn - 1] &= top_mask;
    mont_n(y, r, a, k);
    mont_n(y, y, r2, k);   // r a
    mp_register yr, nr, inv;
    const int saved = unit_precision();
    mpr_set_precision(MAX_UNITS);
    mpl::store(yr, MAX_UNITS, y, nn);
    mpl::store(nr, MAX_UNITS, k->n, nn);
    mpr_modinv(inv, yr, nr);
    mpl::load(y, inv, MAX_UNITS);
    mpr_set_precision(saved);
    mont_n(y, y, a, k);    // r^-1 R^-1
    mont_n(y, y, r2, k);
    mont_n(k->unblind, y, r2, k);
    mpl::modpow_mont(y, r, k->e, k->e_bits, true, &k->mont_n);
    mont_n(k->blind, y, r2, k);
    k->blind_uses = 0;
    mpl::wipe(r, sizeof r);
    mpl::wipe(a, sizeof a);
    mpl::wipe(y, sizeof y);
    mpr_wipe(yr);
    mpr_wipe(inv);
}

// Between renewals the pair is squared: (r^2)^e and (r^2)^-1.
void next_blinding(rsa_crt_key* k) {
    if (k->blind_uses >= RSA_BLINDING_USES) {
        renew_blinding(k);
    } else {
        mont_n(k->blind, k->blind, k->blind, k);
        mont_n(k->unblind, k->unblind, k->unblind, k);
    }
    ++k->blind_uses;
}

// e = exponent + x (prime - 1) for a fresh random x of 64 bits: w + 1 limbs.
void blinded_exponent(limb* e, const rsa_crt_prime* pr, int w) {
    limb x;
    random_limbs(&x, 1);
    for (int i = 0; i < L; ++i) e[i] = i < w ? pr->exponent[i] : 0;
    e[w] = mpl::addmul_1(e, pr->minus_one, w, x);
    mpl::wipe(&x, sizeof x);
}

// m = t Q + mQ with t = (mP - mQ) coef mod P (Garner's form), every step by
// masks and Montgomery products. mQ may exceed P (primes stored either way
// round): its product with R^2 reduces it.
void recombine(limb* m, const limb* mP, const limb* mQ, const rsa_crt_key* k) {
    const int w = k->prime_limbs;
    const mpl::mont_ctx* cp = &k->big.mod.mont;
    limb x[L] = {}, y[L] = {}, t[L] = {}, h[2 * L] = {};
    mpl::mont_mul(x, mQ, cp->r2, cp);   // mQ R mod P
    mpl::mont_mul(y, mP, cp->r2, cp);   // mP R mod P
    mpl::sub_mod(t, y, x, cp->m, w);
    mpl::mont_mul(t, t, k->coef, cp);   // (mP - mQ) coef mod P
    mpl::mul(h, t, w, k->small.mod.mont.m, w);
    limb carry = mpl::add_n(h, h, mQ, w);
    for (int i = w; i < 2 * w; ++i) {
        h[i] += carry;
        carry = ct_less(h[i], carry);
    }
    for (int i = 0; i < k->n_limbs; ++i) m[i] = h[i];
    mpl::wipe(x, sizeof x);
    mpl::wipe(y, sizeof y);
    mpl::wipe(t, sizeof t);
    mpl::wipe(h, sizeof h);
}

int private_steps(limb* m, const limb* c, rsa_crt_key* k) {
    const int nn = k->n_limbs, w = k->prime_limbs;
    limb cb[L] = {}, cP[L] = {}, cQ[L] = {}, eP[L] = {}, eQ[L] = {}, mP[L] = {}, mQ[L] = {};
    next_blinding(k);
    mont_n(cb, c, k->blind, k);   // c r^e
    mpl::reduce_secret(cP, cb, nn, &k->big.mod.mont);
    mpl::reduce_secret(cQ, cb, nn, &k->small.mod.mont);
    blinded_exponent(eP, &k->big, w);
    blinded_exponent(eQ, &k->small, w);
    const int ebits = 64 * (w + 1);
    mpl::modpow2_secret({mP, cP, eP, ebits, &k->big.mod, false}, {mQ, cQ, eQ, ebits, &k->small.mod, false});
    recombine(cb, mP, mQ, k);
    // cb = (c r^e)^d = m r for a good key; it is below 2^(64 nn) whatever the
    // key, which is all the product needs.
    mont_n(m, cb, k->unblind, k);
    // The check, modulo each prime: m^e against c, which with primes that are
    // n's two factors is the check modulo n.
    mpl::reduce_secret(eP, m, nn, &k->big.mod.mont);
    mpl::reduce_secret(eQ, m, nn, &k->small.mod.mont);
    mpl::modpow2_secret({mP, eP, k->e, k->e_bits, &k->big.mod, true}, {mQ, eQ, k->e, k->e_bits, &k->small.mod, true});
    mpl::reduce_secret(cP, c, nn, &k->big.mod.mont);
    mpl::reduce_secret(cQ, c, nn, &k->small.mod.mont);
    const limb halves = limb{ct_equal(mP, cP, sizeof(limb) * w)} & limb{ct_equal(mQ, cQ, sizeof(limb) * w)};
    limb good = k->factors_ok & halves;
    // Declassified: the result after its check with the public exponent (it
    // is the signature or the opened block the caller hands on), and the
    // check's verdict.
    ct_declassify(&good, sizeof good);
    ct_declassify(m, sizeof(limb) * nn);
    for (limb* v : {cb, cP, cQ, eP, eQ, mP, mQ}) mpl::wipe(v, sizeof(limb) * L);
    mpl::mont_wipe_scratch();
    return good ? 0 : -1;
}

}  // namespace

int rsa_crt_private(limb* m, const limb* c, rsa_crt_key* k) {
    const int status = private_steps(m, c, k);
    wipe_stack_below();
    if (status != 0) mpl::wipe(m, sizeof(limb) * k->n_limbs);
    return status;
}

}  // namespace zuk
