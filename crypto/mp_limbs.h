// The engine under the registers: unsigned integers as arrays of 64-bit
// limbs, least significant first, with explicit lengths, 128-bit products,
// word-level division and Montgomery multiplication. Internal to crypto/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/mp.h"

namespace zuk::mpl {

using limb = uint64_t;
using u128 = unsigned __int128;

constexpr int MAXL = (MAX_UNITS + 1) / 2 + 1;   // limbs of one register, plus one
constexpr int MAXW = 2 * MAXL + 2;              // limbs of a double-length value

// Overwrites n bytes with zeros in a way the compiler keeps.
void wipe(void* p, size_t n);
// True when all n bytes are zero (for checking that state was wiped).
bool all_zero(const void* p, size_t n);

// Register <-> limbs at `units` units. load zeroes (units + 1) / 2 limbs
// first and returns the trimmed limb length; store writes exactly `units`
// units (limbs past n count as zero).
int load(limb* d, const mp_unit* s, int units);
void store(mp_unit* d, int units, const limb* s, int n);
// load without trimming, for secret values: every limb of d is written and
// the length is the precision's (units), not the value's.
void load_fixed(limb* d, const mp_unit* s, int units);

inline int norm(const limb* a, int n) {
    while (n > 0 && a[n - 1] == 0) --n;
    return n;
}
int cmp(const limb* a, int an, const limb* b, int bn);
int bit_length(const limb* a, int n);

limb add_n(limb* r, const limb* a, const limb* b, int n);
limb sub_n(limb* r, const limb* a, const limb* b, int n);
// r[0..n) += a[0..n) * b; returns the carry limb.
limb addmul_1(limb* r, const limb* a, int n, limb b);
// Chooses the multiplication kernels: 0 portable, 1 mulx/adx, 2 mulx/adx
// with exponentiation in radix 2^52 on AVX-512 IFMA, each where the CPU has
// it (else the best below it), -1 the best available. Returns the kernel in
// use.
int addmul_kernel(int choice);
// Whether exponentiation runs on the IFMA kernel (chosen once, as above).
bool ifma_in_use();
// r[0..an+bn) = a * b (an, bn >= 1; r must not overlap a or b).
void mul(limb* r, const limb* a, int an, const limb* b, int bn);
// r[0..2n) = a * a (r must not overlap a).
void sqr(limb* r, const limb* a, int n);
// q[0..un-vn+1) = u / v, r[0..vn) = u % v, for trimmed v (vn >= 1) and
// un >= vn. q may be null. No aliasing.
void divrem(limb* q, limb* r, const limb* u, int un, const limb* v, int vn);
// r = u mod v with the same rules, sized vn; handles un < vn.
void mod(limb* r, const limb* u, int un, const limb* v, int vn);

// Montgomery form for an odd modulus of n limbs (R = 2^(64n)).
struct mont_ctx {
    limb m[MAXL];
    limb r2[MAXL];   // R^2 mod m
    limb minv;       // -m^-1 mod 2^64
    int n;
};
void mont_init(mont_ctx* c, const limb* m, int n);
// r = a * b / R mod m for a, b < m (r may alias a or b).
void mont_mul(limb* r, const limb* a, const limb* b, const mont_ctx* c);
void mont_sqr(limb* r, const limb* a, const mont_ctx* c);
void to_mont(limb* r, const limb* a, const mont_ctx* c);
// Wipes the products the Montgomery operations leave behind (modpow does it
// itself; callers of the single operations call it when done).
void mont_wipe_scratch();
void from_mont(limb* r, const limb* a, const mont_ctx* c);
// r = t / R mod m for t[0..2n) below m R (t is overwritten).
void mont_reduce(limb* r, limb* t, const mont_ctx* c);

// r = b^e mod m for trimmed m (mn >= 1), b < m, any e (en may be 0).
// Fixed-window exponentiation; Montgomery for odd m, division otherwise.
// All scratch values are wiped.
void modpow(limb* r, const limb* b, int bn, const limb* e, int en, const limb* m, int mn);
// modpow for odd m and an exponent of ebits >= 1 bits on the IFMA kernel
// (only called when ifma_in_use()).
void modpow_ifma(limb* r, const limb* b, int bn, const limb* e, int ebits, const limb* m, int mn);

// Constant-time arithmetic for secret operands and secret moduli (primes):
// no branch and no memory index depends on a value; loop lengths are the
// limb counts given, which are not considered secret.

// (sub_if_ge, the masked final subtraction, is in crypto/mp_rows.h.)
// r = a - b mod m for a, b < m (r may alias a or b).
void sub_mod(limb* r, const limb* a, const limb* b, const limb* m, int n);
// r = 2^k mod m for an m of n limbs (m > 1), by k doublings.
void pow2_mod(limb* r, int k, const limb* m, int n);
// r = u mod m, u of ubits bits, one bit at a time (any m of n limbs; for
// the even moduli p - 1).
void mod_bits(limb* r, const limb* u, int ubits, const limb* m, int n);
// mont_init for a secret odd modulus of n limbs.
void mont_init_secret(mont_ctx* c, const limb* m, int n);
// r = u mod m for u below m R (R = 2^(64 c->n)) of un <= 2 c->n limbs,
// through a Montgomery reduction and product (c from mont_init_secret); r
// has c->n limbs.
void reduce_secret(limb* r, const limb* u, int un, const mont_ctx* c);

// A secret odd modulus as each kernel takes it: the Montgomery context on
// 64-bit limbs, and for the IFMA kernel the scaled modulus mk = m k0 (k0 =
// -m^-1 mod 2^52, n + 1 limbs) with R^2 mod mk for R = 2^(52 kd).
struct secret_modulus {
    mont_ctx mont;
    limb ifma_mk[MAXL];
    limb ifma_rr[MAXL];
    int ifma_kd;
};
// Fills a secret_modulus for m of n limbs, in constant time.
void secret_modulus_init(secret_modulus* s, const limb* m, int n);
// r = b^e mod m for b < m, with ebits exponent bits (not considered
// secret; bits past the exponent's value are zero): for a secret exponent a
// fixed window that always multiplies, over a table read by a masked scan of
// every entry; a public one (exponent_public) skips its zero windows.
struct secret_pow_job {
    limb* r;
    const limb* b;
    const limb* e;
    int ebits;
    const secret_modulus* m;
    bool exponent_public;
};
void modpow_secret(const secret_pow_job& j);
// The same over a Montgomery context alone (the modulus may be public, the
// base secret).
void modpow_mont(limb* r, const limb* b, const limb* e, int ebits, bool exponent_public, const mont_ctx* c);
// Both, at once on the IFMA kernel (same modulus size).
void modpow2_secret(const secret_pow_job& x, const secret_pow_job& y);
void modpow2_ifma_secret(const secret_pow_job& x, const secret_pow_job& y);
// The number of 52-bit digits the IFMA kernel works a secret modulus of n
// limbs at (its scaled form, up to 64 n + 52 bits, and 2 bits of room).
inline int ifma_secret_digits(int n) { return (64 * n + 52 + 2 + 51) / 52; }

}  // namespace zuk::mpl
