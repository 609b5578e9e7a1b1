// Merging the keys of a key file into a keyring through a working file that
// replaces the keyring once everything has been written and checked.
#include "keyring/add_keys.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "armor/armor.h"
#include "keyring/add_keys_merge.h"
#include "keyring/add_keys_table.h"
#include "keyring/list_keys.h"
#include "support/console.h"
#include "support/copies.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "trust/keymaint.h"
#include "trust/trust_dialogs.h"

namespace zuk {

namespace {

// True for an existing file of no bytes.
bool is_empty_file(const std::string& name) {
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) return false;
    // Reading one byte settles it: end of file at once means no content. A file that can't be
    // opened counts as not empty, so the callers leave it alone.
    bool empty = getc(f) == EOF;
    fclose(f);
    return empty;
}

// Writes a new key of the key file: its key packet, user IDs and signatures
// (trust and comment packets dropped), with a trust packet 0 after the key,
// each user ID and each certification when it is a public key.
int copy_new_key(FILE* out, const RingTable& t, const RingBlock& b) {
    const bool public_key = t.packets[b.key].ctb == KEY_CTB_PUBLIC;
    const size_t end = usable_end(t, b);
    bool seen_userid = false;
    for (size_t i = b.key; i < end; ++i) {
        const RingPacket& p = t.packets[i];
        // The key packet is kept by its position, the others by type, which drops the trust values
        // and comments that came with the file.
        bool keep = i == b.key || p.ctb == KEY_CTB_USER_ID || is_signature_ctb(p.ctb);
        if (!keep) continue;
        if (fwrite(p.raw.data(), 1, p.raw.size(), out) != p.raw.size()) return -1;
        if (p.ctb == KEY_CTB_USER_ID) seen_userid = true;
        // A signature ahead of the first user ID applies to the key itself. For a public key
        // followed by signature, user ID, signature, the output is key, trust, signature, user ID,
        // trust, signature, trust.
        if (is_signature_ctb(p.ctb) && !seen_userid) {
            msg("Key has been revoked.\n");  // a compromise certificate: no trust packet
            continue;
        }
        if (public_key) write_trust_packet(out, 0);
    }
    return 0;
}

}  // namespace

// Returns 0 also when the file brought nothing new, so -1 always means that nothing was merged.
// The new content is built, checked and maintained in the working file, and the keyring is
// replaced only in the last step.
int addto_keyring(const std::string& key_file, const std::string& keyring) {
    Settings& s = settings();
    FILE* kf = fopen(key_file.c_str(), "rb");
    if (!kf) {
        msg("\n\aCan't open key file '%s'\n", key_file.c_str());
        return -1;
    }
    int first = getc(kf);
    // The first byte must be a key packet type. An empty file or armored text ends here without a
    // message, and add_keys_from_file then looks for armor.
    if (first == EOF || !is_key_packet_type(uint8_t(first))) {
        fclose(kf);
        return -1;
    }
    rewind(kf);

    // Must come before tempfile, so that the working file is made beside the keyring it will
    // replace.
    set_output_place(keyring);
    std::string work = tempfile(TMP_WIPE);
    if (work.empty()) {
        fclose(kf);
        return -1;
    }
    bool created = false;
    // An empty keyring is made first because the steps below open and read it like an existing
    // one; created remembers that it may have to be removed again.
    if (!path_exists(keyring)) {
        FILE* f = fopen(keyring.c_str(), "wb");
        if (!f) {
            msg("\nKey ring file '%s' cannot be created.\n", keyring.c_str());
            fclose(kf);
            rmtemp(work);
            return -1;
        }
        fclose(f);
        created = true;
    }
    // The user ID table covers the key file as well as the keyring, so signers present only in the
    // incoming file can be named too. The list has to be filled before the table is set up.
    clear_keyring_list();
    add_keyring_to_list(keyring);
    add_keyring_to_list(key_file);
    setup_userid_table();

    FILE* rf = nullptr;
    FILE* out = nullptr;
    // Every failure before the replacement: the keyring stays as it was (an
    // empty keyring made for this run is taken away again).
    auto fail = [&]() {
        // A null handle is one not yet opened or already closed, which lets this run at any stage
        // up to the point where the user ID table is released.
        if (out) fclose(out);
        if (rf) fclose(rf);
        if (kf) fclose(kf);
        rmtemp(work);
        free_userid_table();
        if (created && is_empty_file(keyring)) remove(keyring.c_str());
        return -1;
    };

    MergeCounters counts;
    msg("\nLooking for new keys...\n");
    RingTable rt, ft;
    int status = read_ring_table(keyring, rt);
    if (status == -1) {
        msg("\n\aCan't open key ring file '%s'\n", keyring.c_str());
        return fail();
    }
    if (status < 0) {
        msg("\n\aCould not read key from file '%s'.\n", keyring.c_str());
        return fail();
    }
    for (size_t i = 0; i < rt.blocks.size(); ++i) {
        const RingBlock& b = rt.blocks[i];
        if (!b.readable) continue;
        // Comparing with earlier blocks only, and stopping at the first match, gives one warning
        // per extra copy: three copies of a key give two warnings. Duplicates already in the
        // keyring don't stop the merge.
        for (size_t j = 0; j < i; ++j)
            if (rt.blocks[j].readable && memcmp(rt.blocks[j].keyid, b.keyid, KEYFRAGSIZE) == 0) {
                msg_raw("Warning: duplicate key in keyring '%s'\n", keyring.c_str());
                break;
            }
    }
    if (read_ring_table(key_file, ft) != 0) {
        msg("\n\aCould not read key from file '%s'.\n", key_file.c_str());
        return fail();
    }
    // Duplicates in the key file are fatal, unlike those in the keyring. New keys are looked up
    // only in the keyring table, so both copies would be written, and merge_from has room for just
    // one file block per keyring block.
    for (size_t i = 0; i < ft.blocks.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (ft.blocks[i].readable && ft.blocks[j].readable &&
                memcmp(ft.blocks[j].keyid, ft.blocks[i].keyid, KEYFRAGSIZE) == 0) {
                msg("\n\aKey file contains duplicate keys: cannot be added to keyring\n");
                return fail();
            }

    rf = fopen(keyring.c_str(), "rb");
    out = fopen(work.c_str(), "wb");
    if (!rf || !out) return fail();

    // New keys first, in the key file's order; keys the keyring has are merged below.
    std::vector<long> merge_from(rt.blocks.size(), -1);
    KeyIdList new_keys;
    for (size_t i = 0; i < ft.blocks.size(); ++i) {
        const RingBlock& b = ft.blocks[i];
        if (!b.readable) continue;
        const RingPacket& key = ft.packets[b.key];
        long ri = find_block(rt, b.keyid);
        if (ri >= 0) {
            // A matching key ID is not proof of the same key, so the moduli are compared before
            // anything is merged. Only the index is noted here; the merge happens when the keyring
            // block is written.
            if (same_modulus(rt.packets[rt.blocks[size_t(ri)].key], key)) {
                merge_from[size_t(ri)] = long(i);
            } else {
                msg("\n\aWarning: Key ID %s matches key ID of key already on \n"
                    "key ring '%s', but the keys themselves differ.\n"
                    "This is highly suspicious.  This key will not be added to ring.\n"
                    "Acknowledge by pressing return: ",
                    key_id_text(b.keyid), keyring.c_str());
                // The answer is ignored: this only waits for the user, and the key is skipped
                // whatever is typed.
                get_yes_no('n');
            }
            continue;
        }
        bool add;
        if (s.INTERACTIVE) {
            // A key that can't be described is not added, and in interactive mode the question is
            // then not asked either.
            add = describe_key(kf, key.pos, DESCRIBE_TRUST | DESCRIBE_CERTS) == 0;
            if (add) {
                msg("\nDo you want to add this key to keyring '%s' (y/N)? ", keyring.c_str());
                add = get_yes_no('n');
            }
        } else {
            add = describe_key(kf, key.pos, DESCRIBE_ONE_LINE) == 0;
        }
        if (s.BATCHMODE) describe_key(kf, key.pos, DESCRIBE_UPDATED_ONLY);
        if (!add) continue;
        ++counts.keys;
        std::array<uint8_t, KEYFRAGSIZE> id;
        memcpy(id.data(), b.keyid, KEYFRAGSIZE);
        // Inserting at the front reverses the order: keys A, B, C are written to the file in that
        // order but are listed, and later offered for certification, as C, B, A.
        new_keys.insert(new_keys.begin(), id);
        if (copy_new_key(out, ft, b) != 0) return fail();
    }

    // Then the keyring as it was, each key the file also holds merged.
    MergeSource src{&ft, kf, key_file};
    MergeTarget dst{&rt, rf, keyring};
    if (write_packets(out, rt, 0, rt.lead) != 0) return fail();
    for (size_t i = 0; i < rt.blocks.size(); ++i) {
        const RingBlock& b = rt.blocks[i];
        // A value of -1 covers blocks with no counterpart in the file, unreadable ones and those
        // whose modulus differs; they are copied unchanged.
        if (merge_from[i] >= 0) {
            if (s.verbose) msg_raw("Merging key ID: %s\n", key_id_text(b.keyid));
            if (merge_key(src, size_t(merge_from[i]), dst, i, out, counts) != 0) return fail();
        } else if (write_packets(out, rt, b.key, b.end) != 0) {
            return fail();
        }
    }
    fclose(rf);
    fclose(kf);
    // Cleared so that a later fail() does not close them a second time; out is treated the same
    // way below.
    rf = kf = nullptr;
    int write_status = check_write_error(out);
    fclose(out);
    out = nullptr;
    if (write_status != 0) return fail();

    // With nothing counted, the working file is discarded and the keyring is not rewritten, so no
    // backup is made either.
    if (counts.all_zero()) {
        msg("No new keys or signatures in keyfile.\n");
        rmtemp(work);
        free_userid_table();
        return 0;
    }
    // The check runs on the working file, so its trust bytes are in place before the replacement
    // and a failure still leaves the keyring as it was.
    status = dokeycheck("", work, 1);
    if (status != 0) {
        if (s.verbose) msg_raw("addto_keyring: dokeycheck returned %d\n", status);
        return fail();
    }
    // From here on fail() must not be used, since it would free the table again; the last failure
    // below cleans up by hand.
    free_userid_table();

    msg("\nKeyfile contains:\n");
    if (counts.keys) msg("%4d new key(s)\n", counts.keys);
    if (counts.signatures) msg("%4d new signatures(s)\n", counts.signatures);
    if (counts.userids) msg("%4d new user ID(s)\n", counts.userids);
    if (counts.revocations) msg("%4d new revocation(s)\n", counts.revocations);

    bool first_offer = true;
    // A negative result is reported only in verbose mode and skips the certification offers; the
    // keys are still stored.
    status = maint_update(work, &new_keys);
    if (status >= 0 && !run_flags().filter_mode && !s.BATCHMODE) {
        for (const auto& id : new_keys)
            if (offer_certification(id.data(), work, first_offer) != 0) break;
    } else if (status < 0 && s.verbose) {
        msg_raw("addto_keyring: maint_update returned %d\n", status);
    }
    if (replace_with_backup(work, keyring) != 0) {
        rmtemp(work);
        if (created && is_empty_file(keyring)) remove(keyring.c_str());
        return -1;
    }
    return 0;
}

int add_keys_from_file(const std::string& key_file, const std::string& keyring) {
    // The file is first tried as plain key packets. Any failure, not just a wrong type, leads on
    // to the search for armored sections.
    if (addto_keyring(key_file, keyring) == 0) return 0;
    long curline = 0;
    int added = 0;
    while (armor_follows(key_file, curline)) {
        std::string section = tempfile(TMP_WIPE);
        if (section.empty()) return -1;
        // A section that can't be decoded ends the run with -1, but keys from earlier sections
        // stay, as each section replaces the keyring on its own.
        if (de_armor_file(key_file, section, curline) != 0) {
            rmtemp(section);
            return -1;
        }
        // This counts sections, not keys, and one holding only known keys counts too. If the
        // second of three sections is refused, added ends at 2 and the result is 0.
        if (addto_keyring(section, keyring) == 0) ++added;
        rmtemp(section);
    }
    if (added == 0) {
        msg("\nNo keys found in '%s'.\n", key_file.c_str());
        return -1;
    }
    return 0;
}

}  // namespace zuk
