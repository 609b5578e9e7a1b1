// One walk over a public keyring as the maintenance pass sees it: key, user
// ID and signature packets with the position and value of their trust
// bytes. Passes 1 and 3 both walk through here so that they stay in step.
#pragma once

#include <cstdint>
#include <cstdio>

#include "keyring/key_packets.h"

namespace zuk {

enum class WalkKind { KEY, USER_ID, SIGNATURE, REVOCATION };

struct WalkItem {
    WalkKind kind = WalkKind::KEY;
    long pos = 0;        // the packet's offset
    long trust_pos = 0;  // its trust packet's offset (not for REVOCATION)
    uint8_t trust = 0;
    uint8_t keyid[KEYFRAGSIZE] = {0};  // KEY: the key's ID; SIGNATURE: the signer's
    uint8_t userid[256] = {0};         // USER_ID: length-prefixed text
};

struct MaintWalker {
    BufferedFile* f = nullptr;
    bool skipping = true;     // outside a readable public key: skip to the next one
    bool before_userid = false;
    bool every_packet_read = true;  // no packet passed over so far
};

// The next item -> 1, 0 at the end, or a negative status (KR_BAD_TYPE,
// KR_BAD_LENGTH read errors; MAINT_NOT_PUBLIC_KEYRING a packet without its
// trust packet).
int maint_walk_next(MaintWalker& w, WalkItem& item);

}  // namespace zuk
