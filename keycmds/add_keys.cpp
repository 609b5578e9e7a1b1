// Merging the keys of a key file into a keyring through a working file that
// replaces the keyring once everything has been written and checked.
#include "keycmds/add_keys.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "armor/armor.h"
#include "keycmds/add_keys_merge.h"
#include "keycmds/add_keys_table.h"
#include "keycmds/add_keys_verify.h"
#include "keycmds/keycheck.h"
#include "keyring/describe_key.h"
#include "keyring/userid_table.h"
#include "support/console.h"
#include "support/copies.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "trust/keymaint.h"

namespace zuk {

namespace {

// True for an existing file of no bytes.
bool is_empty_file(const std::string& name) {
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) return false;
    bool empty = getc(f) == EOF;
    fclose(f);
    return empty;
}

// Writes a new key of the key file: its key packet, user IDs and signatures
// (trust and comment packets dropped), with the trust packets of a public
// keyring. Its compromise certificate is copied only when it verifies.
int copy_new_key(FILE* out, const MergeSource& src, const RingBlock& b) {
    const RingTable& t = *src.table;
    const RingPacket& key = t.packets[b.key];
    const bool public_key = key.ctb == KEY_CTB_PUBLIC;
    const size_t end = usable_end(t, b);
    size_t first_uid = b.key + 1;
    while (first_uid < end && t.packets[first_uid].ctb != KEY_CTB_USER_ID) ++first_uid;
    if (write_key_packets(out, t, b.key, b.key + 1, public_key) != 0) return -1;
    for (size_t i = b.key + 1; i < first_uid; ++i) {
        const RingPacket& sig = t.packets[i];
        if (!is_signature_ctb(sig.ctb) || !revocation_verifies(src, b, sig, src.name)) continue;
        if (write_packets(out, t, i, i + 1) != 0) return -1;
        msg("Key has been revoked.\n");
    }
    return write_key_packets(out, t, first_uid, end, public_key);
}

// The kind of key packet (KEY_CTB_PUBLIC or KEY_CTB_SECRET) a keyring
// holds: that of its first readable key; for a keyring without keys, public
// when it is named like the public keyring, else the key file's kind.
uint8_t keyring_kind(const RingTable& rt, const RingTable& ft, const std::string& keyring) {
    for (const RingBlock& b : rt.blocks)
        if (b.readable) return rt.packets[b.key].ctb;
    if (name_part(keyring) == name_part(settings().PUBRING)) return KEY_CTB_PUBLIC;
    for (const RingBlock& b : ft.blocks)
        if (b.readable) return ft.packets[b.key].ctb;
    return KEY_CTB_PUBLIC;
}

// True when every key of the key file is of the keyring's kind. A secret
// key in a public keyring would be handed out by every extraction as if it
// were public; a public key in a secret keyring could never be used.
bool kinds_match(const RingTable& rt, const RingTable& ft, const std::string& key_file,
                 const std::string& keyring) {
    const uint8_t kind = keyring_kind(rt, ft, keyring);
    for (const RingBlock& b : ft.blocks) {
        if (!b.readable || ft.packets[b.key].ctb == kind) continue;
        if (kind == KEY_CTB_PUBLIC)
            msg("\n\aKey file '%s' holds a secret key: it cannot be added to the public keyring '%s'.\n",
                key_file.c_str(), keyring.c_str());
        else
            msg("\n\aKey file '%s' holds a public key: it cannot be added to the secret keyring '%s'.\n",
                key_file.c_str(), keyring.c_str());
        return false;
    }
    return true;
}

}  // namespace

int addto_keyring(const std::string& key_file, const std::string& keyring) {
    Settings& s = settings();
    FILE* kf = fopen(key_file.c_str(), "rb");
    if (!kf) {
        msg("\n\aCan't open key file '%s'\n", key_file.c_str());
        return -1;
    }
    int first = getc(kf);
    if (first == EOF || !is_key_packet_type(uint8_t(first))) {
        fclose(kf);
        return ADD_NOT_KEY_FILE;
    }
    rewind(kf);

    set_output_place(keyring);
    std::string work = tempfile(TMP_WIPE);
    if (work.empty()) {
        fclose(kf);
        return -1;
    }
    bool created = false;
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
    clear_keyring_list();
    add_keyring_to_list(keyring);
    add_keyring_to_list(key_file);
    setup_userid_table();

    FILE* rf = nullptr;
    FILE* out = nullptr;
    // Every failure before the replacement: the keyring stays as it was (an
    // empty keyring made for this run is taken away again).
    auto fail = [&]() {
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
    for (size_t i = 0; i < ft.blocks.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (ft.blocks[i].readable && ft.blocks[j].readable &&
                memcmp(ft.blocks[j].keyid, ft.blocks[i].keyid, KEYFRAGSIZE) == 0) {
                msg("\n\aKey file contains duplicate keys: cannot be added to keyring\n");
                return fail();
            }
    if (!kinds_match(rt, ft, key_file, keyring)) return fail();

    rf = fopen(keyring.c_str(), "rb");
    out = fopen(work.c_str(), "wb");
    if (!rf || !out) return fail();

    // New keys first, in the key file's order; keys the keyring has are merged below.
    MergeSource src{&ft, kf, key_file};
    std::vector<long> merge_from(rt.blocks.size(), -1);
    KeyIdList new_keys;
    for (size_t i = 0; i < ft.blocks.size(); ++i) {
        const RingBlock& b = ft.blocks[i];
        if (!b.readable) continue;
        const RingPacket& key = ft.packets[b.key];
        long ri = find_block(rt, b.keyid);
        if (ri >= 0) {
            if (same_modulus(rt.packets[rt.blocks[size_t(ri)].key], key)) {
                merge_from[size_t(ri)] = long(i);
            } else {
                msg("\n\aWarning: Key ID %s matches key ID of key already on \n"
                    "key ring '%s', but the keys themselves differ.\n"
                    "This is highly suspicious.  This key will not be added to ring.\n"
                    "Acknowledge by pressing return: ",
                    key_id_text(b.keyid), keyring.c_str());
                get_yes_no('n');
            }
            continue;
        }
        if (!self_certifications_verify(src, b, usable_end(ft, b))) return fail();
        bool add;
        if (s.INTERACTIVE) {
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
        new_keys.insert(new_keys.begin(), id);
        if (copy_new_key(out, src, b) != 0) return fail();
    }

    // Then the keyring as it was, each key the file also holds merged.
    MergeTarget dst{&rt, rf, keyring};
    if (write_packets(out, rt, 0, rt.lead) != 0) return fail();
    for (size_t i = 0; i < rt.blocks.size(); ++i) {
        const RingBlock& b = rt.blocks[i];
        if (merge_from[i] >= 0) {
            if (s.verbose) msg_raw("Merging key ID: %s\n", key_id_text(b.keyid));
            if (merge_key(src, size_t(merge_from[i]), dst, i, out, counts) != 0) return fail();
        } else if (write_packets(out, rt, b.key, b.end) != 0) {
            return fail();
        }
    }
    fclose(rf);
    fclose(kf);
    rf = kf = nullptr;
    int write_status = check_write_error(out);
    fclose(out);
    out = nullptr;
    if (write_status != 0) return fail();

    if (counts.all_zero()) {
        msg("No new keys or signatures in keyfile.\n");
        rmtemp(work);
        free_userid_table();
        return 0;
    }
    status = dokeycheck("", work, 1);
    if (status != 0) {
        if (s.verbose) msg_raw("addto_keyring: dokeycheck returned %d\n", status);
        return fail();
    }
    free_userid_table();

    msg("\nKeyfile contains:\n");
    if (counts.keys) msg("%4d new key(s)\n", counts.keys);
    if (counts.signatures) msg("%4d new signatures(s)\n", counts.signatures);
    if (counts.userids) msg("%4d new user ID(s)\n", counts.userids);
    if (counts.revocations) msg("%4d new revocation(s)\n", counts.revocations);

    bool first_offer = true;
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
    int status = addto_keyring(key_file, keyring);
    if (status != ADD_NOT_KEY_FILE) return status;
    long curline = 0;
    int added = 0;
    bool failed = false;  // a section of keys that could not be added, and said why
    while (armor_follows(key_file, curline)) {
        std::string section = tempfile(TMP_WIPE);
        if (section.empty()) return -1;
        if (de_armor_file(key_file, section, curline) != 0) {
            rmtemp(section);
            return -1;
        }
        status = addto_keyring(section, keyring);
        if (status == 0) ++added;
        if (status == -1) failed = true;
        rmtemp(section);
    }
    if (added == 0) {
        if (!failed) msg("\nNo keys found in '%s'.\n", key_file.c_str());
        return -1;
    }
    return 0;
}

}  // namespace zuk
