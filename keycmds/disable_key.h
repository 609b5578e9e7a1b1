// Revoking a key with a key compromise certificate, or disabling and
// enabling it in the public keyring.
#pragma once

#include <string>

namespace zuk {

// The dialogue for the key selected by `select` in `keyring`: the owner of
// the secret key may revoke it (the result of make_compromise_certificate);
// anyone may toggle its disabled bit, rewritten in place (0). KEY_NOT_FOUND
// or KEY_AMBIGUOUS (reported) when no key or several fit select; -1 when
// the keyring is not a public one or the answer is no; the keyring is then
// unchanged.
int disable_or_revoke_key(const std::string& select, const std::string& keyring);

}  // namespace zuk
