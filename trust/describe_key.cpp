// Key descriptions with trust and certification lines, and naming a signer
// from the same keyring.
#include <cstring>

#include "crypto/mp.h"
#include "keyring/key_packets.h"
#include "packets/framing.h"
#include "support/messages.h"
#include "trust/keymaint.h"
#include "trust/trust_dialogs.h"
#include "trust/trust_names.h"

namespace zuk {

// Prints the description of one key from an open keyring: its user IDs and, as the flags ask, its
// fingerprint, trust and certifications. describe_key reads packets in order up to the next key
// and has print_signer name the maker of each signature it shows, which searches the same file
// through find_key_position. That search leaves the file at the key it found; otherwise it returns
// -1 at the end of the file, or the read status on a bad type or length. The other two functions
// put the file position and the multiprecision precision back before they return.
long find_key_position(FILE* f, const uint8_t* keyid) {
    fseek(f, 0, SEEK_SET);
    mp_register n;
    for (;;) {
        long pos = ftell(f);
        uint8_t ctb = 0;
        int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .n = n});
        if (status == KR_EOF) return -1;
        if (status == KR_BAD_TYPE || status == KR_BAD_LENGTH) return status;
        if (status == KR_OK && is_key_packet_type(ctb) && key_id_matches(keyid, n)) {
            // Reading the packet moved the file past it, so go back for the caller to read the key
            // from its start.
            fseek(f, pos, SEEK_SET);
            return pos;
        }
    }
}

// Prints the first user ID of the key with this key ID, or the key ID itself if no such key or
// user ID can be read. The position has to be restored because describe_key calls this in the
// middle of its packet loop and reads on from there.
void print_signer(FILE* f, const uint8_t* keyid) {
    long here = ftell(f);
    int precision = unit_precision();
    bool printed = false;
    if (find_key_position(f, keyid) >= 0) {
        uint8_t ctb = 0;
        uint8_t userid[256];
        skip_keyring_packet(f, &ctb);
        for (;;) {
            int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = userid});
            // The next key packet ends the signer's own user IDs; reading on would name the signer
            // after another key.
            if (status != KR_OK || is_key_packet_type(ctb)) break;
            if (ctb == KEY_CTB_USER_ID) {
                msg_raw("%s\n", userid_text(userid).c_str());
                printed = true;
                break;
            }
        }
    }
    if (!printed) msg("(KeyID: %s)\n", key_id_text(keyid));
    mpr_set_precision(precision);
    fseek(f, here, SEEK_SET);
}

// Describes the key at pos. The heading waits for the first user ID, so that the trust byte and a
// revocation, which come before it, are already known. Returns 0, the status of a failed read, or
// -1 for a key that has no user ID and is not revoked.
int describe_key(FILE* f, long pos, int flags) {
    long here = ftell(f);
    int precision = unit_precision();
    fseek(f, pos, SEEK_SET);

    mp_register n, e;
    uint8_t keyid[KEYFRAGSIZE] = {0};
    uint8_t fingerprint[16];
    uint8_t key_ctb = 0;
    int key_status = KR_OK;
    int bits = 0;
    uint32_t created = 0;
    bool have_key = false, show_trust = false, revoked = false, disabled = false;
    uint8_t key_trust = 0;
    int userids = 0;
    int result = 0;
    bool done = false;

    while (!done) {
        uint8_t ctb = 0;
        uint8_t userid[256];
        uint8_t sig_keyid[KEYFRAGSIZE];
        uint8_t trust = 0;
        uint32_t ts = 0;
        int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .timestamp = &ts, .userid = userid, .n = n,
                                                      .e = e, .sig_keyid = sig_keyid, .trust = &trust});
        if (status == KR_EOF) break;
        // Tested before the status, so that a key packet that can't be parsed still counts as the
        // key and its user IDs are listed; key_status keeps the reason for the heading.
        if (is_key_packet_type(ctb)) {
            if (have_key) break;
            have_key = true;
            key_ctb = ctb;
            key_status = status;
            if (status == KR_OK) {
                key_id_of(n, keyid);
                bits = mpr_bits_used(n);
                created = ts;
                if (flags & DESCRIBE_FINGERPRINT) key_fingerprint(n, e, fingerprint);
            }
            continue;
        }
        if (status < 0) {
            if (status == KR_MALFORMED || status == KR_UNSUPPORTED) continue;
            result = status;
            break;
        }
        if (!have_key) continue;
        if (ctb == KEY_CTB_TRUST) {
            // Ahead of the first user ID a trust packet belongs to the key itself. show_trust
            // needs such a packet, so a file without them gets no trust lines even when the flag
            // asks for them.
            if (userids == 0) {
                if (key_status == KR_OK && (trust & KC_DISABLED)) disabled = true;
                key_trust = trust;
                if (flags & DESCRIBE_TRUST) show_trust = true;
            }
            continue;
        }
        if (is_signature_ctb(ctb)) {
            // A signature ahead of the first user ID is on the key itself and counts as its
            // revocation.
            if (userids == 0) {
                revoked = true;
                if (flags & DESCRIBE_UPDATED_ONLY) {
                    announce_updated_key(key_id_text(keyid));
                    done = true;
                    break;
                }
            }
            if (flags & DESCRIBE_CERTS) {
                uint8_t sig_trust = 0;
                // The trust byte is read from the current position, just behind the signature, so
                // this comes before print_signer moves the file.
                if (show_trust && read_trust_byte(f, &sig_trust) == 0)
                    msg_raw("%s", certification_message(sig_trust));
                else
                    msg("  Certified by: ");
                print_signer(f, sig_keyid);
            }
            continue;
        }
        if (ctb != KEY_CTB_USER_ID) continue;
        std::string text = userid_text(userid);
        ++userids;
        if (userids == 1) {
            if (flags & DESCRIBE_UPDATED_ONLY) {
                announce_updated_key(key_id_text(keyid));
                break;
            }
            if (flags & DESCRIBE_ONE_LINE) {
                if (key_ctb == KEY_CTB_PUBLIC)
                    msg("pub");
                else if (key_ctb == KEY_CTB_SECRET)
                    msg("sec");
                else
                    msg_raw("???");
                // The first condition that holds wins: a key both revoked and disabled shows "# ".
                const char* marker = key_status != KR_OK ? "? " : revoked ? "# " : disabled ? "- " : "  ";
                msg_raw("%s%4d/%s %s  ", marker, bits, key_id_text(keyid), date_string(created));
                msg_raw("%s\n", text.c_str());
                break;
            }
            msg("\nKey for user ID: %s\n", text.c_str());
            msg("%d-bit key, key ID %s, created %s\n", bits, key_id_text(keyid), date_string(created));
            if (key_status == KR_MALFORMED)
                msg("Bad key format.\n");
            else if (key_status == KR_UNSUPPORTED)
                msg("Unrecognized version.\n");
            else if (flags & DESCRIBE_FINGERPRINT)
                print_fingerprint(fingerprint, false);
            if (revoked) msg("Key has been revoked.\n");
            if (disabled) msg("Key is disabled.\n");
        } else {
            if (flags) msg_raw("\n");
            msg("Also known as: %s\n", text.c_str());
        }
        if (show_trust) {
            if (userids == 1) msg_raw("%s", owner_trust_message(key_trust));
            uint8_t uid_trust = 0;
            if (read_trust_byte(f, &uid_trust) == 0) msg_raw("%s", validity_message(uid_trust));
        }
    }
    // A revoked key may lack a user ID without a warning, and a run that just announces updated
    // keys stays silent too.
    if (result == 0 && userids == 0 && !revoked && flags != DESCRIBE_UPDATED_ONLY) {
        msg("\nWarning: keyid %4d/%s %s  has no user id!\n", bits, key_id_text(keyid), date_string(created));
        result = -1;
    }
    mpr_set_precision(precision);
    fseek(f, here, SEEK_SET);
    return result;
}

}  // namespace zuk
