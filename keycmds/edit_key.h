// Editing a key of the public keyring: making it an ultimately trusted
// introducer, adding a user ID, changing the pass phrase, or, when its
// secret key is not at hand, setting its owner trust.
#pragma once

#include <string>

namespace zuk {

// The editing dialogue for the key selected by `select` in `keyring` (a
// secret keyring named here is replaced by PUBRING; ".zuk" is put in place
// of a missing file's extension, so the name may change). Returns 0, or -1,
// KEY_NOT_FOUND or KEY_AMBIGUOUS after a message. Trust bytes are rewritten in place; user ID and pass
// phrase changes replace the keyrings through working files, keeping backups.
int edit_key(const std::string& select, std::string& keyring);

}  // namespace zuk
