// Rewriting a key's trust byte in place once a dialogue has decided its new
// value, in the keyring as it is then: another run may have changed the
// keyring while the question waited.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/buffered_file.h"

namespace zuk {

// The position of the trust byte after the key packet at key_pos, with the
// byte in trust; -1 when the key has none (not a public keyring).
long key_trust_at(BufferedFile& f, long key_pos, uint8_t& trust);

constexpr int KEY_TRUST_NO_KEY = -1;      // the key is not in the keyring (said)
constexpr int KEY_TRUST_NOT_PUBLIC = -2;  // the key has no trust byte (not said)
constexpr int KEY_TRUST_FAILED = -3;      // the keyring cannot be opened or written (said)

// Under the keyring's lock, finds the key with that 8-byte key ID again and
// sets the bits of mask in its trust byte to those of bits -> 0, a
// KEY_TRUST_ status, or KEYRING_LOCK_FAILED.
int update_key_trust(const std::string& keyring, const uint8_t* keyid, uint8_t mask, uint8_t bits);

}  // namespace zuk
