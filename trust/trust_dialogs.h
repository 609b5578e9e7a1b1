// What the user sees and answers about trust: the owner-trust question, the
// own-key check, the trust table and the key descriptions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zuk {

// describe_key flags.
constexpr int DESCRIBE_TRUST = 1;
constexpr int DESCRIBE_CERTS = 2;
constexpr int DESCRIBE_FINGERPRINT = 4;
constexpr int DESCRIBE_ONE_LINE = 8;
constexpr int DESCRIBE_UPDATED_ONLY = 16;

// Asks the owner-trust question (or counts a needed answer in check-only,
// filter or batch mode) -> owner trust 0..7.
int ask_owner_trust(const std::string& name, uint8_t current);

// 0 accepted as axiomatic; -1 not accepted; 1 not in the secret keyring;
// -2 mismatch with the secret or backup keyring; -3 secret keyring unreadable.
// The file position is restored.
int check_own_key(FILE* pubring, long key_pos, uint8_t trust);

// Prints the trust table of a keyring -> 0 or negative.
int list_trust(const std::string& keyring);

// Describes the key at pos -> 0, -1 when it has no user ID, or a read
// status. File position and arithmetic precision are restored.
int describe_key(FILE* f, long pos, int flags);

// Position of the key with that ID (file left there) -> pos, -1 absent, -2/-3 read errors.
long find_key_position(FILE* f, const uint8_t* keyid);

// Prints the signer's first user ID from the same keyring, or "(KeyID: %s)".
void print_signer(FILE* f, const uint8_t* keyid);

// The key's first user ID from the user-ID table or the keyring list, or
// nullptr. A static buffer overwritten by the next call.
const char* lookup_user_id(const uint8_t* keyid);

// "Updated keyID: 0x%s\n".
void announce_updated_key(const char* keyid_text);

}  // namespace zuk
