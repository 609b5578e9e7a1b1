// RSA key generation: two random primes of half the modulus size each, the
// smallest suitable odd public exponent, d modulo lcm(p-1, q-1), and a
// sign-and-check self-test of the new key. Scratch registers hold secret
// values (p-1, q-1, phi, lambda) and are wiped before returning.
#include "crypto/rsa_keygen.h"

#include "crypto/primes.h"
#include "crypto/random.h"
#include "crypto/rsaglue2.h"

namespace zuk {

void derive_rsa_keys(mp_unit* n, mp_unit* e, mp_unit* d, mp_unit* p, mp_unit* q, mp_unit* u, int ebits) {
    mp_register t;
    if (mpr_cmp(p, q) >= 0) {
        mpr_copy(t, p);
        mpr_copy(p, q);
        mpr_copy(q, t);
    }
    mp_register p1, q1, phi, g, lambda, one;
    mpr_copy(p1, p);
    mpr_decr(p1);
    mpr_copy(q1, q);
    mpr_decr(q1);
    mpr_mul(phi, p1, q1);
    mpr_gcd(g, p1, q1);
    mpr_divmod(nullptr, lambda, phi, g);

    const int phi_bits = mpr_bits_used(phi);
    if (ebits >= phi_bits - 1) ebits = phi_bits - 1;
    if (ebits == 0) ebits = 5;
    if (ebits < 2) ebits = 2;
    // e = 2^(ebits-1) + 1, then the next odd numbers until coprime to phi.
    mpr_clear(e);
    e[(ebits - 1) / 32] |= uint32_t(1) << ((ebits - 1) % 32);
    mpr_incr(e);
    mpr_set_small(one, 1);
    mp_register two;
    mpr_set_small(two, 2);
    for (;;) {
        mpr_gcd(g, e, phi);
        if (mpr_cmp(g, one) == 0) break;
        mpr_add(e, two, 0);
    }
    mpr_modinv(d, e, lambda);
    mpr_modinv(u, p, q);
    mpr_mul(n, p, q);
    mpr_wipe(t);
    mpr_wipe(p1);
    mpr_wipe(q1);
    mpr_wipe(phi);
    mpr_wipe(g);
    mpr_wipe(lambda);
}

int rsa_make_key_pair(mp_unit* n, mp_unit* e, mp_unit* d, mp_unit* p, mp_unit* q, mp_unit* u,
                      int modulus_bits, int ebits) {
    int m = modulus_bits;
    if (m < 64) m = 64;
    if (m > 2111) m = 2111;
    mpr_set_precision((m + 32) / 32);
    trueRandGather(static_cast<unsigned>(m + 64));

    trueRandUse(static_cast<unsigned>(m / 2));
    int status = random_prime(p, m / 2);
    if (status != 0) return status;
    const int qbits = m - mpr_bits_used(p);
    trueRandUse(static_cast<unsigned>(qbits));
    mp_register diff;
    for (;;) {
        status = random_prime(q, qbits);
        if (status != 0) {
            mpr_wipe(diff);
            return status;
        }
        if (mpr_cmp(p, q) >= 0) {
            mpr_copy(diff, p);
            mpr_copy(p, q);
            mpr_copy(q, diff);
        }
        // The primes must not agree in their top bits.
        mpr_copy(diff, q);
        mpr_sub(diff, p, 0);
        if (mpr_bits_used(diff) >= mpr_bits_used(q) - 7) break;
    }
    mpr_wipe(diff);

    derive_rsa_keys(n, e, d, p, q, u, ebits);
    mixPoolWash();

    // Self-test: sign a fixed pattern as an MD5-length digest and open it,
    // with the new key as the record the operations take (it wipes itself).
    rsa_secret_key key;
    mpr_copy(key.pub.n, n);
    mpr_copy(key.pub.e, e);
    mpr_copy(key.d, d);
    mpr_copy(key.p, p);
    mpr_copy(key.q, q);
    mpr_copy(key.u, u);
    uint8_t pattern[16], back[RSA_MAX_BLOCK_BYTES];
    for (int i = 0; i < 16; ++i) pattern[i] = static_cast<uint8_t>(3 * i + 7);
    mp_register sig;
    status = rsa_sign_digest(sig, pattern, 16, key);
    if (status == 0) {
        status = rsa_open_signature(back, sizeof back, sig, key.pub);
        if (status >= 0) {
            bool same = status == 16;
            for (int i = 0; same && i < 16; ++i) same = back[i] == pattern[i];
            status = same ? 0 : RSA_SELF_TEST_FAILED;
        }
    }
    mpr_wipe(sig);
    return status;
}

}  // namespace zuk
