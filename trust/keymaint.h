// The maintenance pass that derives key validity from owner trust and
// chains of key signatures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "keyring/key_packets.h"
#include "trust/first_userids.h"

namespace zuk {

constexpr int ALLOC_UNIT = 4000;

// Of the passes below: a key, user ID or signature without its trust packet,
// as in a secret keyring (the keyring status it comes from, passed on).
constexpr int MAINT_NOT_PUBLIC_KEYRING = KR_NO_TRUST_PACKET;

using KeyIdList = std::vector<std::array<uint8_t, KEYFRAGSIZE>>;

// Runs a pass that updates the keyring's trust bytes in place, no details.
// new_keys (or nullptr): key IDs just added, checked against the secret
// keyring even when not marked axiomatic -> trust bytes changed, or negative
// (a status that ends the run among them: the keyring's lock).
int maint_update(const std::string& keyring, const KeyIdList* new_keys);

// The maintenance check command. options bit 0: check only; bit 1: details -> status.
int maint_review(const std::string& keyring, int options);

// Passes 1 to 3 -> changes plus answers still needed, or negative.
// names (or nullptr): filled with the first user ID of every key that signs
// a signature of the keyring when pass 1 read every packet of it, else left
// empty.
int maint_pass(const std::string& keyring, const KeyIdList* new_keys, FirstUserIds* names = nullptr);

// A copy of text in the running pass's pool (nullptr outside a pass, or for
// a text of 4000 characters or more, after "store_str: string too long").
const char* store_str(const char* text);

}  // namespace zuk
