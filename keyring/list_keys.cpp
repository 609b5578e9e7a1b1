// The key listing: keys whose user IDs match a selecting text, optionally
// with their signatures and fingerprints.
#include <cstring>

#include "crypto/mp.h"
#include "format/framing.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_messages.h"
#include "keyring/list_keys.h"
#include "keyring/listing_walk.h"
#include "keyring/trust_bytes.h"
#include "keyring/userid_table.h"
#include "support/buffered_file.h"
#include "support/messages.h"
#include "support/pager.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

void print_listing_header(FILE* out) { fputs(translate("Type Bits/KeyID    Date       User ID\n"), out); }

// Walks the packets once, holding the current key in n, e and key while the packets after it
// decide what is printed. A key with no matching user ID is neither shown nor counted. Returns the
// listing_read result that ended the walk; count is filled in even when that is a failure.
int list_keys(BufferedFile& f, FILE* out, const std::string& select, const std::string& keyring_name,
              bool verbose, bool fingerprint, int* count) {
    mp_register n = {0}, e = {0};
    ListedKey key;
    ListedPacket p;
    // State of the current key: pending means its line is not printed yet, and uid_matches speaks
    // of the latest user ID only.
    bool disabled = false, pending = false, fp_shown = false, uid_matches = false, seen_userid = false;
    int keys = 0;
    int result;
    while ((result = listing_read(f, keyring_name, n, e, p)) == 1) {
        if (is_key_packet_type(p.ctb)) {
            note_listed_key(f, p, n, e, key);
            uint8_t trust = 0;
            // Reading the trust byte also moves past its packet. A bad key is not asked for one,
            // and a key without a trust packet counts as not disabled.
            disabled = !key.bad && read_trust_byte(f, &trust) == 0 && (trust & KC_DISABLED);
            pending = true;
            // Cleared for each key, so signatures standing before its first user ID are not listed
            // under the previous key's match.
            fp_shown = uid_matches = seen_userid = false;
            continue;
        }
        if (p.ctb == KEY_CTB_USER_ID) {
            seen_userid = true;
            // A key ID or fingerprint selection depends on n and e alone, so it gives the same
            // answer for each readable user ID of the key.
            uid_matches = p.status == KR_OK && userid_matches(userid_text(p.userid), select, n, e);
            if (!uid_matches) continue;
            // The first matching user ID prints the key's line and counts the key; later ones are
            // only indented, so two matches on one key still count as 1.
            if (pending) {
                pending = false;
                ++keys;
                fprintf(out, "%s%s%4d/%s %s ", key_type_text(key.ctb), key.bad ? "? " : disabled ? "- " : "  ",
                        key.bad ? 0 : mpr_bits_used(n), key_id_text(key.keyid), date_string(key.created));
                // The padding after a mark is 5 + 8 + 17 = 30 columns, as wide as the indent of
                // further user IDs.
                if (const char* mark = key_mark(key)) {
                    fputs(mark, out);
                    fprintf(out, "     %s                 ", "        ");
                }
            } else {
                fprintf(out, "%30s", "");
            }
            fprintf(out, "%s\n", shown_userid(p.userid).c_str());
            if (fingerprint && !fp_shown && !key.bad) {  // no numbers, no fingerprint
                fp_shown = true;
                show_key_fingerprint(out, n, e);
            }
            continue;
        }
        if (is_signature_ctb(p.ctb) && verbose && seen_userid && uid_matches) {
            fprintf(out, "%s%c      ", translate("sig"), p.status == KR_OK ? ' ' : '?');
            fprintf(out, "%s%13s", key_id_text(p.sig_keyid), "");
            // Needs the user ID table, which list_keyring sets up before a verbose walk.
            const char* signer = lookup_user_id(p.sig_keyid);
            if (signer)
                fprintf(out, "%s\n", signer);
            else
                fputs(translate("(Unknown signator, can't be checked)\n"), out);
        }
    }
    if (count) *count = keys;
    return result;
}

// Returns 0 for a plain listing. With a selecting text, no match gives 67, one gives 0 and several
// give 1; a negative status from the walk comes before these.
int list_keyring(const std::string& select, const std::string& keyring, bool verbose,
                 bool fingerprint, const std::string& shown_as) {
    const std::string shown = shown_as.empty() ? shown_name(keyring) : shown_as;
    BufferedFileHandle f = open_buffered_reader(keyring, false);
    if (!f) {
        cant_open_keyring_msg(shown);
        return -1;
    }
    if (verbose) {
        clear_keyring_list();
        add_keyring_to_list(keyring);
        // Added so that signers missing from the listed keyring can still be named.
        add_keyring_to_list(settings().PUBRING);
        setup_userid_table();
    }
    // The listing goes whole to standard output (to the pager with option
    // m); what goes wrong on the way is said on the message stream.
    bool paging = false;
    if (int begun = begin_paging_if(run_flags().display_only, paging); begun != 0) {
        // The table is already built here, so this early return has to free it too.
        if (verbose) free_userid_table();
        return begun;
    }
    FILE* out = paging ? msg_stream() : listing_stream();
    if (!settings().quiet) {
        fprintf(out, translate("\nKey ring: '%s'"), shown.c_str());
        if (!select.empty()) fprintf(out, translate(", looking for user ID \"%s\"."), select.c_str());
        fputs("\n", out);
        print_listing_header(out);
    }
    int count = 0;
    int status = list_keys(*f, out, select, shown, verbose, fingerprint, &count);
    f.reset();
    if (verbose) free_userid_table();
    // Printed even when the walk failed, with the keys found up to then.
    if (count == 1)
        fputs(translate("1 matching key found.\n"), out);
    else
        fprintf(out, translate("%d matching keys found.\n"), count);
    // Flushed before the paged output is ended, so that no buffered lines are left behind.
    fflush(out);
    if (paging) end_paged_output();
    if (status < 0) return status;
    if (!select.empty()) {
        if (count == 0) return 67;
        if (count > 1) return 1;
    }
    return 0;
}

int list_keys_for_armor(const std::string& key_file, FILE* out) {
    BufferedFileHandle f = open_buffered_reader(key_file, false);
    if (!f) return -1;
    // Written only once the file is open, so a file that cannot be opened leaves out untouched; a
    // later read failure leaves a partial listing there.
    print_listing_header(out);
    int count = 0;
    int status = list_keys(*f, out, "", key_file, false, false, &count);
    f.reset();
    fputs("\n", out);
    return status < 0 ? -1 : 0;
}

}  // namespace zuk
