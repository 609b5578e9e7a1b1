// Checking key signatures (-kc).
#pragma once

#include <string>

namespace zuk {

// Checks the key signatures of the matching keys, records the results in the
// trust bytes in place, and offers to remove bad ones -> 0 or negative.
// Mode 0: interactive check command; mode 1: only signatures not yet checked.
// holds_pubring: keyring holds every key of the public keyring (the working
// copy that replaces it), whose user IDs then name no other signer.
int dokeycheck(const std::string& select, const std::string& keyring, int mode, bool holds_pubring = false);

}  // namespace zuk
