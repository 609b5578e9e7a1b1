// One pass over a keyring that hands each key block, its user IDs,
// signatures and trust bytes gathered, to a visitor: the reading shared by
// the colon listing and the trust graph.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "keyring/key_packets.h"
#include "keyring/listing_walk.h"

namespace zuk {

struct BlockSignature {
    long pos = 0;
    bool readable = true;       // false: shown with "?", signer key ID zeros
    uint8_t signer[KEYFRAGSIZE] = {0};
    bool has_trust = false;
    uint8_t trust = 0;
};

struct BlockUserId {
    std::string text;
    bool matches = false;       // selected by the selecting text
    bool has_trust = false;
    uint8_t trust = 0;
    std::vector<BlockSignature> signatures;
};

struct KeyBlock {
    ListedKey key;              // position, type, readability, compromise, key ID, date
    int bits = 0;               // 0 for an unreadable key
    uint8_t fingerprint[16] = {0};
    bool has_trust = false;
    uint8_t trust = 0;
    std::vector<BlockUserId> userids;
};

// Reads the open keyring f from its position to its end once, calling visit
// for every key block (a signature before the first user ID, a compromise
// certificate, is not gathered) -> 0; the first nonzero result of visit; or
// the reader's failure status after "Could not read key from file". User IDs
// are tested against select as the listing tests them. visit may move f's
// position: the walk puts it back.
int walk_key_blocks(BufferedFile& f, const std::string& keyring, const std::string& select,
                    const std::function<int(BufferedFile&, const KeyBlock&)>& visit);

}  // namespace zuk
