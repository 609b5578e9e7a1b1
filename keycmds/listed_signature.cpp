// Checking a key signature met in a keyring listing, and the marker the
// listings show for the result.
#include "keycmds/listed_signature.h"
#include "packets/sigcheck.h"
#include "support/settings.h"

namespace zuk {

int check_listed_signature(FILE* f, const ListedKey& key, const std::string& userid, long sig_pos,
                           const std::string& keyring, std::string& signer, uint32_t& time,
                           uint8_t& sig_class, key_index& index) {
    const std::string& pubring = settings().PUBRING;
    int rc = check_key_signature(f, key.pos, key.len, userid, f, sig_pos, keyring, signer, time, sig_class,
                                 &index);
    if (rc == SIGCHK_NO_KEY && keyring != pubring)
        rc = check_key_signature(f, key.pos, key.len, userid, f, sig_pos, pubring, signer, time, sig_class,
                                 &index);
    if (rc != SIGCHK_GOOD) time = signature_time(f, sig_pos);
    return rc;
}

char signature_check_marker(int check_status) {
    if (check_status == SIGCHK_GOOD) return '!';
    if (check_status == SIGCHK_NO_KEY || check_status == SIGCHK_KEY_TOO_LARGE) return '?';
    if (check_status == SIGCHK_BAD_SIGNATURE) return '*';
    return '%';
}

}  // namespace zuk
