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
// has it -> null when the file no longer holds that key there.
std::shared_ptr<const read_signer> read_indexed_key(indexed_ring& ring, const indexed_key& at,
                                                    const uint8_t* keyid) {
    BufferedFile& f = *ring.file;
    auto out = std::make_shared<read_signer>();
    uint8_t ctb = 0;
    if (!buffered_seek(f, at.key_pos) ||
        read_keyring_packet(f, nullptr, {.ctb = &ctb, .n = out->key.n, .e = out->key.e}) != KR_OK ||
        !key_id_matches(keyid, out->key.n) || !buffered_seek(f, at.userid_pos) ||
        read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = out->userid}) != KR_OK)
        return nullptr;
    out->units = unit_precision();
    return out;
}

// Signers kept read at most: a keyring certified by a few keys keeps them
// all, one whose every signature has a signer of its own does not grow.
constexpr size_t MOST_RECENT_SIGNERS = 256;

// The key with ID keyid as the index has it -> null when it cannot tell.
std::shared_ptr<const read_signer> indexed_signer(key_index& index, const std::string& keyring,
                                                  const uint8_t* keyid) {
    indexed_ring* ring = current_ring(index, keyring);
    if (!ring) return nullptr;
    const uint64_t id = key_id_number(keyid);
    auto it = ring->recent.find(id);
    if (it == ring->recent.end()) {
        auto at = ring->keys.find(id);
        if (at == ring->keys.end()) return nullptr;
        std::shared_ptr<const read_signer> read = read_indexed_key(*ring, at->second, keyid);
        if (!read) return nullptr;
        if (ring->recent.size() >= MOST_RECENT_SIGNERS) ring->recent.clear();
        it = ring->recent.try_emplace(id, std::move(read)).first;
    }
    mpr_set_precision(it->second->units);
    announce_key_search(ring->name, keyid, std::string());
    return it->second;
}

// Copies a found signer out -> 0, or -1 when there is none.
int copy_signer(const read_signer* k, uint8_t* userid, mp_unit* n, mp_unit* e) {
    if (!k) return -1;
    memcpy(n, k->key.n, sizeof k->key.n);
    memcpy(e, k->key.e, sizeof k->key.e);
    memcpy(userid, k->userid, sizeof k->userid);
    return 0;
}

}  // namespace

int find_key_indexed(key_index& index, const std::string& keyring, const uint8_t* keyid,
                     uint8_t* userid, mp_unit* n, mp_unit* e) {
    return copy_signer(indexed_signer(index, keyring, keyid).get(), userid, n, e);
}

std::shared_ptr<const read_signer> find_signer(key_index* index, const std::string& keyring, const uint8_t* keyid) {
    if (index)
        if (auto found = indexed_signer(*index, keyring, keyid)) return found;
    indexed_ring* ring = index ? current_ring(*index, keyring) : nullptr;
    const uint64_t id = key_id_number(keyid);
    if (ring && ring->missing.count(id)) {
        announce_key_search(ring->name, keyid, std::string());
        return nullptr;
    }
    auto searched = std::make_shared<read_signer>();
    std::string name = keyring;
    if (find_key(FIND_QUIET, name, nullptr, nullptr, keyid, nullptr, searched->userid, searched->key.n,
                 searched->key.e) == 0) {
        searched->units = unit_precision();
        return searched;
    }
    if (ring) ring->missing.insert(id);
    return nullptr;
}

int find_signer_key(key_index* index, const std::string& keyring, const uint8_t* keyid, uint8_t* userid,
                    mp_unit* n, mp_unit* e) {
    return copy_signer(find_signer(index, keyring, keyid).get(), userid, n, e);
}

}  // namespace zuk
