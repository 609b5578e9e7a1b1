// Key descriptions with trust and certification lines, and naming a signer
// from the same keyring.
#include <cstring>

#include "crypto/mp.h"
#include "format/framing.h"
#include "keyring/describe_key.h"
#include "keyring/key_packets.h"
#include "keyring/trust_bytes.h"
#include "keyring/trust_names.h"
#include "keyring/userid_table.h"
#include "support/messages.h"
#include "support/scope_guard.h"

namespace zuk {

long find_key_position(BufferedFile& f, const uint8_t* keyid) {
    buffered_seek(f, 0);
    mp_register n;
    for (;;) {
        long pos = buffered_tell(f);
        uint8_t ctb = 0;
        int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .n = n});
        if (status == KR_EOF) return -1;
        if (status == KR_BAD_TYPE || status == KR_BAD_LENGTH) return status;
        if (status == KR_OK && is_key_packet_type(ctb) && key_id_matches(keyid, n)) {
            buffered_seek(f, pos);
            return pos;
        }
    }
}

void print_signer(BufferedFile& f, const uint8_t* keyid) {
    long here = buffered_tell(f);
    int precision = unit_precision();
    bool printed = false;
    if (find_key_position(f, keyid) >= 0) {
        uint8_t ctb = 0;
        uint8_t userid[256];
        skip_keyring_packet(f, &ctb);
        for (;;) {
            int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = userid});
            if (status != KR_OK || is_key_packet_type(ctb)) break;
            if (ctb == KEY_CTB_USER_ID) {
                msg_raw("%s\n", shown_userid(userid).c_str());
                printed = true;
                break;
            }
        }
    }
    if (!printed) msg("(KeyID: %s)\n", key_id_text(keyid));
    mpr_set_precision(precision);
    buffered_seek(f, here);
}

namespace {

// What the walk over one key has found so far. n and e are the key's public
// numbers.
struct KeyDescription {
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
};

void note_key_packet(KeyDescription& d, uint8_t ctb, int status, uint32_t ts, int flags) {
    d.have_key = true;
    d.key_ctb = ctb;
    d.key_status = status;
    if (status != KR_OK) return;
    key_id_of(d.n, d.keyid);
    d.bits = mpr_bits_used(d.n);
    d.created = ts;
    if (flags & DESCRIBE_FINGERPRINT) key_fingerprint(d.n, d.e, d.fingerprint);
}

// The key's own trust packet (before its first user ID) holds the owner
// trust and the disabled bit.
void note_key_trust(KeyDescription& d, uint8_t trust, int flags) {
    if (d.userids != 0) return;
    if (d.key_status == KR_OK && (trust & KC_DISABLED)) d.disabled = true;
    d.key_trust = trust;
    if (flags & DESCRIBE_TRUST) d.show_trust = true;
}

// A signature before the first user ID is a compromise certificate; one
// after it a certification, listed with DESCRIBE_CERTS. False when the
// description ends here.
bool describe_signature(BufferedFile& f, KeyDescription& d, const uint8_t* sig_keyid, int flags) {
    if (d.userids == 0) {
        d.revoked = true;
        if (flags & DESCRIBE_UPDATED_ONLY) {
            announce_updated_key(key_id_text(d.keyid));
            return false;
        }
    }
    if (flags & DESCRIBE_CERTS) {
        uint8_t sig_trust = 0;
        if (d.show_trust && read_trust_byte(f, &sig_trust) == 0)
            msg_raw("%s", certification_message(sig_trust));
        else
            msg("  Certified by: ");
        print_signer(f, sig_keyid);
    }
    return true;
}

// The one-line listing of the key with its first user ID.
void print_key_one_line(const KeyDescription& d, const std::string& text) {
    if (d.key_ctb == KEY_CTB_PUBLIC)
        msg("pub");
    else if (d.key_ctb == KEY_CTB_SECRET)
        msg("sec");
    else
        msg_raw("???");
    const char* marker = d.key_status != KR_OK ? "? " : d.revoked ? "# " : d.disabled ? "- " : "  ";
    msg_raw("%s%4d/%s %s  ", marker, d.bits, key_id_text(d.keyid), date_string(d.created));
    msg_raw("%s\n", text.c_str());
}

// The lines for the key's first user ID: the key, its state and, with
// DESCRIBE_FINGERPRINT, its fingerprint.
void print_key_lines(const KeyDescription& d, const std::string& text, int flags) {
    msg("\nKey for user ID: %s\n", text.c_str());
    msg("%d-bit key, key ID %s, created %s\n", d.bits, key_id_text(d.keyid), date_string(d.created));
    if (d.key_status == KR_MALFORMED)
        msg("Bad key format.\n");
    else if (d.key_status == KR_UNSUPPORTED)
        msg("Unrecognized version.\n");
    else if (flags & DESCRIBE_FINGERPRINT)
        print_fingerprint(msg_stream(), d.fingerprint, false);
    if (d.revoked) msg("Key has been revoked.\n");
    if (d.disabled) msg("Key is disabled.\n");
}

// One user ID of the key, with its validity when trust is shown. False
// when the description ends here.
bool describe_userid(BufferedFile& f, KeyDescription& d, const uint8_t* userid, int flags) {
    std::string text = shown_userid(userid);
    ++d.userids;
    if (d.userids == 1) {
        if (flags & DESCRIBE_UPDATED_ONLY) {
            announce_updated_key(key_id_text(d.keyid));
            return false;
        }
        if (flags & DESCRIBE_ONE_LINE) {
            print_key_one_line(d, text);
            return false;
        }
        print_key_lines(d, text, flags);
    } else {
        if (flags) msg_raw("\n");
        msg("Also known as: %s\n", text.c_str());
    }
    if (d.show_trust) {
        if (d.userids == 1) msg_raw("%s", owner_trust_message(d.key_trust));
        uint8_t uid_trust = 0;
        if (read_trust_byte(f, &uid_trust) == 0) msg_raw("%s", validity_message(uid_trust));
    }
    return true;
}

// Reads the key's packets up to the next key, describing them: 0, or the
// read status that stopped the walk.
int walk_described_key(BufferedFile& f, KeyDescription& d, int flags) {
    for (;;) {
        uint8_t ctb = 0;
        uint8_t userid[256];
        uint8_t sig_keyid[KEYFRAGSIZE];
        uint8_t trust = 0;
        uint32_t ts = 0;
        int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .timestamp = &ts, .userid = userid, .n = d.n,
                                                      .e = d.e, .sig_keyid = sig_keyid, .trust = &trust});
        if (status == KR_EOF) return 0;
        if (is_key_packet_type(ctb)) {
            if (d.have_key) return 0;
            note_key_packet(d, ctb, status, ts, flags);
            continue;
        }
        if (status < 0) {
            if (status == KR_MALFORMED || status == KR_UNSUPPORTED) continue;
            return status;
        }
        if (!d.have_key) continue;
        if (ctb == KEY_CTB_TRUST) {
            note_key_trust(d, trust, flags);
        } else if (is_signature_ctb(ctb)) {
            if (!describe_signature(f, d, sig_keyid, flags)) return 0;
        } else if (ctb == KEY_CTB_USER_ID) {
            if (!describe_userid(f, d, userid, flags)) return 0;
        }
    }
}

}  // namespace

int describe_key(BufferedFile& f, long pos, int flags) {
    long here = buffered_tell(f);
    int precision = unit_precision();
    ScopeGuard restore([&f, here, precision] {
        mpr_set_precision(precision);
        buffered_seek(f, here);
    });
    buffered_seek(f, pos);
    KeyDescription d;
    int result = walk_described_key(f, d, flags);
    if (result == 0 && d.userids == 0 && !d.revoked && flags != DESCRIBE_UPDATED_ONLY) {
        msg("\nWarning: keyid %4d/%s %s  has no user id!\n", d.bits, key_id_text(d.keyid), date_string(d.created));
        result = -1;
    }
    return result;
}

}  // namespace zuk
