// Checking the certificates that come with a key into a keyring (used by
// addto_keyring and merge_key).
#pragma once

#include <string>

#include "keycmds/add_keys_merge.h"

namespace zuk {

// True when sig, a signature before the first user ID of the key of block b
// in the key file, is a key compromise certificate made by that key and
// verified, the signer looked up in signer_ring. Says which: "Key
// revocation certificate from ..." or the bad-certificate warning.
bool revocation_verifies(const MergeSource& src, const RingBlock& b, const RingPacket& sig,
                         const std::string& signer_ring);

// True unless a signature by the key of block b on one of its own user IDs
// (packets up to end) fails to verify; then says so. Signatures of a kind
// that cannot be checked do not count against the key.
bool self_certifications_verify(const MergeSource& src, const RingBlock& b, size_t end);

}  // namespace zuk
