// Merging the keys of a key file into a keyring through a working file that
// replaces the keyring once everything has been written and checked.
#include "keycmds/add_keys.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "armor/armor.h"
#include "crypto/rsa_usable.h"
#include "format/framing.h"
#include "keycmds/add_keys_merge.h"
#include "keycmds/add_keys_table.h"
#include "keycmds/add_keys_verify.h"
#include "keycmds/keycheck.h"
#include "keycmds/key_status.h"
#include "keyring/describe_key.h"
#include "keyring/keyring_change.h"
#include "keyring/keyring_messages.h"
#include "keyring/userid_table.h"
#include "packets/pk_messages.h"
#include "packets/send_status.h"
#include "support/buffered_file.h"
#include "support/console.h"
#include "support/copies.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/run_status.h"
#include "support/scope_guard.h"
#include "support/settings.h"
#include "support/status_stream.h"
#include "support/tempfiles.h"
#include "trust/keymaint.h"

namespace zuk {

namespace {

// True for an existing file of no bytes.
bool is_empty_file(const std::string& name) {
    FileHandle f = open_file(name, "rb");
    return f && getc(f.get()) == EOF;
}

// Writes a new key of the key file: its key packet, user IDs and signatures
// (trust and comment packets dropped), with the trust packets of a public
// keyring. Its compromise certificate is copied only when it verifies.
// news counts what it brings.
int copy_new_key(FILE* out, const MergeSource& src, const RingBlock& b, key_news& news) {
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
        ++news.revocations;
    }
    news.key = true;
    for (size_t i = first_uid; i < end; ++i) {
        if (t.packets[i].ctb == KEY_CTB_USER_ID) ++news.userids;
        if (is_signature_ctb(t.packets[i].ctb)) ++news.signatures;
    }
    return write_key_packets(out, t, first_uid, end, public_key);
}

// The first user ID of block b, "" when it has none.
std::string first_userid(const RingTable& t, const RingBlock& b) {
    for (size_t i = b.key + 1; i < b.end; ++i)
        if (t.packets[i].ctb == KEY_CTB_USER_ID) return t.packets[i].userid;
    return "";
}

// A key the addition changed, as the status stream names it once the
// keyring holds it.
struct added_key {
    uint8_t keyid[KEYFRAGSIZE] = {};
    uint8_t fingerprint[16] = {};
    key_news news;
    std::string userid;
};

// The fingerprint of the key packet at key_pos in f, all zeros when it
// cannot be read again. The working precision is left as it was.
void fingerprint_at(BufferedFile& f, long key_pos, uint8_t fingerprint[16]) {
    const int precision = unit_precision();
    mp_register n{}, e{};
    if (buffered_seek(f, key_pos) && read_keyring_packet(f, nullptr, {.n = n, .e = e, .quiet = true}) == KR_OK)
        key_fingerprint(n, e, fingerprint);
    mpr_set_precision(precision);
}

// The kind of key packet (KEY_CTB_PUBLIC or KEY_CTB_SECRET) a keyring
// holds: that of its first readable key; for a keyring without keys, public
// when it is named like the public keyring, else the key file's kind.
uint8_t keyring_kind(const RingScan& rs, const RingTable& ft, const std::string& keyring) {
    if (rs.kind) return rs.kind;
    if (name_part(keyring) == name_part(settings().PUBRING)) return KEY_CTB_PUBLIC;
    for (const RingBlock& b : ft.blocks)
        if (b.readable) return ft.packets[b.key].ctb;
    return KEY_CTB_PUBLIC;
}

// True when every key of the key file is of the keyring's kind. A secret
// key in a public keyring would be handed out by every extraction as if it
// were public; a public key in a secret keyring could never be used.
bool kinds_match(const RingScan& rs, const RingTable& ft, const std::string& key_file,
                 const std::string& keyring) {
    const uint8_t kind = keyring_kind(rs, ft, keyring);
    for (const RingBlock& b : ft.blocks) {
        if (!b.readable || ft.packets[b.key].ctb == kind) continue;
        if (kind == KEY_CTB_PUBLIC)
            msg("\n\aKey file '%s' holds a secret key: it cannot be added to the public keyring '%s'.\n",
                shown_name(key_file).c_str(), keyring.c_str());
        else
            msg("\n\aKey file '%s' holds a public key: it cannot be added to the secret keyring '%s'.\n",
                shown_name(key_file).c_str(), keyring.c_str());
        return false;
    }
    return true;
}

// A key of the keyring that the key file brings too: the keyring's block,
// read into a table of its own, and the key file's block merged into it.
struct MergedKey {
    ScannedBlock place;  // where the block lies in the keyring
    RingTable ring;
    size_t file_block = 0;
};

// One addition: the key file with its packet table, where the keyring's
// blocks lie and the blocks that take part in the merge, the working file
// that becomes the new keyring, and what the merge found. The rest of the
// keyring is copied from its file as it is.
struct Addition {
    Addition(const std::string& key_file_, const std::string& keyring_) : key_file(key_file_), keyring(keyring_) {}
    const std::string& key_file;
    const std::string& keyring;
    std::string work;            // the new keyring until it replaces the old one
    bool created = false;        // the keyring was made empty for this run
    BufferedFileHandle kf, rf;
    FileHandle out;      // key file, keyring, new keyring
    RingScan scan;               // the keyring's blocks
    RingTable ft;                // the key file's packets
    int scan_status = 0, file_status = 0;  // of the keyring's scan and the key file's reading
    bool userids_ready = false;  // the user-ID table is built
    std::vector<MergedKey> merges;  // put in the keyring's order for the copy
    MergeCounters counts;
    KeyIdList new_keys;
    key_index signers;
    int unusable = 0;            // new keys refused as no usable RSA key
    std::vector<added_key> added;  // the keys changed, while the status stream is on
};

// Notes a key the key file's block b changed, with what it brought, for
// the status stream.
void note_added_key(Addition& a, const RingBlock& b, const key_news& news, const std::string& userid) {
    if (!status_stream_on()) return;
    added_key& k = a.added.emplace_back();
    memcpy(k.keyid, b.keyid, KEYFRAGSIZE);
    fingerprint_at(*a.kf, a.ft.packets[b.key].pos, k.fingerprint);
    k.news = news;
    k.userid = userid;
}

// An empty keyring made for this run is taken away again.
void remove_if_made_empty(const Addition& a) {
    if (a.created && is_empty_file(a.keyring)) remove(a.keyring.c_str());
}

// Every failure before the replacement: the keyring stays as it was.
void abandon_addition(Addition& a) {
    a.out.close();
    a.rf.reset();
    a.kf.reset();
    rmtemp(a.work);
    free_userid_table();
    remove_if_made_empty(a);
}

// Opens the key file -> 0; ADD_NOT_KEY_FILE when it does not start with a
// key packet (the caller then tries armor); -1 when it cannot be opened.
int open_key_file(Addition& a) {
    a.kf = open_buffered_reader(a.key_file, false);
    if (!a.kf) {
        msg("\n\aCan't open key file '%s'\n", shown_name(a.key_file).c_str());
        return ADD_FAILED;
    }
    int first = buffered_getc(*a.kf);
    if (first == EOF || !is_key_packet_type(uint8_t(first))) return ADD_NOT_KEY_FILE;
    buffered_seek(*a.kf, 0);
    return 0;
}

// A key ID that the keyring holds twice is only warned about, once for
// each block after the first with that key ID.
void warn_duplicate_keys(const RingScan& rs, const std::string& keyring) {
    for (int i = duplicate_blocks(rs); i > 0; --i) msg_raw("Warning: duplicate key in keyring '%s'\n", keyring.c_str());
}

bool has_duplicate_keys(const RingTable& ft) {
    for (size_t i = 0; i < ft.blocks.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (ft.blocks[i].readable && ft.blocks[j].readable &&
                memcmp(ft.blocks[j].keyid, ft.blocks[i].keyid, KEYFRAGSIZE) == 0)
                return true;
    return false;
}

// Scans the keyring and reads the key file into its table, both without
// messages: report_reading says what the readings would have said, once
// "Looking for new keys..." is out.
void read_quietly(Addition& a) {
    a.scan_status = scan_ring(a.keyring, a.scan, true);
    a.file_status = read_ring_table(a.key_file, a.ft, true);
}

// The user-ID table names the signers of the signatures a merge brings.
// Its walk over the keyring and the key file says something only of a key
// packet of a format this system does not read; with one of those, or a
// file that could not be read, it is built at once, before "Looking for new
// keys...", as the walk's messages belong there. Otherwise it waits until a
// key is merged: a new key needs no table.
bool userid_table_first(const Addition& a) {
    return a.scan_status != 0 || a.file_status != 0 || a.scan.unsupported_keys > 0 ||
           unsupported_packets(a.ft, true) > 0;
}

void say_unsupported(int count) {
    for (int i = 0; i < count; ++i) unsupported_format_msg();
}

// Says what reading the keyring and then the key file would have said, and
// refuses a pair that cannot be merged (reported) -> 0 or -1.
int report_reading(Addition& a) {
    say_unsupported(a.scan.unsupported);
    const int status = a.scan_status;
    if (status == RING_CANNOT_OPEN) {
        cant_open_keyring_msg(a.keyring);
        return -1;
    }
    if (status < 0) {
        unreadable_key_file_msg(a.keyring);
        return -1;
    }
    warn_duplicate_keys(a.scan, a.keyring);
    say_unsupported(unsupported_packets(a.ft, false));
    if (a.file_status != 0) {
        unreadable_key_file_msg(a.key_file);
        return -1;
    }
    if (has_duplicate_keys(a.ft)) {
        msg("\n\aKey file contains duplicate keys: cannot be added to keyring\n");
        return -1;
    }
    return kinds_match(a.scan, a.ft, a.key_file, a.keyring) ? 0 : -1;
}

// A key of the key file whose key ID the keyring has: its keyring block is
// read and kept for the merge when the moduli agree, else the key is refused
// with a warning the user acknowledges -> 0, or -1 when the block cannot be
// read again.
int match_existing_key(Addition& a, size_t file_block, const ScannedBlock& place) {
    const RingBlock& b = a.ft.blocks[file_block];
    MergedKey m{place, RingTable{}, file_block};
    if (read_scanned_block(*a.rf, place, m.ring) != 0 || m.ring.blocks.size() != 1) return -1;
    if (same_modulus(m.ring.packets[m.ring.blocks[0].key], a.ft.packets[b.key])) {
        a.merges.push_back(std::move(m));
        return 0;
    }
    msg("\n\aWarning: Key ID %s matches key ID of key already on \n"
        "key ring '%s', but the keys themselves differ.\n"
        "This is highly suspicious.  This key will not be added to ring.\n"
        "Acknowledge by pressing return: ",
        key_id_text(b.keyid), a.keyring.c_str());
    get_yes_no("acknowledge_different_key", 'n');
    return 0;
}

// Shows a key the keyring lacks and asks (INTERACTIVE) or decides whether
// it is added: true to add it.
bool accept_new_key(BufferedFile& kf, long key_pos, const std::string& keyring) {
    const Settings& s = settings();
    bool add;
    if (s.INTERACTIVE) {
        add = describe_key(kf, key_pos, DESCRIBE_TRUST | DESCRIBE_CERTS) == 0;
        if (add) {
            msg("\nDo you want to add this key to keyring '%s' (y/N)? ", keyring.c_str());
            add = get_yes_no("add_key", 'n');
        }
    } else {
        add = describe_key(kf, key_pos, DESCRIBE_ONE_LINE) == 0;
    }
    if (s.BATCHMODE) describe_key(kf, key_pos, DESCRIBE_UPDATED_ONLY);
    return add;
}

// The printed key IDs (the low four bytes) of the keyring's keys, sorted.
std::vector<uint32_t> short_key_ids(const RingScan& scan) {
    std::vector<uint32_t> ids;
    ids.reserve(scan.blocks.size());
    for (const ScannedBlock& b : scan.blocks) ids.push_back(uint32_t(b.keyid));
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A new key whose printed key ID is that of a key already on the keyring
// (the whole key IDs differ, or the key would not be new): a user ID of
// "0x" and those 8 digits now selects either, so the user is told how to
// tell them apart.
void warn_if_short_id_taken(const std::vector<uint32_t>& taken, const uint8_t* keyid, const std::string& keyring) {
    if (!std::binary_search(taken.begin(), taken.end(), uint32_t(key_id_number(keyid)))) return;
    std::string short_id = key_id_text(keyid);
    msg("\n\aWarning: the key ID %s of this key is also the key ID of a different key\n"
        "on key ring '%s'. Name this key by its whole key ID, 0x%s,\n"
        "or by its fingerprint.\n",
        short_id.c_str(), keyring.c_str(), key_id_full_text(keyid).c_str());
}

// A new key whose numbers make no usable RSA key is named with its fault
// and left out: false for it.
bool usable_new_key(const RingTable& t, const RingBlock& b) {
    if (b.flaw == RSA_KEY_USABLE) return true;
    const std::string uid = first_userid(t, b);
    unusable_key_msg(b.keyid, uid, b.flaw);
    status_key_refused(b.keyid, b.flaw, uid);
    msg("It will not be added to the key ring.\n");
    return false;
}

// New keys first, in the key file's order, into the new keyring; keys the
// keyring has are noted for the merge -> 0 or -1.
int add_new_keys(Addition& a) {
    MergeSource src{&a.ft, a.kf.get(), a.key_file, &a.signers};
    const std::vector<uint32_t> taken = short_key_ids(a.scan);
    for (size_t i = 0; i < a.ft.blocks.size(); ++i) {
        const RingBlock& b = a.ft.blocks[i];
        if (!b.readable) continue;
        if (const ScannedBlock* place = find_scanned(a.scan, b.keyid)) {
            if (match_existing_key(a, i, *place) != 0) return -1;
            continue;
        }
        if (!usable_new_key(a.ft, b)) {
            ++a.unusable;
            continue;
        }
        if (!self_certifications_verify(src, b, usable_end(a.ft, b))) return -1;
        if (!accept_new_key(*a.kf, a.ft.packets[b.key].pos, a.keyring)) continue;
        warn_if_short_id_taken(taken, b.keyid, a.keyring);
        ++a.counts.keys;
        std::array<uint8_t, KEYFRAGSIZE> id;
        memcpy(id.data(), b.keyid, KEYFRAGSIZE);
        a.new_keys.insert(a.new_keys.begin(), id);
        key_news news;
        if (copy_new_key(a.out.get(), src, b, news) != 0) return -1;
        note_added_key(a, b, news, first_userid(a.ft, b));
    }
    return 0;
}

// Copies the keyring's bytes [from, to) into the new keyring -> 0, or -1
// when they could not all be read or written.
int copy_ring_bytes(BufferedFile& in, FILE* out, long from, long to) {
    buffered_seek(in, from);
    if (buffered_copy(in, out, to - from) != 0 || in.failed || buffered_tell(in) != to) return -1;
    return 0;
}

// Then the keyring as it was, copied from its file up to the end of its
// last packet, each key the file also holds merged in its place; the files
// are closed and the new keyring checked for write errors -> 0 or -1.
int copy_existing_keys(Addition& a) {
    MergeSource src{&a.ft, a.kf.get(), a.key_file, &a.signers};
    BufferedFile& in = *a.rf;
    FILE* out = a.out.get();
    std::sort(a.merges.begin(), a.merges.end(),
              [](const MergedKey& x, const MergedKey& y) { return x.place.key_pos < y.place.key_pos; });
    long copied = 0;  // the keyring's bytes before this are in the new keyring
    for (const MergedKey& m : a.merges) {
        if (copy_ring_bytes(in, out, copied, m.place.key_pos) != 0) return -1;
        if (settings().verbose) msg_raw("Merging key ID: %s\n", key_id_text(m.ring.blocks[0].keyid));
        MergeTarget dst{&m.ring, &in, a.keyring};
        const MergeCounters before = a.counts;
        if (merge_key(src, m.file_block, dst, 0, out, a.counts) != 0) return -1;
        const key_news news{.userids = a.counts.userids - before.userids,
                            .signatures = a.counts.signatures - before.signatures,
                            .revocations = a.counts.revocations - before.revocations};
        if (news.userids || news.signatures || news.revocations)
            note_added_key(a, a.ft.blocks[m.file_block], news, first_userid(m.ring, m.ring.blocks[0]));
        copied = m.place.end_pos;
    }
    if (copy_ring_bytes(in, out, copied, a.scan.end) != 0) return -1;
    a.rf.reset();
    a.kf.reset();
    int write_status = check_write_error(out);
    a.out.close();
    return write_status;
}

// Reads the keyring and the key file, with the user-ID table when its walk
// has something to say, and then says what the readings said -> 0 or -1.
int read_for_merge(Addition& a) {
    read_quietly(a);
    a.userids_ready = userid_table_first(a);
    if (a.userids_ready) setup_userid_table();
    msg("\nLooking for new keys...\n");
    return report_reading(a);
}

// Writes the new keyring: the new keys, then the keyring with the keys the
// file brings merged (the user-ID table built for them) -> 0 or -1.
int write_new_keyring(Addition& a) {
    a.rf = open_buffered_reader(a.keyring, false);
    a.out = open_file(a.work, "wb");
    if (!a.rf || !a.out || add_new_keys(a) != 0) return -1;
    if (!a.merges.empty() && !a.userids_ready) setup_userid_table();
    return copy_existing_keys(a);
}

void print_merge_summary(const MergeCounters& counts) {
    msg("\nKeyfile contains:\n");
    if (counts.keys) msg("%4d new key(s)\n", counts.keys);
    if (counts.signatures) msg("%4d new signatures(s)\n", counts.signatures);
    if (counts.userids) msg("%4d new user ID(s)\n", counts.userids);
    if (counts.revocations) msg("%4d new revocation(s)\n", counts.revocations);
}

// Brings the trust values of the new keyring up to date -> true when the
// new keys may be offered for certification.
bool update_new_keyring(Addition& a) {
    int status = maint_update(a.work, &a.new_keys);
    if (status < 0 && settings().verbose) msg_raw("addto_keyring: maint_update returned %d\n", status);
    return status >= 0 && !run_flags().filter_mode && !settings().BATCHMODE;
}

// Offers to certify the new keys that are not fully valid, once the
// keyring holds them: each certification is a change of its own, so that
// the keyring is not locked while the questions wait for their answers.
void offer_new_keys(const KeyIdList& new_keys, const std::string& keyring) {
    bool first_offer = true;
    for (const auto& id : new_keys)
        if (offer_certification(id.data(), keyring, first_offer) != 0) break;
}

// One addition. held: the keyring's lock, when an addition before this one
// found the keyring changed and kept the lock for this one; an addition
// that finds the keyring changed after asking nothing sets again, hands
// its lock over in held, and changes nothing.
int add_once(const std::string& key_file, const std::string& keyring, KeyringLock& held, bool& again) {
    Addition a(key_file, keyring);
    int opened = open_key_file(a);
    if (opened != 0) return opened;

    if (!path_exists(keyring)) {
        // Made by appending, so that a keyring another run has just made
        // is never emptied.
        if (!open_file(keyring, "ab")) {
            msg("\nKey ring file '%s' cannot be created.\n", keyring.c_str());
            return ADD_FAILED;
        }
        a.created = true;
    }
    KeyringChange change(keyring, held.held());
    held.release();
    set_output_place(keyring);
    if (change.status() != 0) {
        remove_if_made_empty(a);
        return change.status();
    }
    if (int made = tempfile(TMP_WIPE, a.work); made != TEMP_OK) {
        remove_if_made_empty(a);
        return run_end_or(made, ADD_FAILED);
    }
    clear_keyring_list();
    add_keyring_to_list(keyring);
    add_keyring_to_list(key_file);
    ScopeGuard undo([&a] { abandon_addition(a); });
    if (read_for_merge(a) != 0 || write_new_keyring(a) != 0) return ADD_FAILED;
    // The tables and the signer index are done with: their memory goes
    // before the check and the maintenance pass read the new keyring.
    a.scan = RingScan{};
    a.merges.clear();
    a.ft = RingTable{};
    a.signers = key_index{};

    if (a.counts.all_zero()) {
        undo.dismiss();
        msg("No new keys or signatures in keyfile.\n");
        rmtemp(a.work);
        free_userid_table();
        return a.unusable > 0 ? ADD_FAILED : 0;  // the key asked for was refused
    }
    // The new public keyring holds every key of the one it replaces.
    int status = dokeycheck("", a.work, 1, keyring == settings().PUBRING);
    if (status != 0) {
        if (settings().verbose) msg_raw("addto_keyring: dokeycheck returned %d\n", status);
        return run_end_or(status, ADD_FAILED);
    }
    undo.dismiss();
    free_userid_table();
    print_merge_summary(a.counts);
    const bool offer = update_new_keyring(a);
    const int committed = change.commit();
    if (committed < 0) return committed;
    if (committed == KEYRING_CHANGED) {
        if (change.asked()) return change.give_up_changed();
        rmtemp(a.work);
        held = change.hand_over();
        again = true;
        return 0;
    }
    if (replace_with_backup(a.work, keyring) != 0) {
        rmtemp(a.work);
        remove_if_made_empty(a);
        return ADD_FAILED;
    }
    for (const added_key& k : a.added) status_key_added(k.keyid, k.fingerprint, k.news, k.userid);
    // The offers ask, so the lock goes first; without them it goes with
    // the change, and what the keyring now holds need not be noted.
    if (offer) {
        change.release();
        offer_new_keys(a.new_keys, keyring);
    }
    return 0;
}

}  // namespace

int addto_keyring(const std::string& key_file, const std::string& keyring) {
    KeyringLock held;
    for (;;) {
        bool again = false;
        int status = add_once(key_file, keyring, held, again);
        if (!again) return status;
        // Another run changed the keyring while this one read it, and
        // nothing was asked: the addition is made again, under the lock
        // now held, to the keyring as it is.
        msg("\nKeyring '%s' was changed by another run meanwhile: adding again.\n", keyring.c_str());
    }
}

int add_keys_from_file(const std::string& key_file, const std::string& keyring) {
    int status = addto_keyring(key_file, keyring);
    if (status != ADD_NOT_KEY_FILE) return status;
    armor_place place;
    int added = 0;
    bool failed = false;  // a section of keys that could not be added, and said why
    while (armor_follows(key_file, place)) {
        std::string section;
        if (int made = tempfile(TMP_WIPE, section); made != TEMP_OK) return run_end_or(made, ADD_FAILED);
        if (int read = de_armor_file(key_file, section, place); read != 0) {
            rmtemp(section);
            return run_end_or(read, ADD_FAILED);
        }
        status = addto_keyring(section, keyring);
        rmtemp(section);
        if (ends_run(status)) return status;
        if (status == 0) ++added;
        if (status == ADD_FAILED) failed = true;
    }
    if (added == 0) {
        if (!failed) msg("\nNo keys found in '%s'.\n", key_file.c_str());
        return ADD_FAILED;
    }
    return 0;
}

}  // namespace zuk
