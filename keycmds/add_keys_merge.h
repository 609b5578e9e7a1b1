// The merge of one key of a key file into the same key of a keyring (used
// by addto_keyring).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "keycmds/add_keys_table.h"
#include "keyring/key_index.h"

namespace zuk {

struct MergeCounters {
    int keys = 0;
    int signatures = 0;
    int userids = 0;
    int revocations = 0;
    bool all_zero() const { return !keys && !signatures && !userids && !revocations; }
};

struct MergeSource {
    const RingTable* table;   // the key file's packets
    BufferedFile* file;       // the key file, open for reading
    std::string name;
    key_index* signers;       // the addition's index of the keyrings signers are looked up in
};

struct MergeTarget {
    const RingTable* table;   // the keyring's packets
    BufferedFile* file;       // the keyring, open for reading
    std::string name;
};

// Writes to out the keyring's key block ring_block merged with the key file's
// key block file_block -> 0 or -1.
int merge_key(const MergeSource& src, size_t file_block, const MergeTarget& ring, size_t ring_block,
              FILE* out, MergeCounters& counts);

// Writes the keyring's user ID at ring_uid (with its signatures up to
// ring_end) merged with the key file's signatures on the same user ID at
// file_uid (up to file_end) -> 0 or -1. key_id: the merged key's ID.
int merge_signatures(const MergeSource& src, size_t file_key, size_t file_uid, size_t file_end,
                     const MergeTarget& ring, size_t ring_uid, size_t ring_end, bool public_key,
                     const uint8_t* key_id, FILE* out, MergeCounters& counts);

}  // namespace zuk
