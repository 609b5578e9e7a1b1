// Rewriting a keyring around a spliced-in file through a working file beside
// it that replaces the keyring (the old one kept as the backup).
#pragma once

#include <string>

namespace zuk {

// The new keyring is its first `offset` bytes, then `count` bytes of source
// (-1: all of it), then the keyring from offset + replaced to its end.
// Returns 0, or -1 (TEMP_CANNOT_CREATE when no working file could be made)
// with the keyring unchanged.
int splice_keyring(const std::string& source, const std::string& keyring, long offset,
                   long replaced, long count);

}  // namespace zuk
