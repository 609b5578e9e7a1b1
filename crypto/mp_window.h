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

// acc = base^e for ebits >= 1, where table[0] holds one and table[1] the
// base, both in the field's form, and table has room for 1 << window_bits
// entries (filled here with the powers). F provides mul(r, a, b) and
// sqr(r, a) on E, which may alias r. The caller wipes table and acc.
template <class F, class E>
void window_pow(const F& f, E* table, E& acc, const limb* e, int ebits) {
    const int w = window_bits(ebits);
    for (int i = 2; i < (1 << w); ++i) f.mul(table[i], table[i - 1], table[1]);
    // Left to right over windows of w bits from the top window down.
    const int top = ((ebits + w - 1) / w) * w - w;
    acc = table[window_at(e, ebits, top, w)];
    for (int pos = top - w; pos > -w; pos -= w) {
        for (int s = 0; s < w; ++s) f.sqr(acc, acc);
        const unsigned v = window_at(e, ebits, pos, w);
        if (v) f.mul(acc, acc, table[v]);
    }
}

}  // namespace zuk::mpl
