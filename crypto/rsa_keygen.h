// RSA key generation: two random primes, the smallest suitable public
// exponent of the requested size, d modulo lcm(p-1, q-1), and a self-test.
#pragma once

#include "crypto/mp.h"

namespace zuk {

// From primes p and q (swapped first so that p < q) fills n, e, d, u with
// e the first odd number from 2^(k-1) + 1 coprime to (p-1)(q-1) (k = 0
// gives 17, 19, ...), d = e^-1 mod lcm(p-1, q-1), u = p^-1 mod q.
// Works at the current precision, which must hold n.
void derive_rsa_keys(mp_unit* n, mp_unit* e, mp_unit* d, mp_unit* p, mp_unit* q, mp_unit* u, int ebits);

// Status of rsa_make_key_pair when the new key's self-test recovered other
// bytes than it signed.
constexpr int RSA_SELF_TEST_FAILED = -15;

// Makes a key pair of modulus_bits (clamped to 64..2111) and exponent bits.
// Sets the precision to (modulus_bits + 32) / 32 units and leaves it so.
// Gathers modulus_bits + 64 true random bits first (keystrokes at a terminal).
// 0; PRIME_SIEVE_EMPTY / PRIME_FERMAT_FAILED from the prime search;
// RSA_SELF_TEST_FAILED; the statuses of the self-test's RSA operations.
// On failure the outputs hold whatever was reached (callers discard them).
int rsa_make_key_pair(mp_unit* n, mp_unit* e, mp_unit* d, mp_unit* p, mp_unit* q, mp_unit* u,
                      int modulus_bits, int ebits);

}  // namespace zuk
