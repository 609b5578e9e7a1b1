// Adding keys to a keyring: the keys of a key file (binary or armored) are
// merged into a new file beside the keyring, checked, brought up to date by
// the maintenance pass, and the new file replaces the keyring (the old one
// kept as the ".bak" backup).
#pragma once

#include <cstdint>
#include <string>

namespace zuk {

// Statuses of the additions: a key file whose keys could not be added
// (said), and a file that does not begin with a key packet.
constexpr int ADD_FAILED = -1;
constexpr int ADD_NOT_KEY_FILE = -2;

// Adds the keys of a binary key file, or of every armored section of a text
// file -> 0, or ADD_FAILED or a status that ends the run (the keyring then
// stays as it was).
int add_keys_from_file(const std::string& key_file, const std::string& keyring);

// Merges one binary key file -> 0, or ADD_FAILED after a message, or a
// status that ends the run; ADD_NOT_KEY_FILE, without a message, when the
// file does not begin with a key packet (the caller then tries armor). The
// keyring is only replaced on success.
int addto_keyring(const std::string& key_file, const std::string& keyring);

// Offers to certify a key added in this run (found by its 8-byte key ID in
// keyring) -> 0 to go on, 1 to stop offering, negative on failure.
// first_offer is set before the first call and cleared by the first question.
int offer_certification(const uint8_t* keyid, const std::string& keyring, bool& first_offer);

}  // namespace zuk
