// Trust bytes and the maintenance pass that derives key validity from owner
// trust and chains of key signatures.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "keyring/key_packets.h"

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

constexpr int MAXKR = 8;
constexpr int ALLOC_UNIT = 4000;

using KeyIdList = std::vector<std::array<uint8_t, KEYFRAGSIZE>>;

// Runs a pass that updates the keyring's trust bytes in place, no details.
// new_keys (or nullptr): key IDs just added, checked against the secret
// keyring even when not marked axiomatic -> trust bytes changed, or negative.
int maint_update(const std::string& keyring, const KeyIdList* new_keys);

// The maintenance check command. options bit 0: check only; bit 1: details -> status.
int maint_review(const std::string& keyring, int options);

// Passes 1 to 3 -> changes plus answers still needed, or negative.
int maint_pass(const std::string& keyring, const KeyIdList* new_keys);

// Pass 3 alone -> trust bytes that differ (written unless check-only), or negative.
int maint_final(const std::string& keyring);

// A copy of text in the running pass's pool (nullptr outside a pass, or for
// a text of 4000 characters or more, after "store_str: string too long").
const char* store_str(const char* text);

// Reads the trust packet at the file's position -> 0 with *trust set; -1 at
// end of file; -3 when the bytes are no trust packet; -7 when another packet
// follows (the position is put back before it).
int read_trust_byte(FILE* f, uint8_t* trust);

// Writes a whole trust packet at pos and returns to the previous position -> 0 or -1.
int write_trust_at(FILE* f, uint8_t trust, long pos);

// The keyring list searched by lookup_user_id (at most MAXKR names).
void add_keyring_to_list(const std::string& keyring);
void clear_keyring_list();
// The user-ID table over the keyring list (key ID -> first user ID).
void setup_userid_table();
void free_userid_table();

}  // namespace zuk
