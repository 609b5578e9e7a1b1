// Checking a key signature met in a keyring listing, and the marker the
// listings show for the result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "keyring/key_index.h"
#include "keyring/listing_walk.h"

namespace zuk {

// Checks the signature at sig_pos certifying userid on key, its signer
// looked up (through index) in keyring and, when not found there, in the
// PUBRING keyring -> the status of check_key_signature. signer, time and
// sig_class as that sets them; time is the stored one when the check
// failed. Leaves the file position undefined.
int check_listed_signature(FILE* f, const ListedKey& key, const std::string& userid, long sig_pos,
                           const std::string& keyring, std::string& signer, uint32_t& time,
                           uint8_t& sig_class, key_index& index);

// The result marker of a checked signature: '!' good, '?' signer unknown or
// key too long, '*' bad signature, '%' any other failure.
char signature_check_marker(int check_status);

}  // namespace zuk
