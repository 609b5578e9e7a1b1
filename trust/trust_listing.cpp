// The trust table printed after a maintenance check.
#include <string>

#include "crypto/mp.h"
#include "keyring/key_index.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_messages.h"
#include "keyring/trust_bytes.h"
#include "keyring/trust_names.h"
#include "keyring/userid_table.h"
#include "support/buffered_file.h"
#include "support/messages.h"
#include "support/translate.h"
#include "trust/keymaint.h"
#include "trust/trust_dialogs.h"

namespace zuk {

namespace {

// The table of a large keyring runs to millions of fields: each line is
// formatted whole into a string kept for the run and goes out in one write.
void append_padded(std::string& line, const char* text, int width) {
    // Measures what was just added, not the whole line. With width 10, a 7-byte text gets 3 spaces
    // plus the separator; a longer text is not cut and pushes the rest of the row right.
    const size_t before = line.size();
    line += text;
    const size_t used = line.size() - before;
    if (used < size_t(width)) line.append(size_t(width) - used, ' ');
    line += ' ';
}

// Emptying the string lets a caller send half a row and go on appending the rest.
void write_line(std::string& line, FILE* out) {
    fwrite(line.data(), 1, line.size(), out);
    line.clear();
}

}  // namespace

// Makes a single pass, carrying the current key's ID, trust and marker from packet to packet. A
// key's row waits for its first user ID, because both share one line; a key without one prints
// nothing. Rows written before an error stay written.
int list_trust(const std::string& keyring, FILE* out, const FirstUserIds& names) {
    BufferedFileHandle file = open_buffered_reader(keyring, false);
    if (!file) {
        cant_open_keyring_msg(keyring);
        return -1;
    }
    int w1 = owner_trust_width(), w2 = validity_width();
    const bool names_known = names.known();
    // Without known names, lookup_user_id below needs a table built from this keyring alone, so
    // the list is cleared first and the table set up last.
    if (!names_known) {
        clear_keyring_list();
        add_keyring_to_list(keyring);
        setup_userid_table();
    }
    BufferedFile& f = *file;
    fputs(translate("  KeyID    Trust     Validity  User ID\n"), out);

    mp_register n;
    int result = 0;
    bool have_key = false;
    char marker = ' ';
    uint8_t key_trust = 0;
    uint8_t keyid[KEYFRAGSIZE] = {0};
    int userids = 0;
    std::string line;
    for (;;) {
        uint8_t ctb = 0;
        uint8_t userid[256];
        uint8_t sig_keyid[KEYFRAGSIZE];
        int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = userid, .n = n,
                                                      .sig_keyid = sig_keyid});
        if (status == KR_EOF) break;
        if (status == KR_BAD_TYPE || status == KR_BAD_LENGTH) {
            result = status;
            break;
        }
        if (status != KR_OK) {
            // Closes the previous key, so that the user IDs and signatures after an unreadable key
            // are not listed under it.
            if (is_key_packet_type(ctb)) have_key = false;
            continue;
        }
        if (ctb == KEY_CTB_PUBLIC) {
            uint8_t trust = 0;
            // The trust packet directly follows its key, so it has to be read before the walk goes
            // on.
            if (read_trust_byte(f, &trust) != 0) {
                result = MAINT_NOT_PUBLIC_KEYRING;
                break;
            }
            have_key = true;
            key_id_of(n, keyid);
            key_trust = trust;
            marker = (trust & KC_AXIOMATIC) ? '*' : ' ';
            userids = 0;
        } else if (!have_key || ctb == KEY_CTB_SECRET) {
            // Packets are ignored from here until the next readable public key.
            have_key = false;
        } else if (ctb == KEY_CTB_USER_ID) {
            uint8_t trust = 0;
            if (read_trust_byte(f, &trust) != 0) {
                result = MAINT_NOT_PUBLIC_KEYRING;
                break;
            }
            if (userids++ == 0) {
                line += marker;
                line += ' ';
                line += key_id_text(keyid);
                line += ' ';
                append_padded(line, owner_trust_name(key_trust), w1);
            } else {
                // Blank space for the marker, the key ID and their separators, matching the 11
                // columns before "Trust" in the heading.
                line.append(11, ' ');
                append_padded(line, "", w1);
            }
            append_padded(line, validity_name(trust), w2);
            if (userids > 1) line += ' ';
            line += shown_userid(userid);
            line += '\n';
            write_line(line, out);
        } else if (is_signature_ctb(ctb)) {
            if (userids == 0) {
                // A signature ahead of any user ID gets no row. It shows as '#' on the key's row,
                // replacing even a '*'.
                marker = '#';
                continue;
            }
            uint8_t trust = 0;
            if (read_trust_byte(f, &trust) != 0) continue;
            line += (trust & KC_CONTIG) ? 'c' : ' ';
            // One flag character plus 10 spaces fills the same 11 columns.
            line.append(10, ' ');
            append_padded(line, owner_trust_name(trust), w1);
            // Covers the empty validity column, its separator and one space of indent: with w2 at
            // 8, 10 spaces. Signer names thus line up with second and later user IDs.
            line.append(size_t(w2) + 2, ' ');
            // A lookup in the keyrings may say something: what precedes it
            // on the line is out first, as it always was.
            if (!names_known) write_line(line, out);
            const char* signer = names_known ? names.find(key_id_number(sig_keyid)) : lookup_user_id(sig_keyid);
            if (signer) {
                line += signer;
                line += '\n';
                write_line(line, out);
            } else {
                // The pending text must go out before fprintf writes to the same stream, or the ID
                // would land ahead of its own row. If it was already sent, this writes nothing.
                write_line(line, out);
                fprintf(out, translate("(KeyID: %s)\n"), key_id_text(sig_keyid));
            }
        }
    }
    // The error breaks land here too, so finished rows are flushed and the table freed on every
    // way out of the loop.
    fflush(out);
    free_userid_table();
    return result;
}

}  // namespace zuk
