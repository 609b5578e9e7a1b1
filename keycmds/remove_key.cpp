// Removing a key, or one of its user IDs, from a keyring: everything but the
// chosen range is written to a working file that replaces the keyring.
#include "keycmds/remove_key.h"

#include <cstdio>
#include <cstring>

#include "keycmds/add_keys_table.h"
#include "keyring/find_key.h"
#include "keyring/keyring_change.h"
#include "keyring/keyring_messages.h"
#include "support/console.h"
#include "support/copies.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "trust/keymaint.h"
#include "support/shown_text.h"

namespace zuk {

namespace {

// Index of the block whose key packet starts at pos, or -1.
long block_at(const RingTable& t, long pos) {
    for (size_t i = 0; i < t.blocks.size(); ++i)
        if (t.packets[t.blocks[i].key].pos == pos) return long(i);
    return -1;
}

// What a removal reads of the keyring: the block of the key alone, when a
// skim found the keyring plain and where the block ends (the rest is then
// copied as its bytes stand), or else the whole keyring.
struct RemovalRing {
    RingTable t;
    RingSkim skim;  // block_only: the skim that found the block
    bool block_only = false;
};

// Reads the keyring for the removal of the key at key_pos -> the index of
// its block in ring.t, or -1.
long read_for_removal(const std::string& keyring, const RingSkim& skim, long key_pos, RemovalRing& ring) {
    ring = RemovalRing{};
    if (skim_found(skim, key_pos)) {
        if (read_skimmed_block(keyring, skim, ring.t) != 0) return -1;
        ring.skim = skim;
        ring.block_only = true;
        return ring.t.blocks.size() == 1 ? 0 : -1;
    }
    return read_ring_table(keyring, ring.t) == 0 ? block_at(ring.t, key_pos) : -1;
}

// Where packet i of the block's table begins in the keyring; the table's
// end is the block's.
long packet_place(const RemovalRing& ring, size_t i) {
    return i < ring.t.packets.size() ? ring.t.packets[i].pos : ring.skim.first_end_pos;
}

// Copies the keyring but its bytes [from, to) -> 0 or -1.
int copy_ring_without(const std::string& keyring, const RingSkim& skim, FILE* out, long from, long to) {
    if (copy_skimmed_bytes(keyring, skim, out, 0, from) != 0) return -1;
    return copy_skimmed_bytes(keyring, skim, out, to, skim.end);
}

// Writes the keyring without packets [from, to) of the table to a working
// file beside it and puts it in place -> 0, or -1 or TEMP_CANNOT_CREATE
// (keyring unchanged).
int rewrite_without(const std::string& keyring, const RemovalRing& ring, size_t from, size_t to, bool maintain) {
    set_output_place(keyring);
    std::string work;
    if (int made = tempfile(TMP_WIPE, work); made != TEMP_OK) return run_end_or(made, -1);
    FileHandle out = open_file(work, "wb");
    int status = out ? 0 : -1;
    if (status == 0 && ring.block_only) {
        status = copy_ring_without(keyring, ring.skim, out.get(), packet_place(ring, from), packet_place(ring, to));
    } else if (status == 0) {
        status = write_packets(out.get(), ring.t, 0, from);
        if (status == 0) status = write_packets(out.get(), ring.t, to, ring.t.packets.size());
    }
    if (out) {
        if (check_write_error(out.get()) != 0) status = -1;
        out.close();
    }
    if (status == 0 && maintain) maint_update(work, nullptr);
    if (status == 0 && replace_with_backup(work, keyring) == 0) return 0;
    rmtemp(work);
    return -1;
}

// One past the last packet of the user ID at index uid: the next user ID
// of block b, or the block's end.
size_t userid_end(const RingTable& t, const RingBlock& b, size_t uid) {
    size_t i = uid + 1;
    while (i < b.end && t.packets[i].ctb != KEY_CTB_USER_ID) ++i;
    return i;
}

// What the user chose, found again in a keyring another run changed
// meanwhile: the block of the key with that key ID, and in it the whole key
// or the user ID of that text -> true with [from, to) set.
bool find_removal_again(const RingTable& t, const uint8_t* keyid, bool whole, const std::string& userid,
                        size_t& from, size_t& to) {
    for (const RingBlock& b : t.blocks) {
        if (!b.readable || memcmp(b.keyid, keyid, KEYFRAGSIZE) != 0) continue;
        if (whole) {
            from = b.key;
            to = b.end;
            return true;
        }
        for (size_t i = b.key + 1; i < b.end; ++i)
            if (t.packets[i].ctb == KEY_CTB_USER_ID && t.packets[i].userid == userid) {
                from = i;
                to = userid_end(t, b, i);
                return true;
            }
    }
    return false;
}

// The packets of block b to remove: the whole key (with the user's leave
// unless FORCE is on) or, for a key with several user IDs, the one user ID
// chosen with its signatures -> 0, or -1 when the user declines. whole
// tells which.
int choose_removal(const RingTable& t, const RingBlock& b, size_t& from, size_t& to, bool& whole) {
    std::vector<size_t> uids;
    for (size_t i = b.key + 1; i < b.end; ++i)
        if (t.packets[i].ctb == KEY_CTB_USER_ID) uids.push_back(i);
    from = b.key;
    to = b.end;
    whole = true;
    if (uids.size() <= 1) {
        if (settings().FORCE) return 0;
        msg("\nAre you sure you want this key removed (y/N)? ");
        return get_yes_no("remove_key", 'n') ? 0 : -1;
    }
    msg("\nKey has more than one user ID.\nDo you want to remove the whole key (y/N)? ");
    if (get_yes_no("remove_whole_key", 'n')) return 0;
    whole = false;
    size_t k = 0;
    for (; k < uids.size(); ++k) {
        msg("Remove \"%s\" (y/N)? ", shown_text(t.packets[uids[k]].userid).c_str());
        if (get_yes_no("remove_user_id", 'n')) break;
    }
    if (k == uids.size()) {
        msg("\nNo more user ID's\n");
        return -1;
    }
    from = uids[k];
    to = userid_end(t, b, from);
    return 0;
}

// True when the secret keyring holds the same selection too and the user
// wants it removed from there as well; secring becomes the name the
// search settled on.
bool remove_from_secring_too(const std::string& select, std::string& secring) {
    uint8_t userid[256];
    set_userid(userid, select);
    int status = find_key(FIND_QUIET | FIND_SECRET_PROMPT | FIND_INCLUDE_DISABLED, secring, nullptr, nullptr,
                          nullptr, nullptr, userid, nullptr, nullptr);
    if (!kr_can_step_over(status)) return false;
    msg("\nKey or user ID is also present in secret keyring.\n"
        "Do you also want to remove it from the secret keyring (y/N)? ");
    return get_yes_no("remove_secret_key", 'n');
}

// Removes the selection from one keyring: the keyring as read when the
// removal starts, locked once the questions are answered -> 0 when removed,
// KEY_NOT_FOUND or KEY_AMBIGUOUS (said), -1 on failure or when declined, or
// a status that ends the run.
int remove_from(const std::string& keyring, const std::string& select, int extra_flags, bool maintain) {
    KeyringChange change(keyring);
    if (change.status() != 0) return change.status();
    msg("\nRemoving from key ring: '%s'", keyring.c_str());
    msg(", userid \"%s\".\n", select.c_str());
    // A skim first tells whether a search for a second key is needed, and
    // whether the keyring may be copied as its bytes stand.
    RingSkim skim;
    if (skim_ring(keyring, select, skim) != 0) skim = RingSkim{};
    long key_pos = -1;
    int key_len = 0;
    int status = find_key_to_act_on(FIND_INCLUDE_DISABLED | extra_flags | skim_find_flags(skim), select, keyring,
                                    &key_pos, &key_len, nullptr, nullptr, nullptr);
    if (status == KEY_NOT_FOUND || status == KEY_AMBIGUOUS) return status;
    if (!kr_can_step_over(status)) return -1;  // keyring unreadable
    RemovalRing ring;
    long bi = read_for_removal(keyring, skim, key_pos, ring);
    if (bi < 0) {
        unreadable_key_file_msg(keyring);
        return -1;
    }
    size_t from = 0, to = 0;
    bool whole = true;
    if (choose_removal(ring.t, ring.t.blocks[size_t(bi)], from, to, whole) != 0) return -1;
    const int committed = change.commit();
    if (committed < 0) return committed;
    if (committed == KEYRING_CHANGED) {
        // Another run changed the keyring while the questions waited: the
        // choice is applied to the keyring as it is now.
        uint8_t keyid[KEYFRAGSIZE];
        memcpy(keyid, ring.t.blocks[size_t(bi)].keyid, KEYFRAGSIZE);
        const std::string userid_chosen = whole ? std::string() : ring.t.packets[from].userid;
        ring = RemovalRing{};
        if (read_ring_table(keyring, ring.t) != 0) {
            unreadable_key_file_msg(keyring);
            return -1;
        }
        if (!find_removal_again(ring.t, keyid, whole, userid_chosen, from, to)) {
            key_not_found_msg(keyring);
            return KEY_NOT_FOUND;
        }
    }
    if (int rewritten = rewrite_without(keyring, ring, from, to, maintain); rewritten != 0)
        return run_end_or(rewritten, -1);
    msg(whole ? "\nKey removed from key ring.\n" : "\nUser ID removed from key ring.\n");
    return 0;
}

}  // namespace

int remove_key(const std::string& select, const std::string& keyring_in, bool also_secret) {
    if (select.empty()) return -1;
    std::string keyring = keyring_in;
    add_ext_if_none(keyring, ".zuk");
    int status = remove_from(keyring, select, 0, also_secret);
    if (status != 0) return status;
    if (!also_secret) return 0;
    // The public keyring's change is in place and its lock gone before the
    // question about the secret keyring.
    std::string secring = settings().SECRING;
    if (!remove_from_secring_too(select, secring)) return 0;
    return remove_from(secring, select, FIND_SECRET_PROMPT, false);
}

}  // namespace zuk
