// The key generation dialogue: size, user ID, pass phrase, randomness, the
// new key pair written to the front of both keyrings, self-certification.
#pragma once

#include <string>

namespace zuk {

// size_text and ebits_text are the command's first two arguments (empty when
// absent); preset_userid is MYNAME when the user ID option was given (empty:
// ask). Returns 0, or -1 or a status that ends the run (a keyring never
// receives a partial key block).
int generate_key_pair(const std::string& size_text, const std::string& ebits_text,
                      const std::string& preset_userid);

}  // namespace zuk
