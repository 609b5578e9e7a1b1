// Key descriptions with trust and certification lines, and naming a signer
// from the same keyring.
#pragma once

#include <cstdint>
#include <cstdio>

#include "support/buffered_file.h"

namespace zuk {

// describe_key flags.
constexpr int DESCRIBE_TRUST = 1;
constexpr int DESCRIBE_CERTS = 2;
constexpr int DESCRIBE_FINGERPRINT = 4;
constexpr int DESCRIBE_ONE_LINE = 8;
constexpr int DESCRIBE_UPDATED_ONLY = 16;

// Describes the key at pos -> 0, -1 when it has no user ID, or a read
// status. File position and arithmetic precision are restored.
int describe_key(BufferedFile& f, long pos, int flags);
// Position of the key with that ID (file left there) -> pos, -1 absent, -2/-3 read errors.
long find_key_position(BufferedFile& f, const uint8_t* keyid);
// Prints the signer's first user ID from the same keyring, or "(KeyID: %s)".
void print_signer(BufferedFile& f, const uint8_t* keyid);

}  // namespace zuk
