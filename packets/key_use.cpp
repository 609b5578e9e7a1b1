// The warnings before a public key is used whose owner is not certain: a
// revoked key, or a user ID whose validity is below complete. The user's
// approval of such a key is remembered in bit 7 of the user ID's trust byte.
#include "keyring/describe_key.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/trust_bytes.h"
#include "packets/pk_encrypt.h"
#include "packets/read_status.h"
#include "crypto/mp.h"
#include "support/buffered_file.h"
#include "support/console.h"
#include "support/file_handle.h"
#include "support/keyring_lock.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/run_status.h"
#include "support/settings.h"
#include "support/shown_text.h"

namespace zuk {

namespace {

// The key ID of the key packet at key_offset -> true when it could be read.
// The working precision is left as it was.
bool key_id_at(BufferedFile& f, long key_offset, uint8_t* keyid) {
    const int precision = unit_precision();
    mp_register n{}, e{};
    uint8_t ctb = 0;
    bool read = buffered_seek(f, key_offset) &&
                read_keyring_packet(f, nullptr, {.ctb = &ctb, .n = n, .e = e, .quiet = true}) == KR_OK;
    if (read) key_id_of(n, keyid);
    mpr_set_precision(precision);
    return read;
}

// Sets the approved-anyway bit of the user ID's trust byte, under the
// keyring's lock and in the keyring as it is now: the key is found again by
// its key ID, as another run may have changed the keyring while the
// question waited. The working precision is left as it was. 0 (also when
// the key or its user ID is gone), or KEYRING_LOCK_FAILED.
int remember_approval(const std::string& keyring, const uint8_t* keyid, const std::string& userid) {
    // A keyring this run may not change (shared read-only) remembers
    // nothing: the key is used all the same, as it was approved.
    if (!keyring_lockable(keyring)) return 0;
    KeyringLock lock;
    if (int locked = lock_keyring(keyring, lock); locked != 0) return locked;
    const long key_pos = find_key_again(keyring, keyid);
    long uid_pos = 0;
    int uid_len = 0;
    if (key_pos < 0 || find_userid_in_key(keyring, key_pos, userid, &uid_pos, &uid_len, false) != 0) return 0;
    BufferedFileHandle rw = open_buffered_reader(keyring, true);
    uint8_t trust = 0;
    const long trust_pos = uid_pos + uid_len;
    if (!rw || !buffered_seek(*rw, trust_pos) || read_trust_byte(*rw, &trust) != 0) return 0;
    write_trust_at(*rw, static_cast<uint8_t>(trust | KC_WARNONLY), trust_pos);
    return 0;
}

}  // namespace

int warn_key_use(const std::string& keyring, long key_offset, const std::string& userid,
                 bool checking, key_standing* standing) {
    long uid_pos = 0;
    int uid_len = 0;
    bool uid_found = find_userid_in_key(keyring, key_offset, userid, &uid_pos, &uid_len, false) == 0;

    BufferedFileHandle file = open_buffered_reader(keyring, false);
    if (!file) return 0;
    BufferedFile& f = *file;
    uint8_t trust = 0;
    bool have_trust = false;
    long trust_pos = 0;
    if (uid_found) {
        trust_pos = uid_pos + uid_len;
        buffered_seek(f, trust_pos);
        have_trust = read_trust_byte(f, &trust) == 0;
        if (!have_trust) trust = 0;
    }
    uint8_t keyid[KEYFRAGSIZE] = {};
    const bool have_id = key_id_at(f, key_offset, keyid);
    // A revocation makes any user ID of the key unusable, so it is tested
    // whether or not the user ID was found.
    buffered_seek(f, key_offset);
    bool revoked = key_is_compromised(f) == 1;
    if (standing) *standing = {.revoked = revoked, .validity = trust & KC_LEGIT_MASK};
    if (checking && have_id) status_signer_validity(keyid, trust, revoked);

    if (revoked) {
        msg("\n");
        describe_key(f, key_offset, 0);
        file.reset();
        msg("\a\nWARNING:  This key has been revoked by its owner,\n"
            "possibly because the secret key was compromised.\n");
        if (checking) {
            msg("This could mean that this signature is a forgery.\n");
            return 1;
        }
        msg("You cannot use this revoked key.\n");
        return -1;
    }
    file.reset();

    int validity = trust & KC_LEGIT_MASK;
    if (validity == KC_LEGIT_COMPLETE) return 0;
    const std::string shown = shown_text(userid);
    if (validity == KC_LEGIT_UNKNOWN)
        msg("\a\nWARNING:  Because this public key is not certified with a trusted\n"
            "signature, it is not known with high confidence that this public key\n"
            "actually belongs to: \"%s\".\n",
            shown.c_str());
    else if (validity == KC_LEGIT_UNTRUSTED)
        msg("\a\nWARNING:  This public key is not trusted to actually belong to:\n\"%s\".\n",
            shown.c_str());
    else
        msg("\a\nWARNING:  Because this public key is not certified with enough trusted\n"
            "signatures, it is not known with high confidence that this public key\n"
            "actually belongs to: \"%s\".\n",
            shown.c_str());

    if (trust & KC_WARNONLY) {
        msg("But you previously approved using this public key anyway.\n");
        return 0;
    }
    if (run_flags().filter_mode || settings().BATCHMODE || checking) return 0;
    msg("\nAre you sure you want to use this public key (y/N)? ");
    if (!get_yes_no("use_key", 'n')) return -1;
    return have_trust && have_id ? remember_approval(keyring, keyid, userid) : 0;
}

}  // namespace zuk
