// Public keys that RSA cannot serve. A key packet can carry any numbers:
// with e = 1 a sealed session key is the padded key itself, readable by
// anyone, and with an even e or n, or e not below n, the operations are not
// a permutation at all. Such a key is refused wherever it enters or is used.
#pragma once

#include "crypto/mp.h"

namespace zuk {

// What makes a public key unusable (RSA_KEY_USABLE: nothing).
constexpr int RSA_KEY_USABLE = 0;
constexpr int RSA_EXPONENT_ZERO = 1;
constexpr int RSA_EXPONENT_ONE = 2;
constexpr int RSA_EXPONENT_EVEN = 3;
constexpr int RSA_EXPONENT_NOT_BELOW_MODULUS = 4;
constexpr int RSA_MODULUS_EVEN = 5;
constexpr int RSA_MODULUS_TOO_SHORT = 6;

// The shortest modulus a session key is sealed in, in bytes (256 bits).
constexpr int RSA_MIN_MODULUS_BYTES = 32;

// The first fault found in the key (n, e at the caller's precision), or
// RSA_KEY_USABLE.
int rsa_key_flaw(const mp_unit* n, const mp_unit* e);

// True for a fault of the numbers themselves: every one but a modulus that
// is merely too short, which the operations meet with their own length
// statuses and messages.
inline bool rsa_flaw_is_unsound(int flaw) { return flaw != RSA_KEY_USABLE && flaw != RSA_MODULUS_TOO_SHORT; }

// The fault as a phrase for messages ("its exponent is 1"); untranslated.
const char* rsa_key_flaw_text(int flaw);

}  // namespace zuk
