// The keyring list and the user-ID table that name signers by key ID.
#pragma once

#include <cstdint>
#include <string>

namespace zuk {

constexpr int MAXKR = 8;

// The keyring list searched by lookup_user_id (at most MAXKR names).
void add_keyring_to_list(const std::string& keyring);
void clear_keyring_list();
// The user-ID table over the keyring list (key ID -> first user ID).
void setup_userid_table();
void free_userid_table();
// The key's first user ID from the user-ID table or the keyring list, as it
// is shown (control bytes escaped, shown_text), or nullptr. A static
// buffer overwritten by the next call.
const char* lookup_user_id(const uint8_t* keyid);
// "Updated keyID: 0x%s\n".
void announce_updated_key(const char* keyid_text);

}  // namespace zuk
