// The key listings in a form for programs: one colon-separated record a
// line, fields that never move, user IDs as stored with ':', '\' and control
// bytes escaped, nothing translated.
#pragma once

#include <cstdint>
#include <string>

namespace zuk {

// What a colon listing shows besides the key and user ID records.
struct ColonListing {
    bool signatures = false;   // sig records (-kvv, -kc)
    bool fingerprints = false; // fpr records (-kvc)
    bool check = false;        // check each signature now and give its result (-kc)
};

// Lists the keys of keyring matching select (empty: all) on standard output
// -> the codes of list_keyring (0; 67 when nothing matched or 1 when several
// did, for a non-empty select; or negative). Nothing is written when the
// keyring cannot be read to its end; no file is changed. Messages name the
// keyring shown (empty: keyring itself).
int list_keyring_colons(const std::string& select, const std::string& keyring, const ColonListing& form,
                        const std::string& shown = "");

// The letters of owner trust (bits 0-2 of a key or signature trust byte)
// and of validity (bits 0-1 of a user ID trust byte).
char owner_trust_letter(uint8_t trust);
char validity_letter(uint8_t trust);

}  // namespace zuk
