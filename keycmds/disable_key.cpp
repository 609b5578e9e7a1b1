// Revoking, disabling and enabling a key. The owner of the secret key is
// offered a key compromise certificate first; otherwise the disabled bit of
// the key's trust byte is toggled in place.
#include "keycmds/disable_key.h"

#include <cstdio>

#include "crypto/mp.h"
#include "keycmds/edit_key_userid.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/trust_bytes.h"
#include "packets/certify.h"
#include "support/console.h"
#include "support/file_handle.h"
#include "support/messages.h"
#include "support/settings.h"

namespace zuk {

namespace {

// The owner of the secret key is offered a key compromise certificate:
// true when the offer was taken, result then being the certificate's.
bool revoke_if_asked(const std::string& ring, const uint8_t* uid, const uint8_t* keyid, int& result) {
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
    if (!get_yes_no('n')) return false;
    // The certificate rewrites the whole keyring: only one that reads to
    // its end is rewritten.
    if (!keyring_is_readable(ring)) {
        msg("\n\aCould not read key from file '%s'.\n", ring.c_str());
        result = -1;
    } else {
        result = make_compromise_certificate(keyid, ring);
    }
    return true;
}

// Toggles the disabled bit in the trust byte of the key at key_pos, in
// place, with the user's leave -> 0, or -1 (also when declined).
int toggle_disabled(const std::string& ring, long key_pos) {
    FileHandle f = open_file(ring, "r+b");
    if (!f) {
        msg("\n\aCan't open key ring file '%s'\n", ring.c_str());
        return -1;
    }
    uint8_t ctb = 0;
    uint8_t trust = 0;
    long trust_pos = -1;
    if (fseek(f.get(), key_pos, SEEK_SET) == 0 && skip_keyring_packet(f.get(), &ctb) == KR_OK) {
        trust_pos = ftell(f.get());
        if (read_trust_byte(f.get(), &trust) != 0) trust_pos = -1;
    }
    if (trust_pos < 0) {
        msg("\n\aFile '%s' is not a public keyring.\n", ring.c_str());
        msg("You can only disable keys on your public keyring.\n");
        return -1;
    }
    if (trust & KC_DISABLED) {
        msg("\nKey is already disabled.\nDo you want to enable this key again (y/N)? ");
        trust = uint8_t(trust & ~KC_DISABLED);
    } else {
        msg("\nDisable this key (y/N)? ");
        trust = uint8_t(trust | KC_DISABLED);
    }
    int status = get_yes_no('n') ? write_trust_at(f.get(), trust, trust_pos) : -1;
    if (f.close() != 0) status = -1;
    return status;
}

}  // namespace

int disable_or_revoke_key(const std::string& select, const std::string& keyring) {
    std::string ring = keyring;
    uint8_t uid[256] = {};
    set_userid(uid, select);
    long key_pos = 0;
    int key_len = 0;
    mp_register n{}, e{};
    if (find_key(FIND_SHOW | FIND_INCLUDE_DISABLED, ring, &key_pos, &key_len, nullptr, nullptr, uid,
                 n, e) != 0)
        return -1;
    uint8_t keyid[KEYFRAGSIZE];
    key_id_of(n, keyid);
    int revoked = 0;
    if (revoke_if_asked(ring, uid, keyid, revoked)) return revoked;
    return toggle_disabled(ring, key_pos);
}

}  // namespace zuk
