// The status lines of the key commands: a key block added to a keyring
// (by -ka, or a key file met while reading) and a key pair generated.
#pragma once

#include <cstdint>
#include <string>

namespace zuk {

// What an addition brought to one key: the key itself, or user IDs,
// signatures and a revocation for a key the keyring had.
struct key_news {
    bool key = false;
    int userids = 0;
    int signatures = 0;
    int revocations = 0;
};

// "KEY_ADDED keyid fingerprint key userids signatures revocations userid":
// the key and the user ID that names it, once the keyring holds it.
void status_key_added(const uint8_t* keyid, const uint8_t fingerprint[16], const key_news& news,
                      const std::string& userid);

// "KEY_GENERATED keyid fingerprint bits created userid", once both keyrings hold the pair.
void status_key_generated(const uint8_t* keyid, const uint8_t fingerprint[16], int bits, uint32_t created,
                          const std::string& userid);

}  // namespace zuk
