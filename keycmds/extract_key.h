// Copying keys out of a keyring into a key file, plain or armored.
#pragma once

#include <string>

namespace zuk {

// extract_key's status when the armored key file's name was taken and the
// user gave no other at the overwrite question: nothing was written, and
// the driver ends the run with the usage hint.
constexpr int EXTRACT_NO_OUTPUT_NAME = -140;

// Extracts the key selected by select ("*" or empty: all keys that are not
// disabled) from keyring into key_file (empty: asked for) -> 0 when
// extracted, KEY_NOT_FOUND or KEY_AMBIGUOUS (reported),
// EXTRACT_NO_OUTPUT_NAME, -1 or a status that ends the run on failure (no
// output file is left behind by a failure, except an existing keyring
// appended to). With for_stdout the key
// file is a working file bound for standard output, and messages name that
// instead.
int extract_key(const std::string& select, const std::string& key_file, const std::string& keyring,
                bool armor, bool for_stdout = false);

}  // namespace zuk
