// The trust bytes a keyring keeps after each key, user ID and signature
// packet: their bits, and reading and rewriting them in place.
#pragma once

#include <cstdint>
#include <cstdio>

#include "support/buffered_file.h"

namespace zuk {

// Key trust byte.
constexpr uint8_t KC_OWNERTRUST_MASK = 0x07;
constexpr uint8_t KC_OWNER_UNDEFINED = 0;
constexpr uint8_t KC_OWNER_UNKNOWN = 1;
constexpr uint8_t KC_OWNER_UNTRUSTED = 2;
constexpr uint8_t KC_OWNER_MARGINAL = 5;
constexpr uint8_t KC_OWNER_COMPLETE = 6;
constexpr uint8_t KC_OWNER_ULTIMATE = 7;
constexpr uint8_t KC_DISABLED = 0x20;
constexpr uint8_t KC_AXIOMATIC = 0x80;

// User ID trust byte.
constexpr uint8_t KC_LEGIT_MASK = 0x03;
constexpr uint8_t KC_LEGIT_UNKNOWN = 0;
constexpr uint8_t KC_LEGIT_UNTRUSTED = 1;
constexpr uint8_t KC_LEGIT_MARGINAL = 2;
constexpr uint8_t KC_LEGIT_COMPLETE = 3;
constexpr uint8_t KC_WARNONLY = 0x80;

// Signature trust byte.
constexpr uint8_t KC_SIG_CHECKED = 0x40;
constexpr uint8_t KC_CONTIG = 0x80;

// Reads the trust packet at the file's position -> KR_OK with *trust set;
// KR_EOF at end of file; KR_BAD_LENGTH when the bytes are no whole trust
// packet; KR_NO_TRUST_PACKET when another packet follows (the position is put
// back before it).
int read_trust_byte(BufferedFile& f, uint8_t* trust);
// Writes a whole trust packet at pos and returns to the previous position -> 0 or -1.
int write_trust_at(BufferedFile& f, uint8_t trust, long pos);

}  // namespace zuk
