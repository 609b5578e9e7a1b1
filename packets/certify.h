// Key certifications (class 0x10) and key compromise certificates (class
// 0x20): made with a secret key and inserted into a keyring through a
// working file that replaces the keyring.
#pragma once

#include <cstdint>
#include <string>

#include "keyring/keyring_change.h"

namespace zuk {

// Certifies `userid` (text, a fragment of a user ID of the key) of the key
// packet at key_offset/key_length in `keyring` with the secret key whose ID is
// signer_keyid (8 bytes, low byte last), found by signer_userid in secring
// ("": SECRING). unattended skips the confirmation question and lets known
// pass phrases unlock the signer's key. change (when given) is committed,
// after the questions, before the keyring is rewritten. Returns 0, or -1 or
// a status that ends the run (support/run_status.h) with the keyring
// unchanged.
int certify_key(const std::string& keyring, long key_offset, int key_length,
                const std::string& userid, const uint8_t* signer_keyid,
                const std::string& signer_userid, bool unattended,
                const std::string& secring = "", KeyringChange* change = nullptr);

// The "-ks" command: certify the key selected by userid with the key selected
// by signer (MYNAME, may be empty) in `keyring`. Returns 0, or -1 or a
// status that ends the run with the keyring unchanged; KEY_NOT_FOUND when
// no key fits userid, KEY_AMBIGUOUS when the signer, or in a run that does
// not ask (unique_unless_asked) userid, fits several keys (reported).
int sign_key(const std::string& userid, const std::string& signer, const std::string& keyring);

// Revokes the key with ID keyid (8 bytes): a compromise certificate made with
// its own secret key, inserted after the key packet in `keyring`; change as
// for certify_key. Returns 0, or -1 or a status that ends the run with the
// keyring unchanged.
int make_compromise_certificate(const uint8_t* keyid, const std::string& keyring,
                                KeyringChange* change = nullptr);

}  // namespace zuk
