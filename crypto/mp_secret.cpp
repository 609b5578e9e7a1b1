// Constant-time limb arithmetic for secret operands and moduli: masked
// subtractions in place of comparisons, powers of two by doubling in place
// of division, and reduction through Montgomery products. Loop lengths are
// the limb and bit counts the callers give, which are not considered secret.
// Scratch limbs hold secret values and are wiped before returning.
#include "crypto/ct.h"
#include "crypto/mp_limbs.h"
#include "crypto/mp_rows.h"

namespace zuk::mpl {

void sub_mod(limb* r, const limb* a, const limb* b, const limb* m, int n) {
    limb t[MAXL];
    const uint64_t back = ct_mask(sub_n(r, a, b, n));
    for (int i = 0; i < n; ++i) t[i] = m[i] & back;
    add_n(r, r, t, n);
    wipe(t, sizeof t);
}

namespace {

// x = 2x + bit; returns the bit shifted out of the top limb.
limb shl1(limb* x, limb bit, int n) {
    for (int i = 0; i < n; ++i) {
        const limb top = x[i] >> 63;
        x[i] = (x[i] << 1) | bit;
        bit = top;
    }
    return bit;
}

}  // namespace

void pow2_mod(limb* r, int k, const limb* m, int n) {
    for (int i = 0; i < n; ++i) r[i] = i == 0;
    for (int i = 0; i < k; ++i) sub_if_ge(r, r, shl1(r, 0, n), m, n);
}

void mod_bits(limb* r, const limb* u, int ubits, const limb* m, int n) {
    for (int i = 0; i < n; ++i) r[i] = 0;
    for (int b = ubits - 1; b >= 0; --b) sub_if_ge(r, r, shl1(r, (u[b >> 6] >> (b & 63)) & 1, n), m, n);
}

void mont_init_secret(mont_ctx* c, const limb* m, int n) {
    c->n = n;
    for (int i = 0; i < MAXL; ++i) c->m[i] = i < n ? m[i] : 0;
    // Newton's iteration for m^-1 mod 2^64, as in mont_init.
    limb inv = m[0];
    for (int i = 0; i < 5; ++i) inv *= 2 - m[0] * inv;
    c->minv = ~inv + 1;
    for (int i = 0; i < MAXL; ++i) c->r2[i] = 0;
    pow2_mod(c->r2, 128 * n, m, n);
}

// One Montgomery reduction of u (below m R) gives u R^-1 mod m; a product
// with R^2 takes out the R^-1.
void reduce_secret(limb* r, const limb* u, int un, const mont_ctx* c) {
    limb t[MAXW] = {};
    for (int i = 0; i < un; ++i) t[i] = u[i];
    mont_reduce(r, t, c);
    mont_mul(r, r, c->r2, c);
    wipe(t, sizeof t);
    mont_wipe_scratch();
}

void secret_modulus_init(secret_modulus* s, const limb* m, int n) {
    mont_init_secret(&s->mont, m, n);
    // k0 = -m^-1 mod 2^52 (the low bits of minv) and mk = m k0, whose lowest
    // 52 bits are all ones.
    limb k0 = s->mont.minv & ((limb(1) << 52) - 1);
    for (int i = 0; i < MAXL; ++i) s->ifma_mk[i] = s->ifma_rr[i] = 0;
    mul(s->ifma_mk, m, n, &k0, 1);
    s->ifma_kd = ifma_secret_digits(n);
    pow2_mod(s->ifma_rr, 104 * s->ifma_kd, s->ifma_mk, n + 1);
    wipe(&k0, sizeof k0);
}

}  // namespace zuk::mpl
