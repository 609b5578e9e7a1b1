// The key editing dialogue. With the key's secret key at hand its owner may
// make it an ultimately trusted introducer, add a user ID (optionally as the
// primary one) and change the pass phrase; without it only the owner trust
// of the public key can be set.
#include "keycmds/edit_key.h"

#include <cstring>

#include "crypto/idea_cfb.h"
#include "crypto/mp.h"
#include "crypto/passphrase.h"
#include "keycmds/edit_key_userid.h"
#include "keyring/describe_key.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/key_trust_update.h"
#include "keyring/keyring_change.h"
#include "keyring/keyring_messages.h"
#include "keyring/splice.h"
#include "keyring/trust_bytes.h"
#include "keyring/trust_names.h"
#include "packets/certify.h"
#include "support/buffered_file.h"
#include "support/console.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "trust/trust_dialogs.h"

namespace zuk {

namespace {

// The unlocked secret key and the pass-phrase keys of the dialogue: every
// one of them is wiped by the destructor, on every way out.
struct edit_secrets {
    rsa_secret_key key;
    uint8_t old_passkey[PASSKEYSIZE] = {};  // the pass phrase that unlocked the key
    uint8_t new_passkey[PASSKEYSIZE] = {};  // the one typed to replace it
    ~edit_secrets() {
        explicit_bzero(old_passkey, sizeof old_passkey);
        explicit_bzero(new_passkey, sizeof new_passkey);
    }
};

// The offset where the packet after the one at pos begins; -1 when it
// cannot be stepped over.
long after_packet(BufferedFile& f, long pos, uint8_t* ctb) {
    if (!buffered_seek(f, pos)) return -1;
    if (skip_keyring_packet(f, ctb) != KR_OK) return -1;
    return buffered_tell(f);
}

// From pos, steps over packets until one that `stops` (or the end of the
// file): the offset where it begins, or -1 on a read error.
template <typename Stop>
long skip_until(BufferedFile& f, long pos, Stop stops) {
    if (!buffered_seek(f, pos)) return -1;
    for (;;) {
        long here = buffered_tell(f);
        uint8_t ctb = 0;
        int status = skip_keyring_packet(f, &ctb);
        if (status == KR_EOF) return here;
        if (status != KR_OK) return -1;
        if (stops(ctb)) return here;
    }
}

// Where a new user ID goes in the public keyring: before the key's first
// user ID (primary), or after the user ID that select names and all that
// follows it up to the next user ID or key. -1 when there is no such place.
long userid_insertion_point(BufferedFile& f, const std::string& keyring, long key_pos,
                            const std::string& select, bool primary) {
    uint8_t ctb = 0;
    if (primary) {
        long after_key = after_packet(f, key_pos, &ctb);
        if (after_key < 0) return -1;
        return skip_until(f, after_key, [](uint8_t c) {
            return c == KEY_CTB_USER_ID || is_key_packet_type(c);
        });
    }
    long uid_pos = 0;
    int uid_len = 0;
    if (find_userid_in_key(keyring, key_pos, select, &uid_pos, &uid_len, false) != 0) return -1;
    long after_uid = after_packet(f, uid_pos, &ctb);
    if (after_uid < 0) return -1;
    return skip_until(f, after_uid, [](uint8_t c) {
        return c == KEY_CTB_USER_ID || is_key_packet_type(c);
    });
}

// Without the secret key: show the key with its trust and certifications
// and ask for the owner trust; a changed value is written in place, in the
// keyring as it is once the answer is in.
int edit_owner_trust(BufferedFile& f, const std::string& keyring, long key_pos, const uint8_t* keyid,
                     bool has_trust, uint8_t trust, const uint8_t* uid) {
    msg("\nNo secret key available.  Editing public key trust parameter.\n");
    if (!has_trust) {
        not_public_keyring_msg(keyring);
        return -1;
    }
    describe_key(f, key_pos, DESCRIBE_TRUST | DESCRIBE_CERTS);
    msg("Current trust for this key's owner is: %s\n", owner_trust_name(trust));
    int answer = ask_owner_trust(userid_text(uid), trust);
    if (answer == (trust & KC_OWNERTRUST_MASK)) return 0;
    int status = update_key_trust(keyring, keyid, KC_OWNERTRUST_MASK, uint8_t(answer));
    if (status == KEY_TRUST_NOT_PUBLIC) not_public_keyring_msg(keyring);
    if (status != 0) return run_end_or(status, -1);
    msg("Public key ring updated.\n");
    return 0;
}

// The length of the key packet that stands first in file name; -1 when
// it cannot be read.
long first_packet_length(const std::string& name) {
    BufferedFileHandle f = open_buffered_reader(name, false);
    if (!f) return -1;
    uint8_t ctb = 0;
    return skip_keyring_packet(*f, &ctb) == KR_OK ? buffered_tell(*f) : -1;
}

// Writes the re-protected secret key (with the new user ID, if any) to a
// wiped working file and splices it into the secret keyring in place of
// the old key packet. 0, or -1 or a status that ends the run with the
// secret keyring unchanged.
int rewrite_secret_key(const std::string& secring, long sec_pos, int sec_len, uint32_t created,
                       const uint8_t* uid, bool with_userid, idea_cfb_context* cfb,
                       const edit_secrets& k) {
    if (!keyring_is_readable(secring)) return -1;
    set_output_place(secring);
    std::string block;
    if (int made = tempfile(TMP_WIPE, block); made != TEMP_OK) return run_end_or(made, -1);
    int status = write_key_block(block, cfb, created, uid, k.key.pub.n, k.key.pub.e, k.key.d, k.key.p, k.key.q,
                                 k.key.u);
    long count = -1;
    if (status == 0 && !with_userid) {
        count = first_packet_length(block);
        if (count < 0) status = -1;
    }
    if (status == 0) status = splice_keyring(block, secring, sec_pos, sec_len, count);
    rmtemp(block);
    return status;
}

// With the secret key unlocked: the introducer question, a new user ID and
// a new pass phrase. f is the public keyring, open for reading and writing.
// Every answer is in before either keyring is locked and written, the
// secret keyring's lock taken first.
int edit_own_key(BufferedFileHandle& f, std::string& keyring, const std::string& select, long key_pos,
                 int key_len, long trust_pos, bool has_trust, uint8_t trust, const uint8_t* uid,
                 const std::string& secring, long sec_pos, int sec_len, uint32_t created,
                 bool pass_used, edit_secrets& k, KeyringChange& sec_change, KeyringChange& pub_change) {
    int precision = unit_precision();  // fits n, as the key was read
    bool introducer = false;
    if (has_trust && (trust & 0x87) != 0x87) {
        msg("\nUse this key as an ultimately-trusted introducer (y/N)? ");
        introducer = get_yes_no("ultimate_trust", 'n');
    }

    msg("\nCurrent user ID: %s", shown_userid(uid).c_str());
    msg("\nDo you want to add a new user ID (y/N)? ");
    bool add_userid = get_yes_no("add_user_id", 'n');
    uint8_t new_uid[256] = {};
    long insert_at = -1;
    if (add_userid) {
        msg("\nEnter the new user ID: ");
        std::string text = get_line_text("new_user_id", 255);
        if (text.empty()) return -1;
        set_userid(new_uid, text);
        msg("\nMake this user ID the primary user ID for this key (y/N)? ");
        bool primary = get_yes_no("primary_user_id", 'n');
        insert_at = userid_insertion_point(*f, keyring, key_pos, select, primary);
        if (insert_at < 0) return -1;
        // Checked before the secret keyring changes, so that both keyrings
        // change or neither does.
        if (!keyring_is_readable(keyring)) {
            unreadable_key_file_msg(keyring);
            return -1;
        }
    }
    msg("\nDo you want to change your pass phrase (y/N)? ");
    bool change_pass = get_yes_no("change_pass_phrase", 'n');
    bool new_protected = false;
    if (change_pass) {
        // A pass phrase that could not be read leaves the key as it was,
        // never unprotected.
        int got = get_pass_phrase_key(k.new_passkey, 2);
        if (got == PASS_UNREADABLE) return -1;
        new_protected = got == PASS_GIVEN;
    }

    int committed = add_userid || change_pass ? sec_change.commit_unchanged() : 0;
    if (committed == 0 && (introducer || add_userid)) committed = pub_change.commit_unchanged();
    if (committed != 0) return committed;
    if (introducer && write_trust_at(*f, 0x87, trust_pos) != 0) return -1;
    f.reset();

    if (!add_userid && !change_pass) {
        msg("(No changes will be made.)\n");
        return 0;
    }

    // The cipher context holds the pass-phrase key: destroyed right after
    // the block is written.
    idea_cfb_context cfb;
    const uint8_t* key = change_pass ? (new_protected ? k.new_passkey : nullptr)
                                     : (pass_used ? k.old_passkey : nullptr);
    if (key) idea_cfb_init(&cfb, key);
    mpr_set_precision(precision);
    {
        // With a new user ID both keyrings change: a signal between the two
        // replacements waits until the public keyring has it too.
        StopSignalsHeld held;
        int status = rewrite_secret_key(secring, sec_pos, sec_len, created, add_userid ? new_uid : uid,
                                        add_userid, key ? &cfb : nullptr, k);
        if (key) idea_cfb_destroy(&cfb);
        if (ends_run(status)) return status;
        if (status != 0) {
            msg("\n\aUnable to update secret key ring.\n");
            return -1;
        }
        msg("\nSecret key ring updated...\n");
        // A self-certification below unlocks the rewritten key with the pass
        // phrases known: the new one has to be among them.
        if (change_pass && new_protected && add_userid && settings().AUTOSIGN)
            good_pass_push(k.new_passkey);

        if (!add_userid) {
            msg("(No need to update public key ring)\n");
            return 0;
        }
        keyring_pair_midpoint();
        if (int inserted = insert_userid(keyring, new_uid, insert_at); inserted != 0) {
            if (ends_run(inserted)) return inserted;
            msg("\n\aUnable to update public key ring.\n");
            return -1;
        }
    }
    if (settings().AUTOSIGN) {
        uint8_t keyid[KEYFRAGSIZE];
        mpr_set_precision(precision);
        key_id_of(k.key.pub.n, keyid);
        std::string text = userid_text(new_uid);
        if (int certified = certify_key(keyring, key_pos, key_len, text, keyid, text, true); certified != 0)
            return run_end_or(certified, -1);
    }
    msg("Public key ring updated.\n");
    return 0;
}

}  // namespace

int edit_key(const std::string& select, std::string& keyring) {
    if (keyring.empty() || select.empty()) return -1;
    if (!path_exists(keyring)) replace_ext(keyring, ".zuk");
    const std::string secring = settings().SECRING;
    std::string ring_name = name_part(keyring);
    if (ring_name == "secring.zuk" || ring_name == name_part(secring)) {
        msg("\nThis operation may not be performed on a secret keyring.\n"
            "Defaulting to public keyring.");
        keyring = settings().PUBRING;
    }
    msg("\nEditing userid \"%s\" in key ring: '%s'.\n", select.c_str(), keyring.c_str());
    if (!path_exists(keyring)) {
        msg("\nCan't open public key ring file '%s'\n", keyring.c_str());
        return -1;
    }

    // Both keyrings as they are read here, for the writes after the dialogue.
    KeyringChange sec_change(secring);
    if (sec_change.status() != 0) return sec_change.status();
    KeyringChange pub_change(keyring);
    if (pub_change.status() != 0) return pub_change.status();
    uint8_t uid[256] = {};
    long key_pos = 0;
    int key_len = 0;
    mp_register n{}, e{};
    int found = find_key_to_act_on(0, select, keyring, &key_pos, &key_len, uid, n, e);
    if (found == KEY_NOT_FOUND || found == KEY_AMBIGUOUS) return found;
    if (found != 0) {
        key_not_found_msg(keyring);
        return -1;
    }
    BufferedFileHandle file = open_buffered_reader(keyring, true);
    if (!file) {
        cant_open_keyring_msg(keyring);
        return -1;
    }
    BufferedFile& f = *file;
    if (buffered_getc(f) != KEY_CTB_PUBLIC) {
        not_public_keyring_msg(keyring);
        return -1;
    }
    buffered_seek(f, key_pos);
    if (key_is_compromised(f) == 1) {
        msg("\n\aThis key has been revoked by its owner.\n");
        return -1;
    }

    uint8_t ctb = 0;
    long trust_pos = after_packet(f, key_pos, &ctb);
    uint8_t trust = 0;
    bool has_trust = trust_pos >= 0 && read_trust_byte(f, &trust) == 0;

    if (!path_exists(secring)) {
        msg("\nCan't open secret key ring file '%s'\n", secring.c_str());
        return -1;
    }
    uint8_t keyid[KEYFRAGSIZE];
    key_id_of(n, keyid);
    edit_secrets k;
    std::string sec_name = secring;
    long sec_pos = 0;
    int sec_len = 0;
    uint8_t sec_uid[256] = {};
    uint32_t created = 0;
    bool pass_used = false;
    bool unlocked =
        find_key(FIND_QUIET, sec_name, &sec_pos, &sec_len, keyid, nullptr, sec_uid, k.key.pub.n, k.key.pub.e) ==
            0 &&
        unlock_secret_key(FIND_QUIET, sec_name, keyid, &created, k.old_passkey, &pass_used, sec_uid, k.key) == 0;
    if (!unlocked)
        return edit_owner_trust(f, keyring, key_pos, keyid, has_trust, trust, uid);
    return edit_own_key(file, keyring, select, key_pos, key_len, trust_pos, has_trust, trust, uid,
                             sec_name, sec_pos, sec_len, created, pass_used, k, sec_change, pub_change);
}

}  // namespace zuk
