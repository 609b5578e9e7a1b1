// What the user sees and answers about trust: the owner-trust question, the
// own-key check and the trust table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/buffered_file.h"
#include "trust/first_userids.h"

namespace zuk {

// Asks the owner-trust question (or counts a needed answer in check-only,
// filter or batch mode) -> owner trust 0..7.
int ask_owner_trust(const std::string& name, uint8_t current);

// 0 accepted as axiomatic; -1 not accepted; 1 not in the secret keyring;
// -2 mismatch with the secret or backup keyring; -3 secret keyring unreadable.
// The file position is restored.
int check_own_key(BufferedFile& pubring, long key_pos, uint8_t trust);

// Prints the trust table of a keyring to out (a listing: standard output,
// or the pager) -> 0 or negative; what goes wrong is said as a message.
// Signers are named from names when they are known, else from a walk of
// the keyring's first user IDs.
int list_trust(const std::string& keyring, FILE* out, const FirstUserIds& names);

}  // namespace zuk
