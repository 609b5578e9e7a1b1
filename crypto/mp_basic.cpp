// Registers at the working precision: the precision itself, the small
// helpers and the unit-level primitives (add, subtract, shift, multiply-
// accumulate by one unit). These run a unit at a time on 32-bit units with
// 64-bit intermediates; the compiler unrolls and vectorises the plain loops,
// so no hand-made jump table is kept.
#include "crypto/mp.h"

namespace zuk {

namespace {
// Each thread works at its own precision: signature checks run on worker
// threads beside a main thread at another.
thread_local int g_precision = 0;
}

void mpr_set_precision(int units) {
    if (units < 1) units = 1;
    if (units > MAX_UNITS) units = MAX_UNITS;
    g_precision = units;
}

int unit_precision() { return g_precision; }

void mpr_set_small(mp_unit* r, uint32_t value) {
    mpr_clear(r);
    r[0] = value & 0xFFFF;
}

void mpr_clear(mp_unit* r) {
    for (int i = 0; i < g_precision; ++i) r[i] = 0;
}

void mpr_wipe(mp_unit* r) {
    volatile mp_unit* v = r;
    // Runs to MAX_UNITS rather than the current precision, so units left from a wider setting go
    // too; the array must be that long.
    for (int i = 0; i < MAX_UNITS; ++i) v[i] = 0;
}

void mpr_copy(mp_unit* dst, const mp_unit* src) {
    if (dst == src) return;
    for (int i = 0; i < g_precision; ++i) dst[i] = src[i];
}

bool mpr_is_zero(const mp_unit* r) {
    for (int i = 0; i < g_precision; ++i)
        if (r[i]) return false;
    return true;
}

int mpr_units_used(const mp_unit* r) {
    int i = g_precision;
    while (i > 0 && r[i - 1] == 0) --i;
    return i;
}

int mpr_bits_used(const mp_unit* r) {
    int u = mpr_units_used(r);
    if (u == 0) return 0;
    // Units {5, 1} give 32 + (32 - 31) = 33 bits. The zero case returned earlier because
    // __builtin_clz is undefined for 0.
    return 32 * (u - 1) + (32 - __builtin_clz(r[u - 1]));
}

int mpr_cmp(const mp_unit* a, const mp_unit* b) {
    for (int i = g_precision - 1; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

int mpr_incr(mp_unit* r) {
    for (int i = 0; i < g_precision; ++i)
        if (++r[i] != 0) return 0;
    return 1;
}

int mpr_decr(mp_unit* r) {
    // The borrow moves on only past units that were zero before the decrement.
    for (int i = 0; i < g_precision; ++i)
        if (r[i]-- != 0) return 0;
    return 1;
}

// Uses -x = ~(x - 1); zero becomes all ones and then zero again.
void mpr_negate(mp_unit* r) {
    mpr_decr(r);
    for (int i = 0; i < g_precision; ++i) r[i] = ~r[i];
}

int mpr_add(mp_unit* a, const mp_unit* b, int carry) {
    uint64_t c = carry ? 1 : 0;
    for (int i = 0; i < g_precision; ++i) {
        c += static_cast<uint64_t>(a[i]) + b[i];
        a[i] = static_cast<mp_unit>(c);
        c >>= 32;
    }
    return static_cast<int>(c);
}

int mpr_sub(mp_unit* a, const mp_unit* b, int borrow) {
    uint64_t br = borrow ? 1 : 0;
    for (int i = 0; i < g_precision; ++i) {
        // A negative difference wraps in 64 bits and sets bit 32: 0 - 1 stores 0xFFFFFFFF and
        // borrows 1.
        uint64_t t = static_cast<uint64_t>(a[i]) - b[i] - br;
        a[i] = static_cast<mp_unit>(t);
        br = (t >> 32) & 1;
    }
    return static_cast<int>(br);
}

int mpr_shl1(mp_unit* a, int bit) {
    mp_unit in = bit ? 1 : 0;
    for (int i = 0; i < g_precision; ++i) {
        mp_unit out = a[i] >> 31;
        a[i] = (a[i] << 1) | in;
        in = out;
    }
    return static_cast<int>(in);
}

void mpr_mul_unit_add(mp_unit* acc, const mp_unit* m, mp_unit unit) {
    uint64_t c = 0;
    for (int i = 0; i < g_precision; ++i) {
        // Cannot overflow: (2^32 - 1)^2 + 2(2^32 - 1) is exactly 2^64 - 1.
        c += static_cast<uint64_t>(m[i]) * unit + acc[i];
        acc[i] = static_cast<mp_unit>(c);
        c >>= 32;
    }
    // The accumulator therefore needs one unit more than the precision.
    acc[g_precision] += static_cast<mp_unit>(c);
}

void mpr_shr_bits(mp_unit* a, int n) {
    if (n <= 0) return;
    const int p = g_precision;
    if (n >= 32) {
        for (int i = 0; i + 1 < p; ++i) a[i] = a[i + 1];
        if (p > 0) a[p - 1] = 0;
        return;
    }
    for (int i = 0; i < p; ++i) {
        // Going upwards reads the higher unit before it is overwritten.
        mp_unit hi = i + 1 < p ? a[i + 1] : 0;
        a[i] = (a[i] >> n) | (hi << (32 - n));
    }
}

}  // namespace zuk
