// The status lines of what sending makes or leaves out: a signature made,
// and a key refused because its numbers make no usable RSA key (a
// recipient, or a key of a key file being added).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zuk {

// "SIG_CREATED keyid class digest date", from the signature packet just
// made (length bytes at packet).
void status_signature_made(const uint8_t* packet, size_t length);

// "KEY_REFUSED keyid reason userid", the reason the word for the key's
// flaw (rsa_key_flaw).
void status_key_refused(const uint8_t* keyid, int flaw, const std::string& userid);

}  // namespace zuk
