// Message texts shared by the public-key stages (encryption, decryption,
// signing and checking).
#pragma once

#include <cstdint>
#include <string>

namespace zuk {

// Printed untranslated for status -3 of the RSA layer.
constexpr const char KEY_TOO_LARGE_MSG[] =
    "\a\nError: key is too large.  RSA keys may be no longer than 1024 bits,\n"
    "due to the fixed-size key records of the RSA engine (2048-bit moduli, 1024-bit primes).\n";

constexpr const char KEY_TOO_SHORT_MSG[] = "\n\aError: RSA key length must be at least 256 bits.\n";

constexpr const char RSA_BLOCK_CORRUPTED_MSG[] =
    "\n\aError: RSA-decrypted block is corrupted.\n"
    "This may be caused either by corrupted data or by using the wrong RSA key.\n";

// Reports a failed RSA sealing or signing (statuses of the RSA layer),
// untranslated; `operation` is "encrypting" or "signing".
void report_rsa_failure(int status, const char* operation);

// Names a key whose numbers make no usable RSA key (keyid: its 8 bytes,
// userid as stored, flaw: rsa_key_flaw) and its fault.
void unusable_key_msg(const uint8_t* keyid, const std::string& userid, int flaw);

}  // namespace zuk
