// Revoking, disabling and enabling a key. The owner of the secret key is
// offered a key compromise certificate first; otherwise the disabled bit of
// the key's trust byte is toggled in place, in the keyring as it is once
// the question is answered.
#include "keycmds/disable_key.h"

#include <cstdio>

#include "crypto/mp.h"
#include "keycmds/edit_key_userid.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/key_trust_update.h"
#include "keyring/keyring_change.h"
#include "keyring/keyring_messages.h"
#include "keyring/trust_bytes.h"
#include "packets/certify.h"
#include "support/buffered_file.h"
#include "support/console.h"
#include "support/file_handle.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/settings.h"

namespace zuk {

namespace {

// The owner of the secret key is offered a key compromise certificate:
// true when the offer was taken, result then being the certificate's.
bool revoke_if_asked(const std::string& ring, const uint8_t* uid, const uint8_t* keyid, KeyringChange& change,
                     int& result) {
    // Only the presence of the secret key matters here: nothing is unlocked
    // until the owner asks for the compromise certificate.
    std::string secring = settings().SECRING;
    uint8_t sec_uid[256] = {};
    mp_register sn{}, se{};
    if (find_key(FIND_QUIET, secring, nullptr, nullptr, keyid, nullptr, sec_uid, sn, se) != 0) return false;
    msg("\nDo you want to permanently revoke your public key\n"
        "by issuing a secret key compromise certificate\n"
        "for \"%s\" (y/N)? ",
        userid_text(uid).c_str());
    if (!get_yes_no("revoke_key", 'n')) return false;
    // The certificate rewrites the whole keyring: only one that reads to
    // its end is rewritten.
    if (!keyring_is_readable(ring)) {
        unreadable_key_file_msg(ring);
        result = -1;
    } else {
        result = make_compromise_certificate(keyid, ring, &change);
    }
    return true;
}

void not_public_msg(const std::string& ring) {
    not_public_keyring_msg(ring);
    msg("You can only disable keys on your public keyring.\n");
}

// Toggles the disabled bit in the trust byte of the key at key_pos with
// the user's leave -> 0, or -1 (also when declined).
int toggle_disabled(const std::string& ring, long key_pos, const uint8_t* keyid) {
    BufferedFileHandle f = open_buffered_reader(ring, false);
    if (!f) {
        cant_open_keyring_msg(ring);
        return -1;
    }
    uint8_t trust = 0;
    if (key_trust_at(*f, key_pos, trust) < 0) {
        not_public_msg(ring);
        return -1;
    }
    f.reset();
    const bool disabled = !(trust & KC_DISABLED);
    if (disabled)
        msg("\nDisable this key (y/N)? ");
    else
        msg("\nKey is already disabled.\nDo you want to enable this key again (y/N)? ");
    if (!get_yes_no(disabled ? "disable_key" : "enable_key", 'n')) return -1;
    int status = update_key_trust(ring, keyid, KC_DISABLED, disabled ? KC_DISABLED : 0);
    if (status == KEY_TRUST_NOT_PUBLIC) not_public_msg(ring);
    return status == 0 ? 0 : run_end_or(status, -1);
}

}  // namespace

int disable_or_revoke_key(const std::string& select, const std::string& keyring) {
    std::string ring = keyring;
    KeyringChange change(ring);
    if (change.status() != 0) return change.status();
    uint8_t uid[256] = {};
    set_userid(uid, select);
    long key_pos = 0;
    int key_len = 0;
    mp_register n{}, e{};
    int found = find_key(FIND_SHOW | FIND_INCLUDE_DISABLED | unique_unless_asked(), ring, &key_pos, &key_len,
                         nullptr, nullptr, uid, n, e);
    if (found == KEY_NO_MATCH) return KEY_NOT_FOUND;
    if (found != 0) return found == KEY_AMBIGUOUS ? found : -1;
    uint8_t keyid[KEYFRAGSIZE];
    key_id_of(n, keyid);
    int revoked = 0;
    if (revoke_if_asked(ring, uid, keyid, change, revoked)) return revoked;
    return toggle_disabled(ring, key_pos, keyid);
}

}  // namespace zuk
