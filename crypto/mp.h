// Multiprecision registers: fixed-size unsigned integers of up to MAX_UNITS
// 32-bit units, least significant unit first, worked on at one run-time
// precision (unit_precision), one for each thread. Every operation
// reads, writes and compares exactly unit_precision units and ignores what
// lies above. The heavy operations (multiplication, division, modular
// multiplication and exponentiation, gcd, inverse) run internally on 64-bit
// limbs with 128-bit products, Montgomery reduction and a fixed window; the
// results are exactly those of the unit-level definitions.
#pragma once

#include <cstdint>

namespace zuk {

typedef uint32_t mp_unit;

constexpr int MAX_UNITS = 66;                    // 2112 bits
constexpr int MAX_BIT_PRECISION = MAX_UNITS * 32;
constexpr int UNITSIZE = 32;                     // bits in a unit

// A register: plain array, owned by its user (usually on the stack).
typedef mp_unit mp_register[MAX_UNITS];
// A double-length register for mpr_mul_wide (2 x precision units) plus the
// extra unit mpr_mul_unit_add may carry into.
typedef mp_unit mp_wide_register[2 * MAX_UNITS + 1];

// Precision and small helpers.
// Sets unit_precision (1..MAX_UNITS; other values are clamped) and the
// loop set-up that goes with it.
void mpr_set_precision(int units);
// The current unit_precision (0 before anyone sets it).
int unit_precision();
// Units for a bit count: (bits + 31) / 32.
inline int units_for_bits(int bits) { return (bits + 31) / 32; }

// Zeroes the register (at the current precision) and stores the low 16 bits
// of value in the lowest unit.
void mpr_set_small(mp_unit* r, uint32_t value);
// Zeroes the register at the current precision.
void mpr_clear(mp_unit* r);
// Zeroes all MAX_UNITS units (for registers that held key material).
void mpr_wipe(mp_unit* r);
// dst = src at the current precision.
void mpr_copy(mp_unit* dst, const mp_unit* src);
bool mpr_is_zero(const mp_unit* r);
// Index of the highest non-zero unit plus one (0 for zero).
int mpr_units_used(const mp_unit* r);
// Bit length (0 for zero).
int mpr_bits_used(const mp_unit* r);
// -1, 0 or +1 as unsigned integers.
int mpr_cmp(const mp_unit* a, const mp_unit* b);
// r += 1; returns the carry out of the top unit.
int mpr_incr(mp_unit* r);
// r -= 1; returns the borrow out of the top unit.
int mpr_decr(mp_unit* r);
// Two's complement at the current precision.
void mpr_negate(mp_unit* r);

// Primitives; each returns the carry or borrow out of the top unit.
// a = a + b + carry.
int mpr_add(mp_unit* a, const mp_unit* b, int carry);
// a = a - b - borrow.
int mpr_sub(mp_unit* a, const mp_unit* b, int borrow);
// a = 2a + bit; returns the bit shifted out.
int mpr_shl1(mp_unit* a, int bit);
// acc[0..P-1] += m * unit; the final carry unit is added into acc[P]
// without further carry (acc needs P + 1 units).
void mpr_mul_unit_add(mp_unit* acc, const mp_unit* m, mp_unit unit);
// a >>= n for 1 <= n <= 32 (32 moves whole units down); 0 does nothing.
void mpr_shr_bits(mp_unit* a, int n);

// Arithmetic.
// product = a * b, truncated to the precision (callers make sure it fits).
// product may be a or b.
void mpr_mul(mp_unit* product, const mp_unit* a, const mp_unit* b);
// The full 2 x precision unit product (wide must not overlap a or b).
void mpr_mul_wide(mp_unit* wide, const mp_unit* a, const mp_unit* b);
// 0, or -1 when the divisor is zero (outputs untouched then).
// remainder or quotient may be null; outputs may alias the inputs.
int mpr_divmod(mp_unit* remainder, mp_unit* quotient, const mp_unit* dividend, const mp_unit* divisor);
// 0, or -1 when the divisor is zero (remainder untouched then).
int mpr_rem(mp_unit* remainder, const mp_unit* dividend, const mp_unit* divisor);
// Remainder of division by a 16-bit divisor; 0xFFFF for a zero divisor.
uint16_t mpr_rem_small(const mp_unit* dividend, uint16_t divisor);

// Whether n == p * q, for secret p and q: the product and the comparison
// run in constant time at the current precision (the product's high half
// must be zero too).
bool mpr_is_product(const mp_unit* n, const mp_unit* p, const mp_unit* q);

// Modular multiplication against one prepared modulus at a time.
// Returns 0 (-1 for a zero modulus, nothing prepared then).
int mpr_modmul_prepare(const mp_unit* modulus);
// product = a * b mod the prepared modulus; a and b must be below it.
void mpr_modmul(mp_unit* product, const mp_unit* a, const mp_unit* b);
// Overwrites all modular multiplication state with zeros.
void mpr_modmul_wipe();

// result = base^exponent mod modulus. Returns 0; -1 when base and exponent
// are both zero (result 1); -2 zero modulus; -3 base not below the modulus;
// -4 exponent not below the modulus; -5 the modulus could not be prepared.
// On failure result is 1. The modular state is wiped before it returns.
int mpr_modpow(mp_unit* result, const mp_unit* base, const mp_unit* exponent, const mp_unit* modulus);
// result = gcd(a, b) (gcd(0, b) = b).
void mpr_gcd(mp_unit* result, const mp_unit* a, const mp_unit* b);
// result = a^-1 mod n, below n; callers ensure gcd(a, n) = 1.
void mpr_modinv(mp_unit* result, const mp_unit* a, const mp_unit* n);

// Inspection for tests: true when every byte of the modular multiplication
// state is zero.
bool mpr_modmul_state_is_zero();

}  // namespace zuk
