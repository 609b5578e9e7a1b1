// Removing chosen key signatures from one user ID of a key: each signature
// is shown and kept or dropped (with its trust packet); the keyring is
// rewritten through a working file even when nothing was removed.
#include <cstdio>
#include <cstring>

#include "keycmds/add_keys_table.h"
#include "keycmds/remove_key.h"
#include "keyring/find_key.h"
#include "keyring/keyring_change.h"
#include "keyring/keyring_messages.h"
#include "keyring/userid_table.h"
#include "support/console.h"
#include "support/copies.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

// The user ID's packet in the table and the end of its signatures (the
// next user ID or key): false when the user ID is not in the table.
bool signed_userid_range(const RingTable& t, long uid_pos, size_t& uid, size_t& end) {
    uid = 0;
    while (uid < t.packets.size() && t.packets[uid].pos != uid_pos) ++uid;
    if (uid == t.packets.size()) return false;
    for (end = uid + 1; end < t.packets.size(); ++end) {
        uint8_t ctb = t.packets[end].ctb;
        if (ctb == KEY_CTB_USER_ID || is_key_packet_type(ctb)) break;
    }
    return true;
}

int count_signatures(const RingTable& t, size_t from, size_t end) {
    int count = 0;
    for (size_t i = from; i < end; ++i)
        if (is_signature_ctb(t.packets[i].ctb)) ++count;
    return count;
}

// Shows one signature with its signer and asks whether it goes: true to
// remove it.
bool offer_signature_removal(const RingPacket& p) {
    uint8_t signer[KEYFRAGSIZE] = {0};
    if (p.status == KR_OK) memcpy(signer, p.sig_keyid, KEYFRAGSIZE);
    msg("sig");
    msg_raw("%c     ", p.status == KR_OK ? ' ' : '?');
    msg_raw("%s               ", key_id_text(signer));
    const char* name = p.status == KR_OK ? lookup_user_id(signer) : nullptr;
    if (name)
        msg_raw("%s\n", name);
    else
        msg("(Unknown signator, can't be checked)\n");
    msg("Remove this signature (y/N)? ");
    return get_yes_no("remove_signature", 'n');
}

// Writes the keyring into out, asking about each signature of the user ID
// at uid (up to end); a removed signature and its trust packet are left
// out -> 0 or -1. removed counts them.
int write_chosen_signatures(FILE* out, const RingTable& t, size_t uid, size_t end, int& removed) {
    int status = write_packets(out, t, 0, uid + 1);
    for (size_t i = uid + 1; i < end && status == 0; ++i) {
        const RingPacket& p = t.packets[i];
        if (is_signature_ctb(p.ctb) && offer_signature_removal(p)) {
            ++removed;
            if (i + 1 < end && t.packets[i + 1].ctb == KEY_CTB_TRUST) ++i;
            continue;
        }
        status = write_packets(out, t, i, i + 1);
    }
    return status;
}

// Reads into t the block of the key at key_pos alone when the skim found
// the keyring plain and that block in it, else the whole keyring -> 0 or a
// status as read_ring_table.
int read_signed_keyring(const std::string& keyring, const RingSkim& skim, long key_pos, RingTable& t) {
    if (!skim_found(skim, key_pos)) return read_ring_table(keyring, t);
    return read_skimmed_block(keyring, skim, t);
}

}  // namespace

int remove_signatures(const std::string& select, const std::string& keyring) {
    if (select.empty()) return -1;
    msg("\nRemoving signatures from userid '%s' in key ring '%s'\n", select.c_str(), keyring.c_str());
    KeyringChange change(keyring);
    if (change.status() != 0) return change.status();
    // A skim first tells whether a search for a second key is needed, and
    // whether the keyring around the key's block may be copied as its bytes
    // stand.
    RingSkim skim;
    if (skim_ring(keyring, select, skim) != 0) skim = RingSkim{};
    long key_pos = -1;
    int key_len = 0;
    const std::string& ring = keyring;
    int status = find_key_to_act_on(FIND_INCLUDE_DISABLED | skim_find_flags(skim), select, keyring, &key_pos,
                                    &key_len, nullptr, nullptr, nullptr);
    if (status == KEY_NOT_FOUND || status == KEY_AMBIGUOUS) return status;
    if (status != 0) return -1;  // a keyring or a key packet that cannot be read
    long uid_pos = -1;
    int uid_len = 0;
    if (find_userid_in_key(ring, key_pos, select, &uid_pos, &uid_len, false) != 0) return -1;
    RingTable t;
    if (read_signed_keyring(ring, skim, key_pos, t) != 0) {
        unreadable_key_file_msg(ring);
        return -1;
    }
    const bool block_only = skim_found(skim, key_pos);
    size_t uid = 0, end = 0;
    if (!signed_userid_range(t, uid_pos, uid, end)) return -1;
    int count = count_signatures(t, uid + 1, end);
    if (count == 0) {
        msg("\nKey has no signatures to remove.\n");
        return 0;
    }
    msg("\nKey has %d signature(s):\n", count);

    set_output_place(ring);
    std::string work;
    if (int made = tempfile(TMP_WIPE, work); made != TEMP_OK) return run_end_or(made, -1);
    FileHandle out = open_file(work, "wb");
    if (!out) {
        rmtemp(work);
        return -1;
    }
    clear_keyring_list();
    add_keyring_to_list(ring);
    add_keyring_to_list(settings().PUBRING);
    setup_userid_table();
    int removed = 0;
    status = block_only ? copy_skimmed_bytes(ring, skim, out.get(), 0, key_pos) : 0;
    if (status == 0) status = write_chosen_signatures(out.get(), t, uid, end, removed);
    free_userid_table();
    // The rest is written under the lock, from the keyring as the questions
    // found it.
    if (status == 0) status = change.commit_unchanged();
    if (status == 0) status = write_packets(out.get(), t, end, t.packets.size());
    if (status == 0 && block_only) status = copy_skimmed_bytes(ring, skim, out.get(), skim.first_end_pos, skim.end);
    if (check_write_error(out.get()) != 0 && status == 0) status = -1;
    out.close();
    if (status != 0 || replace_with_backup(work, ring) != 0) {
        rmtemp(work);
        return run_end_or(status, -1);
    }
    if (removed == 0)
        msg("\nNo key signatures removed.\n");
    else
        msg("\n%d key signature(s) removed.\n", removed);
    return 0;
}

}  // namespace zuk
