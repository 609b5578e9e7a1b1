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

// r = b^e mod m for trimmed m (mn >= 1), b < m, any e (en may be 0).
// Fixed-window exponentiation; Montgomery for odd m, division otherwise.
// All scratch values are wiped.
void modpow(limb* r, const limb* b, int bn, const limb* e, int en, const limb* m, int mn);
// One exponentiation r = b^e mod m, with modpow's rules.
struct modpow_job {
    limb* r;
    const limb* b;
    int bn;
    const limb* e;
    int en;
    const limb* m;
    int mn;
};
// Both exponentiations; at once where the kernel gains from it (IFMA, odd
// moduli: the two halves of a private RSA operation).
void modpow2(const modpow_job& x, const modpow_job& y);
// modpow for odd m and an exponent of ebits >= 1 bits, and modpow2 for two
// such, on the IFMA kernel (only called when ifma_in_use()).
void modpow_ifma(limb* r, const limb* b, int bn, const limb* e, int ebits, const limb* m, int mn);
void modpow2_ifma(const modpow_job& x, int xbits, const modpow_job& y, int ybits);

}  // namespace zuk::mpl
