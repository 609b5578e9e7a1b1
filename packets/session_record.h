// The session-key record sealed in a session-key packet: the algorithm byte
// (1, IDEA), the 16 key bytes and their sum modulo 65536, most significant
// byte first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/mp.h"
#include "crypto/rsaglue2.h"

namespace zuk {

constexpr size_t SESSION_RECORD_LEN = 19;

// Opens the record sealed in `sealed` with the secret key, in constant
// time, into record (secret: the caller wipes it). A block or record that
// fails any of its checks (padding, length, algorithm byte, checksum)
// gives a stand-in record instead, derived from the key and the block,
// with no branch, status or message to tell it: it fails later, where a
// wrong session key fails to decipher the data, after the same work.
// Returns 0, or a failure of rsa_open_session_key found from public values
// (the key's size, a number not below the modulus); record is untouched then.
int open_session_record(uint8_t record[SESSION_RECORD_LEN], const mp_unit* sealed, const rsa_secret_key& key);

}  // namespace zuk
