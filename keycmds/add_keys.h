// Adding keys to a keyring: the keys of a key file (binary or armored) are
// merged into a new file beside the keyring, checked, brought up to date by
// the maintenance pass, and the new file replaces the keyring (the old one
// kept as the ".bak" backup).
#pragma once

#include <cstdint>
#include <string>

namespace zuk {

// Adds the keys of a binary key file, or of every armored section of a text
// file -> 0, or -1 (the keyring then stays as it was).
int add_keys_from_file(const std::string& key_file, const std::string& keyring);

// addto_keyring's status for a file that does not begin with a key packet.
constexpr int ADD_NOT_KEY_FILE = -2;

// Merges one binary key file -> 0, or -1 after a message; ADD_NOT_KEY_FILE,
// without a message, when the file does not begin with a key packet (the
// caller then tries armor). The keyring is only replaced on success.
int addto_keyring(const std::string& key_file, const std::string& keyring);

// Offers to certify a key added in this run (found by its 8-byte key ID in
// keyring) -> 0 to go on, 1 to stop offering, negative on failure.
// first_offer is set before the first call and cleared by the first question.
int offer_certification(const uint8_t* keyid, const std::string& keyring, bool& first_offer);

}  // namespace zuk
