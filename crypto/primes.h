// Prime search for key generation: a sieve over the primes below 8192, then
// Fermat tests to the bases 2, 3, 5 and 7, with "." (sieve survivor) and
// "*" (base passed) progress on standard output.
#pragma once

#include <cstdint>

#include "crypto/mp.h"

namespace zuk {

// All primes below 8192, ascending, then a 0 terminator.
extern const uint16_t* const small_primes;
constexpr int SMALL_PRIME_COUNT = 1028;   // entries before the terminator

// 32 bits from four trueRandNext bytes, the first most significant.
uint32_t random_unit();
// Zeroes r, then fills n random bits from the lowest unit up.
void random_bits(mp_unit* r, int n);
// 1 if b^(c-1) mod c == 1 for b = 2, 3, 5, 7, else 0. Prints "*" after each
// base that passes.
int fermat_test(const mp_unit* candidate);
// Statuses of a prime search window: no candidate in it passed the sieve;
// none passed the Fermat test. About one window in 400 meets either.
constexpr int PRIME_SIEVE_EMPTY = -13;
constexpr int PRIME_FERMAT_FAILED = -14;

// Replaces r by the next prime above it (== 3 mod 4 once above 8191).
// 0, PRIME_SIEVE_EMPTY, or PRIME_FERMAT_FAILED (r then holds the last
// candidate visited).
int next_prime(mp_unit* r);
// Replaces r (of at most `bits` bits) by the next prime above it, going on
// from window to window where one holds no prime: 0, or a status of
// next_prime when the search passed `bits` bits without a prime.
int next_prime_of_bits(mp_unit* r, int bits);
// r = a random prime of exactly `bits` bits with its two top bits set, by
// next_prime_of_bits.
int random_prime(mp_unit* r, int bits);

// Turns progress output ("." "*" " ") on or off (tests and benchmarks);
// on by default.
void prime_set_progress(bool on);

}  // namespace zuk
