// Fixed-window exponentiation written once over the residue arithmetic of
// each kernel (Montgomery on limbs, plain division, radix 2^52 with IFMA).
// Internal to crypto/.
#pragma once

#include "crypto/mp_limbs.h"

namespace zuk::mpl {

// Width of the window for an exponent of ebits bits.
int window_bits(int ebits);
// Bits [pos, pos + w) of e; bits at or above ebits read as zero.
unsigned window_at(const limb* e, int ebits, int pos, int w);

// The exponent of a field that runs one exponentiation: select sets out to
// the table entry for the window at pos and says whether it is not the
// entry for zero.
struct one_exponent {
    const limb* e;
    int ebits;
    template <class E>
    bool select(E& out, const E* table, int pos, int w) const {
        const unsigned v = window_at(e, ebits, pos, w);
        out = table[v];
        return v != 0;
    }
};

// acc = base^e for an exponent of ebits >= 1 bits, where table[0] holds one
// and table[1] the base, both in the field's form, and table has room for
// 1 << window_bits(ebits) entries (filled here with the powers). F provides
// mul(r, a, b) and sqr(r, a) on E, which may alias r, and select as above
// (a field that runs several exponentiations at once gives each its own
// window of its own exponent). The caller wipes table and acc.
template <class F, class E>
void window_pow(const F& f, E* table, E& acc, int ebits) {
    const int w = window_bits(ebits);
    for (int i = 2; i < (1 << w); ++i) f.mul(table[i], table[i - 1], table[1]);
    // Left to right over windows of w bits from the top window down.
    const int top = ((ebits + w - 1) / w) * w - w;
    f.select(acc, table, top, w);
    E factor;
    for (int pos = top - w; pos > -w; pos -= w) {
        for (int s = 0; s < w; ++s) f.sqr(acc, acc);
        if (f.select(factor, table, pos, w)) f.mul(acc, acc, factor);
    }
    wipe(&factor, sizeof factor);
}

}  // namespace zuk::mpl
