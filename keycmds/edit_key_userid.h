// Inserting a new user ID packet into a keyring, and the check that a
// keyring reads to its end before it is rewritten.
#pragma once

#include <cstdint>
#include <string>

namespace zuk {

// Rewrites keyring with a user ID packet (userid length-prefixed) and a
// trust packet 0x03 inserted at offset, through a working file that
// replaces it (the old one kept as the backup). 0, or -1 (also when the
// keyring does not read to its end) or TEMP_CANNOT_CREATE with the keyring
// unchanged.
int insert_userid(const std::string& keyring, const uint8_t* userid, long offset);

// True when every packet of the keyring file can be stepped over up to its
// end: a file that cannot be read this far is never rewritten.
bool keyring_is_readable(const std::string& keyring);

}  // namespace zuk
