// Indexing keyring files by key ID, and looking keys up in the index.
#include "keyring/key_index.h"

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
    FILE* f = ring.file.get();
    if (fseek(f, 0, SEEK_SET) != 0) return;
    mp_register n, e;
    uint8_t userid[256];
    indexed_key current;
    uint64_t current_id = 0;
    bool pending = false;  // the current key is readable and has no user ID yet
    for (;;) {
        long pos = ftell(f);
        uint8_t ctb = 0;
        int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = userid, .n = n, .e = e});
        if (status == KR_EOF) break;
        if (status < -1 && status != KR_MALFORMED && status != KR_UNSUPPORTED) break;
        if (is_key_packet_type(ctb)) {
            current = {pos, int(ftell(f) - pos), 0};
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
    ring.file = open_buffered_file(ring.name, "rb");
    if (!ring.file) return nullptr;
    index_keyring_file(ring);
    return &ring;
}

}  // namespace

int find_key_indexed(key_index& index, const std::string& keyring, const uint8_t* keyid,
                     uint8_t* userid, mp_unit* n, mp_unit* e) {
    indexed_ring* ring = current_ring(index, keyring);
    if (!ring) return -1;
    auto it = ring->keys.find(key_id_number(keyid));
    if (it == ring->keys.end()) return -1;
    FILE* f = ring->file.get();
    uint8_t ctb = 0;
    if (fseek(f, it->second.key_pos, SEEK_SET) != 0 ||
        read_keyring_packet(f, nullptr, {.ctb = &ctb, .n = n, .e = e}) != KR_OK || !key_id_matches(keyid, n) ||
        fseek(f, it->second.userid_pos, SEEK_SET) != 0 ||
        read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = userid}) != KR_OK)
        return -1;
    announce_key_search(ring->name, keyid, std::string());
    return 0;
}

}  // namespace zuk
