// Unlocking a secret key: the pass phrases already known first, then the user.
#include <cstring>

#include "crypto/idea_cfb.h"
#include "crypto/passphrase.h"
#include "format/framing.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_messages.h"
#include "support/buffered_file.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

// The secret-key packet being unlocked and what the attempts found.
struct unlock_attempt {
    BufferedFileHandle f;
    long pos = 0;
    uint32_t ts = 0;
    int status = KR_BAD_PASSPHRASE;
    bool used = false;                      // a pass phrase was needed
    bool have_key = false;                  // good_key holds the one that worked
    uint8_t good_key[PASSKEYSIZE] = {0};    // secret: wiped by unlock_secret_key
};

// Reads the key packet with the components deciphered under passkey (none:
// as stored) into the attempt's status.
void try_pass_key(unlock_attempt& a, const uint8_t* passkey, rsa_secret_key& key) {
    idea_cfb_context cfb;  // keyed with the pass-phrase key: destroyed below
    if (passkey) idea_cfb_init(&cfb, passkey);
    buffered_seek(*a.f, a.pos);
    uint8_t ctb = 0;
    a.status = read_keyring_packet(*a.f, passkey ? &cfb : nullptr, {.ctb = &ctb, .timestamp = &a.ts,
                                                                   .n = key.pub.n, .e = key.pub.e, .d = key.d,
                                                                   .p = key.p, .q = key.q, .u = key.u});
    if (passkey) idea_cfb_destroy(&cfb);
}

// Notes the pass-phrase key that worked.
void keep_good_key(unlock_attempt& a, const uint8_t* passkey) {
    memcpy(a.good_key, passkey, PASSKEYSIZE);
    a.have_key = true;
}

// The pass phrases already known: the good list, then the given list (a
// given one that opens the key moves to the good list).
void try_known_pass_phrases(unlock_attempt& a, rsa_secret_key& key) {
    a.used = true;
    for (pass_entry* entry = good_pass_list(); entry && a.status == KR_BAD_PASSPHRASE; entry = entry->next) {
        try_pass_key(a, entry->key, key);
        if (a.status != KR_BAD_PASSPHRASE) keep_good_key(a, entry->key);
    }
    for (pass_entry* entry = given_pass_list(); entry && a.status == KR_BAD_PASSPHRASE;) {
        pass_entry* next = entry->next;
        try_pass_key(a, entry->key, key);
        if (a.status != KR_BAD_PASSPHRASE) {
            keep_good_key(a, entry->key);
            if (a.status >= 0) pass_move_to_good(entry);
        }
        entry = next;
    }
}

// Up to three typed pass phrases, after naming the key unless find_key has
// shown it already.
void ask_pass_phrase(unlock_attempt& a, int flags, const uint8_t* userid, rsa_secret_key& key) {
    msg("\nYou need a pass phrase to unlock your RSA secret key. ");
    if (!(flags & FIND_SHOW)) {
        msg("\nKey for user ID: %s\n", shown_userid(userid).c_str());
        msg("%d-bit key, key ID %s, created %s\n", mpr_bits_used(key.pub.n), key_id_text_of(key.pub.n),
            date_string(a.ts));
    }
    for (int tries = 0; tries < 3; ++tries) {
        uint8_t typed[PASSKEYSIZE];  // pass-phrase key just typed: wiped below
        if (get_pass_phrase_key(typed, 1) != PASS_GIVEN) break;
        a.used = true;
        try_pass_key(a, typed, key);
        if (a.status >= 0) {
            if (!((flags & FIND_ALWAYS_ASK) && pass_list_contains(typed))) good_pass_push(typed);
            keep_good_key(a, typed);
        }
        explicit_bzero(typed, sizeof typed);
        if (a.status != KR_BAD_PASSPHRASE) break;
        bad_pass_phrase_msg();
    }
    if (a.status == KR_BAD_PASSPHRASE) {
        a.used = false;
        msg("No passphrase; secret key unavailable.\n");
    }
}

// The outcome of a read that got past the pass phrase -> 0 or -1, with its
// messages.
int report_unlocked(const unlock_attempt& a, const std::string& name, const rsa_secret_key& key) {
    if (a.status < 0) {
        unreadable_key_file_msg(shown_name(name));
        return -1;
    }
    if (!settings().quiet) {
        if (a.used)
            msg("Pass phrase is good.  ");
        else
            msg("\nAdvisory warning: This RSA secret key is not protected by a passphrase.\n");
    }
    if (mpr_is_zero(key.d)) {
        msg("\n\aKey file '%s' is not a secret key file.\n", shown_name(name).c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int unlock_secret_key(int flags, const std::string& keyring, const uint8_t* keyid, uint32_t* timestamp,
                      uint8_t* passkey, bool* pass_used, uint8_t* userid, rsa_secret_key& key) {
    std::string name = keyring.empty() ? settings().SECRING : keyring;
    unlock_attempt a;
    int status = find_key(flags | FIND_SECRET_PROMPT, name, &a.pos, nullptr, keyid, &a.ts, userid, key.pub.n,
                          key.pub.e);
    if (status < 0) return status;
    a.f = open_buffered_reader(name, false);
    if (!a.f) return -1;

    try_pass_key(a, nullptr, key);
    if (a.status == KR_BAD_PASSPHRASE && !(flags & FIND_ALWAYS_ASK)) try_known_pass_phrases(a, key);
    if (a.status == KR_BAD_PASSPHRASE && settings().BATCHMODE) {
        if (!good_pass_list() && !given_pass_list())
            report_no_pass_phrase_given(FOR_SECRET_KEY);
        else
            bad_pass_phrase_msg();
        a.f.reset();
        explicit_bzero(a.good_key, sizeof a.good_key);
        key.wipe_secret();
        return KR_BAD_PASSPHRASE;
    }
    if (a.status == KR_BAD_PASSPHRASE) ask_pass_phrase(a, flags, userid, key);
    a.f.reset();
    if (pass_used) *pass_used = a.used;
    if (timestamp) *timestamp = a.ts;

    int result = KR_BAD_PASSPHRASE;
    if (a.status != KR_BAD_PASSPHRASE) {
        if (a.status >= 0 && passkey && a.have_key) memcpy(passkey, a.good_key, PASSKEYSIZE);
        result = report_unlocked(a, name, key);
    }
    explicit_bzero(a.good_key, sizeof a.good_key);
    if (result != 0) key.wipe_secret();
    return result;
}

}  // namespace zuk
