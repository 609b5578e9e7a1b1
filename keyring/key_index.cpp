// Indexing keyring files by key ID, and looking keys up in the index.
#include "keyring/key_index.h"

#include <cstring>

#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "support/buffered_file.h"
#include "support/files.h"

namespace zuk {

uint64_t key_id_number(const uint8_t* keyid) {
    uint64_t v = 0;
    for (int i = 0; i < KEYFRAGSIZE; ++i) v = v << 8 | keyid[i];
    return v;
}

namespace {

// Reads the file from its start as a key-ID search does: a key is taken at
// its first readable user ID, the first of several keys with one key ID
// wins, and the walk ends at the first packet the search would stop at.
void index_keyring_file(indexed_ring& ring) {
    ring.keys.clear();
    BufferedFile& f = *ring.file;
    if (!buffered_seek(f, 0)) return;
    mp_register n, e;
    uint8_t userid[256];
    indexed_key current;
    uint64_t current_id = 0;
    bool pending = false;  // the current key is readable and has no user ID yet
    for (;;) {
        long pos = buffered_tell(f);
        uint8_t ctb = 0;
        int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = userid, .n = n, .e = e});
        if (status == KR_EOF) break;
        if (!kr_can_step_over(status)) break;
        if (is_key_packet_type(ctb)) {
            current = {pos, int(buffered_tell(f) - pos), 0};
            pending = status == KR_OK;
            if (pending) {
                uint8_t keyid[KEYFRAGSIZE];
                key_id_of(n, keyid);
                current_id = key_id_number(keyid);
            }
            continue;
        }
        if (ctb != KEY_CTB_USER_ID || status != KR_OK || !pending) continue;
        pending = false;
        current.userid_pos = pos;
        ring.keys.try_emplace(current_id, current);
    }
}

// The index of the file named `name` (".zuk" added when no such file
// exists), made at the first look-up: the file is looked for and indexed
// once for the index's owner, a command, and kept open, so that the
// look-ups after the first cost no system call and all answer from the
// file as it was then -> null when it cannot be read.
indexed_ring* current_ring(key_index& index, const std::string& keyring) {
    auto [it, added] = index.rings.try_emplace(keyring);
    indexed_ring& ring = it->second;
    if (!added) return ring.file ? &ring : nullptr;
    ring.name = keyring;
    if (!path_exists(ring.name)) add_ext_if_none(ring.name, ".zuk");
    ring.file = open_buffered_reader(ring.name, false);
    if (!ring.file) return nullptr;
    index_keyring_file(ring);
    return &ring;
}

// The key's numbers and first user ID, read from the file where the index
// has it -> 0, or -1 when the file no longer holds that key there.
int read_indexed_key(indexed_ring& ring, const indexed_key& at, const uint8_t* keyid, read_signer& out) {
    BufferedFile& f = *ring.file;
    uint8_t ctb = 0;
    if (!buffered_seek(f, at.key_pos) ||
        read_keyring_packet(f, nullptr, {.ctb = &ctb, .n = out.n, .e = out.e}) != KR_OK ||
        !key_id_matches(keyid, out.n) || !buffered_seek(f, at.userid_pos) ||
        read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = out.userid}) != KR_OK)
        return -1;
    return 0;
}

// Signers kept read at most: a keyring certified by a few keys keeps them
// all, one whose every signature has a signer of its own does not grow.
constexpr size_t MOST_RECENT_SIGNERS = 256;

}  // namespace

int find_key_indexed(key_index& index, const std::string& keyring, const uint8_t* keyid,
                     uint8_t* userid, mp_unit* n, mp_unit* e) {
    indexed_ring* ring = current_ring(index, keyring);
    if (!ring) return -1;
    const uint64_t id = key_id_number(keyid);
    auto it = ring->recent.find(id);
    if (it == ring->recent.end()) {
        auto at = ring->keys.find(id);
        if (at == ring->keys.end()) return -1;
        if (ring->recent.size() >= MOST_RECENT_SIGNERS) ring->recent.clear();
        it = ring->recent.try_emplace(id).first;
        if (read_indexed_key(*ring, at->second, keyid, it->second) != 0) {
            ring->recent.erase(it);
            return -1;
        }
        it->second.units = unit_precision();
    }
    const read_signer& k = it->second;
    mpr_set_precision(k.units);
    memcpy(n, k.n, sizeof k.n);
    memcpy(e, k.e, sizeof k.e);
    memcpy(userid, k.userid, sizeof k.userid);
    announce_key_search(ring->name, keyid, std::string());
    return 0;
}

int find_signer_key(key_index* index, const std::string& keyring, const uint8_t* keyid, uint8_t* userid,
                    mp_unit* n, mp_unit* e) {
    if (index && find_key_indexed(*index, keyring, keyid, userid, n, e) == 0) return 0;
    indexed_ring* ring = index ? current_ring(*index, keyring) : nullptr;
    const uint64_t id = key_id_number(keyid);
    if (ring && ring->missing.count(id)) {
        announce_key_search(ring->name, keyid, std::string());
        return -1;
    }
    std::string name = keyring;
    if (find_key(FIND_QUIET, name, nullptr, nullptr, keyid, nullptr, userid, n, e) == 0) return 0;
    if (ring) ring->missing.insert(id);
    return -1;
}

}  // namespace zuk
