// An in-memory index of keyring files by key ID, built in one pass over a
// file and kept for a whole command, so that looking up the signer of each
// signature does not read the keyring from its start again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "crypto/mp.h"
#include "crypto/rsaglue2.h"
#include "support/buffered_file.h"

namespace zuk {

// Where the key with one key ID sits: its key packet (header included) and
// the first readable user ID packet after it.
struct indexed_key {
    long key_pos = 0;
    int key_len = 0;
    long userid_pos = 0;
};

// A signer's key as read from a keyring file: its numbers and first user ID
// (all public), and the precision reading them left. Never changed once
// read, so the checks of all of one signer's signatures share one, on any
// thread.
struct read_signer {
    rsa_public_key key;
    uint8_t userid[256] = {};
    int units = 0;
};

// One keyring file as indexed: the name it was found under and the file,
// kept open for the look-ups; the signers read from it lately, so that the
// many signatures of one signer read its key once; and the key IDs that a
// whole search of the file did not find, so that it is searched once for
// each.
struct indexed_ring {
    std::string name;
    BufferedFileHandle file;
    std::unordered_map<uint64_t, indexed_key> keys;
    std::unordered_map<uint64_t, std::shared_ptr<const read_signer>> recent;
    std::unordered_set<uint64_t> missing;
};

// The index a command owns and passes to its signature checks: one entry
// per keyring file name looked up in.
struct key_index {
    std::map<std::string, indexed_ring> rings;
};

// The 8 bytes of a key ID as one number, for tables keyed by key ID.
uint64_t key_id_number(const uint8_t* keyid);

// Looks up the key with ID keyid in the keyring named `keyring` (".zuk"
// added when the name does not exist), indexing the file first when the
// index does not cover it yet -> 0 with userid (the key's first
// user ID), n and e set as a quiet key-ID search of the file would set them;
// the precision as reading the key leaves it; -1 when the index cannot tell (no such file, or the key is not among the
// keys read before the file's end or its first unreadable packet): the
// caller then searches the file as it would without an index.
int find_key_indexed(key_index& index, const std::string& keyring, const uint8_t* keyid,
                     uint8_t* userid, mp_unit* n, mp_unit* e);

// The signer of a signature: the key with ID keyid in `keyring`, through
// the index when one is given, else (or when the index cannot tell) by a
// quiet key-ID search of the file -> 0 with userid (256 bytes), n and e
// set, or -1 when there is none. A key ID that a search of an indexed file
// did not find is not searched for again: the answer is the same, with the
// same verbose line.
int find_signer_key(key_index* index, const std::string& keyring, const uint8_t* keyid, uint8_t* userid,
                    mp_unit* n, mp_unit* e);

// find_signer_key's answer as a record of its own, the precision set as
// there: null when there is none. The index hands out the same record for
// every look-up of one signer it keeps read.
std::shared_ptr<const read_signer> find_signer(key_index* index, const std::string& keyring, const uint8_t* keyid);

}  // namespace zuk
