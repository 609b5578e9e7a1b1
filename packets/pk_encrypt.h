// Public-key encryption to recipients (session-key packets in front of one
// conventionally encrypted packet), its decryption with the user's secret
// key, and the warnings before a public key of uncertain owner is used.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "packets/conventional.h"

namespace zuk {

// The public-key encryption stage: everything `in` gives (plain_length
// bytes, or -1 when not known beforehand) encrypted to the recipients
// (user ID fragments or "0x" key IDs; the list ends at the first empty
// entry) into out, compressing first when compress is set; the session key
// is made with the handed-off digest. Returns 0, -1 (no usable recipient,
// or a source or sink that failed), KEY_AMBIGUOUS when a recipient's
// user ID fits several keys (listed; nothing sealed), or TEMP_CANNOT_CREATE
// when the encrypted packet needed a spool and none could be made.
int encryptfile(const std::vector<std::string>& recipients, const byte_source& in, const cipher_output& out,
                bool compress, long long plain_length, digest_handoff& handoff, const stage_names& names);

// Writes one session-key packet for userid to out, found in keyring; the
// key IDs already used are in written_ids (8 bytes each). Returns the new
// count of packets written (unchanged when the recipient was skipped), or
// KEY_AMBIGUOUS when the user ID fits several keys (listed), or
// KEYRING_LOCK_FAILED (support/run_status.h).
int encrypt_to_recipient(FILE* out, const std::string& userid, const uint8_t* record,
                         const std::string& keyring, int record_length,
                         std::vector<uint8_t>& written_ids, int written);

// Fills userid with the user ID of the first key in SECRING. Returns 0, or -1
// with userid untouched.
int default_userid(std::string& userid);

// Decrypts what in holds at its position (session-key packets, then a CKE
// packet; infile is what messages call it) with the user's secret key into
// out, which is finished (outfile names it in the trace). A compressed
// packet inside is inflated on the way, so out receives what the inflation
// stage would have written. Returns 1, a
// negative status, or DECRYPT_INFLATE_FAILED (packets/conventional.h) when
// only the inflation failed; what out took on a failure is the caller's to
// discard.
int decryptfile(FILE* in, const std::string& infile, const byte_sink& out, const std::string& outfile);

// What the keyring says of a key as the warnings below judge it.
struct key_standing {
    bool revoked = false;  // the key carries its owner's revocation
    int validity = 0;      // the user ID's KC_LEGIT_* value by the last maintenance pass
};

// Warns before the key at key_offset in keyring is used for userid (text):
// revoked keys and validity below complete, asking for approval unless in
// filter mode, BATCHMODE or when checking a signature. Returns 0 the key may
// be used, 1 revoked but checking goes on, -1 the key must not be used, or
// KEYRING_LOCK_FAILED when the approval could not be remembered. standing
// (may be null) receives what the warnings were judged on.
int warn_key_use(const std::string& keyring, long key_offset, const std::string& userid,
                 bool checking, key_standing* standing = nullptr);

}  // namespace zuk
