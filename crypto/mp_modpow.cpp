// Modular exponentiation on limbs: a fixed window over a table of powers, in
// radix 2^52 with AVX-512 IFMA where that kernel is in use, in Montgomery
// form on 64-bit limbs otherwise, and through division for even moduli. All
// of it (the table, the accumulator and the context may hold secret values)
// is wiped at the end.
#include "crypto/mp_limbs.h"
#include "crypto/mp_window.h"

namespace zuk::mpl {

int window_bits(int ebits) {
    if (ebits <= 24) return 1;
    if (ebits <= 64) return 3;
    if (ebits <= 256) return 4;
    if (ebits <= 768) return 5;
    return 6;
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
    static_assert(sizeof(residue) * 64 <= 1 << 20, "table size");
    residue table[64];
    residue acc = {}, base = {};
    for (int i = 0; i < n; ++i) base.v[i] = i < bn ? b[i] : 0;
    mont_ctx ctx;
    if (odd) {
        mont_init(&ctx, m, n);
        residue one = {{1}};
        to_mont(table[0].v, one.v, &ctx);
        to_mont(table[1].v, base.v, &ctx);
        window_pow(MontField{{e, ebits}, &ctx}, table, acc, ebits);
        from_mont(r, acc.v, &ctx);
        wipe(&ctx, sizeof ctx);
    } else {
        table[0] = residue{};
        table[0].v[0] = n > 1 || m[0] > 1 ? 1 : 0;
        table[1] = base;
        window_pow(DivField{{e, ebits}, m, n}, table, acc, ebits);
        for (int i = 0; i < n; ++i) r[i] = acc.v[i];
    }
    wipe(table, sizeof(residue) << window_bits(ebits));
    wipe(&acc, sizeof acc);
    wipe(&base, sizeof base);
    mont_wipe_scratch();
}

void modpow2(const modpow_job& x, const modpow_job& y) {
    const int xbits = bit_length(x.e, x.en), ybits = bit_length(y.e, y.en);
    if (ifma_in_use() && (x.m[0] & 1) && (y.m[0] & 1) && xbits > 0 && ybits > 0) {
        modpow2_ifma(x, xbits, y, ybits);
        return;
    }
    modpow(x.r, x.b, x.bn, x.e, x.en, x.m, x.mn);
    modpow(y.r, y.b, y.bn, y.e, y.en, y.m, y.mn);
}

}  // namespace zuk::mpl
