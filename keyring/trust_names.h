// Names and description texts of owner trust and validity, translated once
// per run, with the column widths of the trust table.
#pragma once

#include <cstdint>

namespace zuk {

// Owner-trust name for bits 0-2 of a key or signature trust byte.
const char* owner_trust_name(uint8_t trust);
// Validity name for bits 0-1 of a user ID trust byte.
const char* validity_name(uint8_t trust);
// Widths of the trust and validity columns (at least 9).
int owner_trust_width();
int validity_width();

// Key-description lines (translated; empty for none).
const char* owner_trust_message(uint8_t trust);
const char* certification_message(uint8_t sig_trust);
const char* validity_message(uint8_t trust);

}  // namespace zuk
