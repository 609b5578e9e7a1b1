// The certificates a key brings with it into a keyring: its compromise
// certificate, taken only when it verifies, and its self-certifications,
// which must verify for a key new to the keyring (a modulus damaged in
// transit keeps its key ID, so only the signature shows the damage).
#include "keycmds/add_keys_verify.h"

#include <cstring>

#include "packets/sigcheck.h"
#include "packets/signature.h"
#include "support/messages.h"
#include "support/tempfiles.h"
#include "support/shown_text.h"

namespace zuk {

namespace {

// Statuses that say the signature could not be checked at all (a format or
// algorithm this system does not know), as against one that fails.
bool uncheckable(int status) {
    return status == SIGCHK_UNSUPPORTED || status == SIGCHK_BAD_PK_ALGORITHM ||
           status == SIGCHK_BAD_DIGEST_ALGORITHM || status == SIGCHK_NO_KEY;
}

}  // namespace

bool revocation_verifies(const MergeSource& src, const RingBlock& b, const RingPacket& sig,
                         const std::string& signer_ring) {
    const RingPacket& key = src.table->packets[b.key];
    std::string signer;
    uint32_t ts = 0;
    uint8_t cls = 0;
    // Only the key itself can declare itself compromised: a certificate
    // signed by any other key, however good, is a forgery.
    int status = memcmp(sig.sig_keyid, b.keyid, KEYFRAGSIZE) != 0
                     ? SIGCHK_BAD_SIGNATURE
                     : check_key_signature(*src.file, key.pos, int(key.raw.size()), "", *src.file, sig.pos,
                                           signer_ring, signer, ts, cls, src.signers);
    if (status == SIGCHK_GOOD && cls == SIG_KEY_COMPROMISE) {
        msg("Key revocation certificate from \"%s\".\n", shown_text(signer).c_str());
        return true;
    }
    msg("\n\aWARNING:  File '%s' contains bad revocation certificate.\n", shown_name(src.name).c_str());
    return false;
}

bool self_certifications_verify(const MergeSource& src, const RingBlock& b, size_t end) {
    const RingTable& t = *src.table;
    const RingPacket& key = t.packets[b.key];
    const std::string* uid = nullptr;
    for (size_t i = b.key + 1; i < end; ++i) {
        const RingPacket& p = t.packets[i];
        if (p.ctb == KEY_CTB_USER_ID) uid = &p.userid;
        if (!uid || !is_signature_ctb(p.ctb) || memcmp(p.sig_keyid, b.keyid, KEYFRAGSIZE) != 0) continue;
        std::string signer;
        uint32_t ts = 0;
        uint8_t cls = 0;
        // The signer is the key itself, found by its key ID in the key file.
        int status = check_key_signature(*src.file, key.pos, int(key.raw.size()), *uid, *src.file, p.pos,
                                         src.name, signer, ts, cls, src.signers);
        if (status == SIGCHK_GOOD || uncheckable(status)) continue;
        msg("\n\aKey ID %s: its own signature on user ID \"%s\" does not verify.\n"
            "The key was damaged or forged.  It will not be added to the key ring.\n",
            key_id_text(b.keyid), shown_text(*uid).c_str());
        return false;
    }
    return true;
}

}  // namespace zuk
