// Checking the key signatures of a keyring: each result is shown, recorded
// in the signature's trust byte in place, and bad signatures are offered for
// removal through a working file that replaces the keyring.
#include <cstring>

#include "crypto/mp.h"
#include "format/framing.h"
#include "keycmds/keycheck.h"
#include "keycmds/listed_signature.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/list_keys.h"
#include "keyring/listing_walk.h"
#include "keyring/trust_bytes.h"
#include "keyring/userid_table.h"
#include "packets/sigcheck.h"
#include "support/console.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/pager.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

const char* failure_text(int status, char* buf, size_t size) {
    switch (status) {
        case -2: return translate("(Unknown signator, can't be checked)");
        case -3: return translate("(Key too long, can't be checked)");
        case -5: return translate("(Malformed or obsolete signature format)");
        case -6: return translate("(Unknown public-key algorithm)");
        case -7: return translate("(Unknown hash algorithm)");
        case -8: return translate("(Unknown signature packet version)");
        case -9: return translate("(Malformed signature)");
        case -10: return translate("(Corrupted signature packet)");
        case -20: return translate("\a**** BAD SIGNATURE! ****");
        default: snprintf(buf, size, "(Unexpected signature error %d)", status); return buf;
    }
}

// Walks the packet structure to its end without changing anything: a
// keyring that cannot be read through is refused before any trust byte of
// it is rewritten. Skipping alone passes a trust packet of the wrong
// length, which the check's walk would stop at, so that is refused here too.
int keyring_readable(FILE* f) {
    uint8_t ctb = 0;
    int status;
    long pos = 0;
    while ((status = skip_keyring_packet(f, &ctb)) == KR_OK) {
        long next = ftell(f);
        if (ctb == KEY_CTB_TRUST && next - pos != 3) {
            status = KR_BAD_LENGTH;
            break;
        }
        pos = next;
    }
    fseek(f, 0, SEEK_SET);
    return status == KR_EOF ? 0 : status;
}

// The end of the check: report the walk's failure, or copy the rest of the
// keyring into the working file and offer to replace the keyring with it.
int finish_check(FILE* f, FILE* out, const std::string& removal, long copied_to, const std::string& keyring,
                 int result) {
    if (result < 0) {
        fclose(f);
        if (out) {
            fclose(out);
            rmtemp(removal);
        }
        return result;
    }
    msg_raw("\n");
    if (!out) {
        fclose(f);
        return 0;
    }
    int copy_status = copy_bytes_at(f, out, COPY_ALL, copied_to);
    fclose(f);
    if (copy_status != 0 || check_write_error(out) != 0) {
        fclose(out);
        rmtemp(removal);
        return -1;
    }
    if (fclose(out) != 0) {
        rmtemp(removal);
        return -1;
    }
    if (!settings().BATCHMODE) {
        msg("Remove bad signatures (Y/n)? ");
        fflush(msg_stream());
        if (!get_yes_no('y')) {
            rmtemp(removal);
            return 0;
        }
    }
    int status = replace_with_backup(removal, keyring);
    rmtemp(removal);
    return status < 0 ? -1 : 0;
}

}  // namespace

int dokeycheck(const std::string& select, const std::string& keyring, int mode) {
    FILE* f = fopen(keyring.c_str(), "r+b");
    if (!f) {
        msg("\n\aCan't open key ring file '%s'\n", keyring.c_str());
        return -1;
    }
    if (keyring_readable(f) != 0) {
        msg("\n\aCould not read key from file '%s'.\n", keyring.c_str());
        fclose(f);
        return -1;
    }
    FILE* saved = msg_stream();
    set_msg_stream(stdout);
    bool paging = false;
    if (mode == 0) {
        paging = run_flags().display_only && begin_paged_output() == 0;
        if (!settings().quiet) {
            msg("\nKey ring: '%s'", keyring.c_str());
            if (!select.empty()) msg(", looking for user ID \"%s\".", select.c_str());
            msg_raw("\n");
            print_listing_header(msg_stream());
        }
    } else {
        msg("\nChecking signatures...\n");
    }
    const std::string& pubring = settings().PUBRING;
    clear_keyring_list();
    add_keyring_to_list(keyring);
    add_keyring_to_list(pubring);
    setup_userid_table();

    mp_register n = {0}, e = {0};
    ListedKey key;
    ListedPacket p;
    bool first_line = true, line_due = false, uid_matches = false;
    std::string userid;
    std::string removal;          // the working file that leaves out bad signatures
    FILE* out = nullptr;
    long copied_to = 0;           // keyring bytes before this offset are in the working file
    int result = 0;

    auto print_key_line = [&]() {
        if (first_line) {
            msg_raw("%s%s%4d/%s %s ", key_type_text(key.ctb), key.bad ? "? " : "  ",
                    key.bad ? 0 : mpr_bits_used(n), key_id_text(key.keyid), date_string(key.created));
            if (key.compromised) {
                msg("*** KEY REVOKED ***\n");
                msg_raw("          %s              ", "        ");
            }
            first_line = false;
        } else {
            msg_raw("          %s            ", "        ");
        }
        msg_raw("%s\n", userid.c_str());
    };

    for (;;) {
        int walk = listing_read(f, keyring, n, e, p);
        if (walk == 0) break;
        if (walk < 0) {
            result = -1;
            break;
        }
        long pos = p.pos;
        const uint8_t* sig_keyid = p.sig_keyid;
        if (is_key_packet_type(p.ctb)) {
            note_listed_key(f, p, n, key);
            first_line = true;
            line_due = mode == 1;
            uid_matches = false;
            continue;
        }
        bool is_uid = p.ctb == KEY_CTB_USER_ID;
        bool is_sig = is_signature_ctb(p.ctb);
        if (!is_uid && !is_sig) continue;
        if (is_uid) {
            userid = p.status == KR_OK ? userid_text(p.userid) : std::string();
            uid_matches = p.status == KR_OK && userid_matches(userid, select, n);
        }
        long sig_end = ftell(f);
        long trust_pos = sig_end;
        uint8_t trust = 0;
        int ts_status = read_trust_byte(f, &trust);
        if (ts_status == -1) break;
        if (ts_status == -7) continue;  // no trust packet: a compromise certificate, or a secret keyring
        if (ts_status != 0) {
            result = ts_status;
            break;
        }
        long after_trust = ftell(f);
        if (is_uid) {
            if (mode == 0 && uid_matches) print_key_line();
            continue;
        }
        // A signature.
        bool process = mode == 0 ? uid_matches
                                 : !(trust & KC_SIG_CHECKED) && lookup_user_id(sig_keyid) != nullptr;
        if (!process) continue;
        if (mode == 1 && line_due) {
            print_key_line();
            line_due = false;
        }
        std::string signer;
        uint32_t sig_time = 0;
        uint8_t sig_class = 0;
        int rc = check_listed_signature(f, key, userid, pos, keyring, signer, sig_time, sig_class);
        fseek(f, after_trust, SEEK_SET);

        msg_raw("%s%c      %s", sig_class == 0x20 ? translate("com") : translate("sig"), signature_check_marker(rc),
                key_id_text(sig_keyid));
        bool dated = rc == 0 || rc == -3 || (rc <= -5 && rc >= -9) || rc == -20;
        if (dated) {
            msg_raw(" %s ", date_string(sig_time));
            if (sig_class != 0x20) msg_raw(" ");
            msg_raw("%s\n", signer.c_str());
            if (rc != 0) msg_raw("          %s             ", "        ");
        } else {
            msg_raw("%13s", "");
        }
        uint8_t new_trust;
        if (rc == 0)
            new_trust = trust | KC_SIG_CHECKED;
        else if (rc == -2)
            new_trust = uint8_t((trust & ~0x07) | KC_SIG_CHECKED);
        else
            new_trust = uint8_t((trust & ~0x47) | 2);
        if (new_trust != trust) write_trust_at(f, new_trust, trust_pos);
        if (rc != 0) {
            char buf[64];
            msg_raw("%s\n", failure_text(rc, buf, sizeof buf));
        }
        if (rc != 0 && rc != -2 && rc != -3) {
            if (!out) {
                set_output_place(keyring);
                removal = tempfile(0);
                out = removal.empty() ? nullptr : fopen(removal.c_str(), "wb");
                if (!out) {
                    if (!removal.empty()) rmtemp(removal);
                    removal.clear();
                    result = -1;
                    break;
                }
            }
            // Everything since the previous removed signature, then skip
            // this signature and its trust packet.
            if (copy_bytes_at(f, out, pos - copied_to, copied_to) != 0) {
                result = -1;
                break;
            }
            copied_to = after_trust;
            fseek(f, after_trust, SEEK_SET);
        }
    }
    free_userid_table();
    if (paging) end_paged_output();
    int status = finish_check(f, out, removal, copied_to, keyring, result);
    set_msg_stream(saved);
    return status;
}

}  // namespace zuk
