// The key generation dialogue: modulus size, user ID and pass phrase, then
// the key pair, certified with itself when AUTOSIGN is on and then written
// to the front of the secret and the public keyring.
#include "keycmds/keygen.h"

#include <cerrno>
#include <cstring>

#include "crypto/idea_cfb.h"
#include "crypto/mp.h"
#include "crypto/mpi.h"
#include "crypto/passphrase.h"
#include "crypto/random.h"
#include "crypto/rsa_keygen.h"
#include "format/framing.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keycmds/key_status.h"
#include "keyring/splice.h"
#include "packets/certify.h"
#include "support/console.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/keyring_lock.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

constexpr int MIN_KEY_BITS = 384;
constexpr int MAX_KEY_BITS = 2048;

// The value of the leading decimal digits (0 when there are none).
long leading_number(const std::string& text) {
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        if (v > 100000) v = 100000;
    }
    return v;
}

// Writes a one-key block to a wiped working file beside the keyring, named
// in block: 0, or -1 or TEMP_CANNOT_CREATE (nothing left behind, block
// untouched).
int make_key_block(const std::string& keyring, idea_cfb_context* cfb, uint32_t created, const uint8_t* uid,
                   const mp_unit* n, const mp_unit* e, const mp_unit* d, const mp_unit* p, const mp_unit* q,
                   const mp_unit* u, std::string& block) {
    set_output_place(keyring);
    std::string made;
    if (int status = tempfile(TMP_WIPE, made); status != TEMP_OK) return run_end_or(status, -1);
    if (write_key_block(made, cfb, created, uid, n, e, d, p, q, u) != 0) {
        rmtemp(made);
        return -1;
    }
    block = made;
    return 0;
}

// Puts a one-key block in front of the keyring (or makes it the keyring),
// in one replacement. 0, or -1 or TEMP_CANNOT_CREATE with the keyring
// unchanged; the block is disposed of either way.
int put_in_front(const std::string& block, const std::string& keyring) {
    int status;
    if (path_exists(keyring)) {
        status = splice_keyring(block, keyring, 0, 0, -1);
        rmtemp(block);
    } else {
        // A link to a keyring yet to be made (a dotfiles folder) stays a link.
        status = savetemp(block, resolve_links(keyring)).empty() ? -1 : 0;
        if (status != 0) rmtemp(block);
    }
    return status;
}

// Certifies the new key's user ID in its public block with the new secret
// key, read from its own block (the known pass phrases unlock it). Whether
// it was made does not matter, the key is stored all the same: 0, or
// TEMP_CANNOT_CREATE.
int self_certify(const std::string& public_block, const std::string& secret_block,
                  const std::string& userid, const mp_unit* n) {
    long key_pos = 0;
    int key_len = 0;
    uint8_t found_uid[256] = {};
    set_userid(found_uid, userid);
    mp_register fn{}, fe{};
    std::string ring = public_block;
    if (find_key(FIND_QUIET, ring, &key_pos, &key_len, nullptr, nullptr, found_uid, fn,
                 fe) != 0)
        return 0;
    uint8_t keyid[KEYFRAGSIZE];
    key_id_of(n, keyid);
    int certified = certify_key(public_block, key_pos, key_len, userid, keyid, userid, true, secret_block);
    return ends_run(certified) ? certified : 0;
}

// The modulus size: the given text, or the answer to the size menu; a menu
// choice or a number of bits, held to the sizes allowed. 0 when none.
long ask_key_bits(const std::string& size_text) {
    std::string size = size_text.substr(0, 5);
    if (size.empty()) {
        msg("\n");
        msg("Pick your RSA key size:\n"
            "    1)   512 bits- Low commercial grade, fast but less secure\n"
            "    2)   768 bits- High commercial grade, medium speed, good security\n"
            "    3)  1024 bits- \"Military\" grade, slow, highest security\n"
            "Choose 1, 2, or 3, or enter desired number of bits: ");
        size = get_line_text("key_size", 5);
    }
    long bits = leading_number(size);
    if (bits == 0) return 0;
    if (bits == 1) bits = 512;
    else if (bits == 2) bits = 768;
    else if (bits == 3) bits = 1024;
    if (bits < MIN_KEY_BITS) bits = MIN_KEY_BITS;
    if (bits > MAX_KEY_BITS) {
        msg("\n%ld bits were asked for, but %d bits is the largest key size this key format holds.\n", bits,
            MAX_KEY_BITS);
        bits = MAX_KEY_BITS;
    }
    return bits;
}

// Whether the folders of both keyrings take new files (the new keyrings
// are made there beside the old ones): checked before the first question,
// so that no one answers them all for a key that cannot be stored. False
// after saying which folder fails and what to do.
bool keyring_folders_writable() {
    for (const std::string* ring : {&settings().SECRING, &settings().PUBRING}) {
        std::string folder;
        int err = folder_writable(resolve_links(*ring), folder);
        if (err == 0) continue;
        if (err == ENOENT)
            msg("\n\aThe folder '%s' for the key ring '%s' does not exist.\n"
                "Create it first, with:  mkdir -p '%s'\n",
                folder.c_str(), ring->c_str(), folder.c_str());
        else
            msg("\n\aNo key ring can be written in the folder '%s': %s.\n", folder.c_str(), std::strerror(err));
        return false;
    }
    return true;
}

// The new key's user ID: the preset one, or one the user types. "" when none.
std::string ask_userid(const std::string& preset_userid) {
    std::string userid;
    if (!preset_userid.empty()) {
        userid = preset_userid.substr(0, 255);
        msg("Generating RSA key-pair with UserID \"%s\".\n", userid.c_str());
    } else {
        msg("\nYou need a user ID for your public key.  The desired form for this\n"
            "user ID is your name, followed by your E-mail address enclosed in\n"
            "<angle brackets>, if you have an E-mail address.\n");
        msg("For example:  John Q. Smith <jqsmith@example.com>\n");
        msg("Enter a user ID for your public key: \n");
        userid = get_line_text("new_user_id", 255);
    }
    return userid;
}

}  // namespace

int generate_key_pair(const std::string& size_text, const std::string& ebits_text,
                      const std::string& preset_userid) {
    if (!keyring_folders_writable()) return -1;
    long bits = ask_key_bits(size_text);
    if (bits == 0) return -1;
    int ebits = static_cast<int>(leading_number(ebits_text.substr(0, 5)));

    msg("\n");
    msg("Generating an RSA key with a %d-bit modulus.\n", static_cast<int>(bits));

    std::string userid = ask_userid(preset_userid);
    if (userid.empty()) return -1;
    uint8_t uid[256] = {};
    set_userid(uid, userid);

    msg("\nYou need a pass phrase to protect your RSA secret key.\n"
        "Your pass phrase can be any sentence or phrase and may have many\n"
        "words, spaces, punctuation, or any other printable characters.\n");
    // passkey and cfb hold the pass-phrase key: wiped once the secret key
    // block is written (passkey at once; it lives on in good_pass_list for
    // the self-certification).
    uint8_t passkey[PASSKEYSIZE];
    idea_cfb_context cfb;
    // An unprotected key is made only when a person at a terminal chose
    // the empty pass phrase; no pass phrase read is no key.
    int got = get_pass_phrase_key(passkey, 2);
    if (got == PASS_UNREADABLE || (got == PASS_EMPTY && !console_is_terminal())) return -1;
    bool protect = got == PASS_GIVEN;
    if (protect) {
        good_pass_push(passkey);
        idea_cfb_init(&cfb, passkey);
        trueRandOwe(64);
    }
    explicit_bzero(passkey, sizeof passkey);
    bool seed_missing = false;
    if (randLoadSeed(nullptr) != 0) {
        trueRandOwe(192);
        seed_missing = true;
    }

    msg("\nNote that key generation is a lengthy process.\n");
    // d, p, q, u: the new secret key, wiped as soon as its block is written.
    mp_register n{}, e{}, d{}, p{}, q{}, u{};
    auto wipe_secret = [&] {
        mpr_wipe(d);
        mpr_wipe(p);
        mpr_wipe(q);
        mpr_wipe(u);
    };
    if (rsa_make_key_pair(n, e, d, p, q, u, static_cast<int>(bits), ebits) != 0) {
        msg("\n\aKeygen failed!\n");
        wipe_secret();
        if (protect) idea_cfb_destroy(&cfb);
        return -1;
    }

    msg("\n");
    if (settings().verbose) {
        msg("Key ID %s\n", key_id_text_of(n));
        show_register(" modulus n = ", n);
        show_register("exponent e = ", e);
        msg("Display secret components (y/N)?");
        if (get_yes_no("show_secret_components", 'n')) {
            show_register("exponent d = ", d);
            show_register("   prime p = ", p);
            show_register("   prime q = ", q);
            show_register(" inverse u = ", u);
        }
    }

    uint32_t created = current_timestamp();
    putc(7, msg_stream());
    fflush(msg_stream());

    // Both blocks are complete, the public one with its self-certification,
    // before either keyring changes. The secret keyring takes its block
    // first and the public keyring, where every key lookup starts, last and
    // in one replacement: a run stopped at any point never leaves a public
    // key without its secret key or without its self-certification.
    std::string secret_block, public_block;
    int made = make_key_block(settings().SECRING, protect ? &cfb : nullptr, created, uid, n, e, d, p, q, u,
                              secret_block);
    wipe_secret();
    if (protect) idea_cfb_destroy(&cfb);
    if (!ends_run(made))
        made = make_key_block(settings().PUBRING, nullptr, created, uid, n, e, nullptr, nullptr, nullptr, nullptr,
                              public_block);
    if (!secret_block.empty() && !public_block.empty() && settings().AUTOSIGN)
        made = self_certify(public_block, secret_block, userid, n);
    uint8_t keyid[KEYFRAGSIZE], fingerprint[16];
    key_id_of(n, keyid);
    key_fingerprint(n, e, fingerprint);
    const int modulus_bits = mpr_bits_used(n);
    mpr_wipe(n);
    mpr_wipe(e);
    if (ends_run(made)) {
        rmtemp(secret_block);
        rmtemp(public_block);
        return made;
    }

    // A block that could not be made (or that a failed certification took
    // away) stops the generation before either keyring changes.
    const bool public_ready = !public_block.empty() && path_exists(public_block);
    if (secret_block.empty() || !public_ready) {
        msg(secret_block.empty() ? "\n\aUnable to update secret key ring.\n"
                                 : "\n\aUnable to update public key ring.\n");
        rmtemp(secret_block);
        rmtemp(public_block);
        return -1;
    }
    // Both keyrings are locked, the secret one first, once the dialogue and
    // the generation are over; each is read under its lock as it is spliced.
    KeyringLock sec_lock, pub_lock;
    int locked = lock_keyring(settings().SECRING, sec_lock);
    if (locked == 0) locked = lock_keyring(settings().PUBRING, pub_lock);
    if (locked != 0) {
        rmtemp(secret_block);
        rmtemp(public_block);
        return locked;
    }
    {
        // A signal between the two replacements would leave a secret key
        // without its public key: it waits until both are in place.
        StopSignalsHeld held;
        if (int put = put_in_front(secret_block, settings().SECRING); put != 0) {
            rmtemp(public_block);
            if (ends_run(put)) return put;
            msg("\n\aUnable to update secret key ring.\n");
            return -1;
        }
        keyring_pair_midpoint();
        if (int put = put_in_front(public_block, settings().PUBRING); put != 0) {
            if (ends_run(put)) return put;
            msg("\n\aUnable to update public key ring.\n");
            return -1;
        }
    }

    msg("\aKey generation completed.\n");
    status_key_generated(keyid, fingerprint, modulus_bits, created, userid);
    if (seed_missing) {
        trueRandUse(192);
        randFreshSeed(nullptr);
    }
    return 0;
}

}  // namespace zuk
