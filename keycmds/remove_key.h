// Cutting keys, user IDs and key signatures out of a keyring through a new
// file that replaces it (the old one kept as the ".bak" backup).
#pragma once

#include <string>

namespace zuk {

// Removes the key (or one of its user IDs) selected by select from keyring;
// with also_secret, offers to remove it from SECRING too -> 0, or
// KEY_NOT_FOUND, KEY_AMBIGUOUS (reported), -1 or a status that ends the run
// with the keyring unchanged.
int remove_key(const std::string& select, const std::string& keyring, bool also_secret);

// Offers each signature on the selected user ID for removal -> 0 (also when
// the key has no signatures), or KEY_NOT_FOUND, KEY_AMBIGUOUS (reported) or
// -1 with the keyring unchanged.
int remove_signatures(const std::string& select, const std::string& keyring);

}  // namespace zuk
