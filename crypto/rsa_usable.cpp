/*
 * Checks a public key's numbers by bit counts, parity and at most one full comparison, and words
 * the resulting code for messages.
 */
#include "crypto/rsa_usable.h"

namespace zuk {

int rsa_key_flaw(const mp_unit* n, const mp_unit* e) {
    const int e_bits = mpr_bits_used(e);
    const int n_bits = mpr_bits_used(n);
    if (e_bits == 0) return RSA_EXPONENT_ZERO;
    if (e_bits == 1) return RSA_EXPONENT_ONE;
    if ((e[0] & 1) == 0) return RSA_EXPONENT_EVEN;
    // A zero modulus has 0 bits, so it stops here, before the parity test.
    if (e_bits > n_bits || (e_bits == n_bits && mpr_cmp(e, n) >= 0)) return RSA_EXPONENT_NOT_BELOW_MODULUS;
    if ((n[0] & 1) == 0) return RSA_MODULUS_EVEN;
    // Rounds up to whole bytes: 249 bits give 32 and pass, 248 give 31.
    if ((n_bits + 7) / 8 < RSA_MIN_MODULUS_BYTES) return RSA_MODULUS_TOO_SHORT;
    return RSA_KEY_USABLE;
}

const char* rsa_key_flaw_text(int flaw) {
    switch (flaw) {
    case RSA_EXPONENT_ZERO: return "its exponent is 0";
    case RSA_EXPONENT_ONE: return "its exponent is 1";
    case RSA_EXPONENT_EVEN: return "its exponent is even";
    case RSA_EXPONENT_NOT_BELOW_MODULUS: return "its exponent is not below its modulus";
    case RSA_MODULUS_EVEN: return "its modulus is even";
    case RSA_MODULUS_TOO_SHORT: return "its modulus is too short to hold a session key";
    // RSA_KEY_USABLE lands here, having no case of its own.
    default: return "it is usable";
    }
}

}  // namespace zuk
