// The Chinese-remainder form of an RSA secret key, made once per unlocked
// key by rsa_crt_prepare (crypto/rsa_crt.cpp) in constant time, and the
// constant-time private operation over it. Internal to crypto/: the records
// travel inside rsa_secret_key.
//
// Sizes are not considered secret: they follow from the public modulus
// (n_limbs, and prime_limbs = half of it rounded up) or, for a key whose
// primes do not fit half the modulus size, from that one fact about the
// key's shape (prime_limbs = n_limbs then). Everything else here is secret.
#pragma once

#include "crypto/mp_limbs.h"

namespace zuk {

// One prime as the exponentiation kernels take it (its contexts made in
// constant time), p - 1 for exponent blinding, and the exponent d mod (p - 1).
struct rsa_crt_prime {
    mpl::secret_modulus mod;
    mpl::limb minus_one[mpl::MAXL];
    mpl::limb exponent[mpl::MAXL];
};

// The key's parts as the private operation uses them. big is the prime the
// halves are recombined modulo (the key's q), small the other (p); coef =
// small^-1 mod big (the key's u). blind and unblind are r^e and r^-1 mod n
// in Montgomery form (times R = 2^(64 n_limbs)) for a random r, renewed from
// the random pool every RSA_BLINDING_USES operations and squared between.
struct rsa_crt_key {
    bool ready;
    int status;   // 0, RSA_KEY_TOO_LARGE for parts over the size limits, RSA_FAILED for a zero n or e
    int n_limbs, prime_limbs, e_bits;
    mpl::limb n[mpl::MAXL], e[mpl::MAXL];
    mpl::mont_ctx mont_n;
    rsa_crt_prime big, small;
    mpl::limb coef[mpl::MAXL];
    mpl::limb factors_ok;   // 1 when big small == n and big != small (secret until a check's verdict)
    mpl::limb blind[mpl::MAXL], unblind[mpl::MAXL];
    int blind_uses;
};

constexpr int RSA_BLINDING_USES = 32;

// Makes k from the key's registers (read at the current precision), in
// constant time: k->status tells whether the key is within the size limits.
void rsa_crt_prepare(rsa_crt_key* k, const mp_unit* n, const mp_unit* e, const mp_unit* d, const mp_unit* p,
                     const mp_unit* q, const mp_unit* u);
// m = c^d mod n for c below n (both n_limbs limbs), blinded, in constant
// time, and checked with the public exponent: 0, or -1 when the check
// fails (parts of the key that do not belong together). m is public after
// the check; on failure it is wiped.
int rsa_crt_private(mpl::limb* m, const mpl::limb* c, rsa_crt_key* k);

}  // namespace zuk
