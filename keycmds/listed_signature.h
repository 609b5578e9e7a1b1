// Checking a key signature met in a keyring listing, and the marker the
// listings show for the result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "crypto/md5.h"
#include "keyring/key_index.h"
#include "keyring/listing_walk.h"
#include "packets/sigcheck.h"

namespace zuk {

// A listed signature on its way through its check: the prepared check and
// what the listing shows of the signature.
struct listed_signature_check {
    key_signature_check check;
    int status = 0;          // SIGCHK_GOOD while `check` waits for its arithmetic
    std::string signer;      // the signer's user ID, once found
    uint32_t time = 0;       // the signature's time as stored
    uint8_t sig_class = 0;
};

// Checks handed to a worker at a time: enough that the hand-over costs
// little beside their arithmetic.
constexpr size_t KEY_CHECKS_A_BATCH = 64;

// The MD5 state over the key packet of key as stored in f: false when it
// cannot be read. Leaves the file position undefined.
bool listed_key_digest(BufferedFile& f, const ListedKey& key, md5_context& digest);

// Prepares the check of the signature at sig_pos certifying userid (the
// key's packet hashed into key_digest, null when the packet could not be
// read), its signer looked up (through index) in keyring and, when not
// found there, in the PUBRING keyring. Messages come as
// check_key_signature gives them. Leaves the file position undefined.
void prepare_listed_signature(BufferedFile& f, const md5_context* key_digest, const std::string& userid, long sig_pos,
                              const std::string& keyring, key_index& index, listed_signature_check& c);

// The arithmetic of a prepared check (nothing for one whose preparation
// failed): c.status becomes the status of check_key_signature. Safe on any
// thread.
void finish_listed_signature(listed_signature_check& c);

// Both halves at once -> the status of check_key_signature; signer, time
// and sig_class as the check sets them, time the stored one when the check
// failed. Leaves the file position undefined.
int check_listed_signature(BufferedFile& f, const ListedKey& key, const std::string& userid, long sig_pos,
                           const std::string& keyring, std::string& signer, uint32_t& time,
                           uint8_t& sig_class, key_index& index);

// The result marker of a checked signature: '!' good, '?' signer unknown or
// key too long, '*' bad signature, '%' any other failure.
char signature_check_marker(int check_status);

}  // namespace zuk
