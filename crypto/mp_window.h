// Fixed-window exponentiation written once over the residue arithmetic of
// each kernel (Montgomery on limbs, plain division, radix 2^52 with IFMA).
// For a secret exponent the schedule depends on the exponent's length only:
// every window multiplies (by table[0] = one for a zero window), and the
// table entry is read by a masked scan of all entries, so that neither the
// time nor the memory touched tell the exponent's bits. A public exponent
// (e, or a number being tested for primality) skips its zero windows and
// reads its entries directly. Internal to crypto/.
#pragma once

#include "crypto/ct.h"
#include "crypto/mp_limbs.h"

namespace zuk::mpl {

// Width of the window for an exponent of ebits bits: at most MAX_WINDOW.
constexpr int MAX_WINDOW = 5;
int window_bits(int ebits);
// Bits [pos, pos + w) of e; bits at or above ebits read as zero.
unsigned window_at(const limb* e, int ebits, int pos, int w);

namespace {
// out[0..words) = the words of entry v of a table of entries records of
// stride words each, reading every entry. (Internal linkage: each kernel's
// file compiles its own, for its own instruction set.)
inline void masked_pick(uint64_t* out, const uint64_t* table, int stride, int entries, unsigned v, int words) {
    for (int k = 0; k < words; ++k) out[k] = 0;
    for (int i = 0; i < entries; ++i) {
        const uint64_t take = ct_mask(1 ^ ct_nonzero(static_cast<uint64_t>(i) ^ v));
        const uint64_t* entry = table + static_cast<size_t>(i) * stride;
        for (int k = 0; k < words; ++k) out[k] |= entry[k] & take;
    }
}
}  // namespace

// The exponent of a field that runs one exponentiation: select sets out to
// the table entry for the window at pos, of the first `words` 64-bit words
// of each entry (the rest of out is left as it is); skips says whether the
// window at pos may be left out (a zero window of a public exponent).
struct one_exponent {
    const limb* e;
    int ebits;
    int words;
    bool is_public;
    template <class E>
    void select(E& out, const E* table, int entries, int pos, int w) const {
        static_assert(sizeof(E) % 8 == 0, "entries of whole words");
        const unsigned v = window_at(e, ebits, pos, w);
        if (is_public) {
            out = table[v];
            return;
        }
        masked_pick(reinterpret_cast<uint64_t*>(&out), reinterpret_cast<const uint64_t*>(table),
                    static_cast<int>(sizeof(E) / 8), entries, v, words);
    }
    bool skips(int pos, int w) const { return is_public && window_at(e, ebits, pos, w) == 0; }
};

// acc = base^e for an exponent of ebits >= 1 bits, where table[0] holds one
// and table[1] the base, both in the field's form, and table has room for
// 1 << window_bits(ebits) entries (1 << MAX_WINDOW will do) (filled here with the powers). F provides
// mul(r, a, b) and sqr(r, a) on E, which may alias r, select and skips as above
// (a field that runs several exponentiations at once gives each its own
// window of its own exponent). The caller wipes table and acc.
template <class F, class E>
void window_pow(const F& f, E* table, E& acc, int ebits) {
    const int w = window_bits(ebits), entries = 1 << w;
    for (int i = 2; i < entries; ++i) f.mul(table[i], table[i - 1], table[1]);
    // Left to right over windows of w bits from the top window down.
    const int top = ((ebits + w - 1) / w) * w - w;
    acc = table[0];
    f.select(acc, table, entries, top, w);
    E factor = table[0];
    for (int pos = top - w; pos > -w; pos -= w) {
        for (int s = 0; s < w; ++s) f.sqr(acc, acc);
        if (f.skips(pos, w)) continue;
        f.select(factor, table, entries, pos, w);
        f.mul(acc, acc, factor);
    }
    wipe(&factor, sizeof factor);
}

}  // namespace zuk::mpl
