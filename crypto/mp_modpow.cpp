// Modular exponentiation on limbs: a fixed window over a table of powers, in
// radix 2^52 with AVX-512 IFMA where that kernel is in use, in Montgomery
// form on 64-bit limbs otherwise, and through division for even moduli; and
// the constant-time form for secret moduli, over a context made in constant
// time (modpow_secret). All of it (the table, the accumulator and the
// context may hold secret values) is wiped at the end.
#include "crypto/mp_limbs.h"
#include "crypto/mp_window.h"

namespace zuk::mpl {

int window_bits(int ebits) {
    if (ebits <= 24) return 1;
    if (ebits <= 64) return 3;
    if (ebits <= 768) return 4;
    return MAX_WINDOW;
}

unsigned window_at(const limb* e, int ebits, int pos, int w) {
    unsigned v = 0;
    for (int b = pos + w - 1; b >= pos; --b) {
        v <<= 1;
        if (b < ebits) v |= (e[b >> 6] >> (b & 63)) & 1;
    }
    return v;
}

namespace {

struct residue {
    limb v[MAXL];
};

struct MontField : one_exponent {
    const mont_ctx* c;
    void mul(residue& r, const residue& a, const residue& b) const { mont_mul(r.v, a.v, b.v, c); }
    void sqr(residue& r, const residue& a) const { mont_sqr(r.v, a.v, c); }
};

// Plain modular products through division, for even moduli.
struct DivField : one_exponent {
    const limb* m;
    int n;
    void mul(residue& r, const residue& a, const residue& b) const {
        limb t[MAXW];
        mpl::mul(t, a.v, n, b.v, n);
        mod(r.v, t, 2 * n, m, n);
        wipe(t, sizeof t);
    }
    void sqr(residue& r, const residue& a) const { mul(r, a, a); }
};

}  // namespace

void modpow(limb* r, const limb* b, int bn, const limb* e, int en, const limb* m, int mn) {
    const int n = mn;
    en = norm(e, en);
    const int ebits = bit_length(e, en);
    const bool odd = m[0] & 1;
    if (ebits == 0) {
        for (int i = 0; i < n; ++i) r[i] = i == 0 ? (n > 1 || m[0] > 1) : 0;
        return;
    }
    if (odd && ifma_in_use()) {
        modpow_ifma(r, b, bn, e, ebits, m, mn);
        return;
    }
    if (odd) {
        mont_ctx ctx;
        mont_init(&ctx, m, n);
        limb base[MAXL] = {};
        for (int i = 0; i < bn; ++i) base[i] = b[i];
        modpow_mont(r, base, e, ebits, true, &ctx);
        wipe(&ctx, sizeof ctx);
        wipe(base, sizeof base);
        return;
    }
    residue table[1 << MAX_WINDOW], acc = {};
    table[0] = residue{};
    table[0].v[0] = n > 1 || m[0] > 1 ? 1 : 0;
    for (int i = 0; i < n; ++i) table[1].v[i] = i < bn ? b[i] : 0;
    window_pow(DivField{{e, ebits, n, true}, m, n}, table, acc, ebits);
    for (int i = 0; i < n; ++i) r[i] = acc.v[i];
    wipe(table, sizeof(residue) << window_bits(ebits));
    wipe(&acc, sizeof acc);
}

void modpow_mont(limb* r, const limb* b, const limb* e, int ebits, bool exponent_public, const mont_ctx* c) {
    residue table[1 << MAX_WINDOW], acc = {}, base = {};
    for (int i = 0; i < c->n; ++i) base.v[i] = b[i];
    residue one = {{1}};
    to_mont(table[0].v, one.v, c);
    to_mont(table[1].v, base.v, c);
    window_pow(MontField{{e, ebits, c->n, exponent_public}, c}, table, acc, ebits);
    from_mont(r, acc.v, c);
    wipe(table, sizeof(residue) << window_bits(ebits));
    wipe(&acc, sizeof acc);
    wipe(&base, sizeof base);
    mont_wipe_scratch();
}

void modpow_secret(const secret_pow_job& j) { modpow_mont(j.r, j.b, j.e, j.ebits, j.exponent_public, &j.m->mont); }

void modpow2_secret(const secret_pow_job& x, const secret_pow_job& y) {
    if (ifma_in_use()) {
        modpow2_ifma_secret(x, y);
        return;
    }
    modpow_secret(x);
    modpow_secret(y);
}

}  // namespace zuk::mpl
