// Multiprecision number fields inside packet bodies: a 16-bit bit count
// (most significant byte first), then (bits + 7) / 8 magnitude bytes, most
// significant first. Every byte read or written is added to one running
// 16-bit checksum, which the secret-key reader uses as its key checksum.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zuk {

struct idea_cfb_context;
struct BufferedFile;

// Largest number field accepted when the reader sets the precision.
constexpr int MAX_NUMBER_FIELD_BITS = 2112;

// Reads one number field into `number` (an mp_register: MAX_UNITS 32-bit
// units, least significant first). With `cfb`, the magnitude bytes are
// deciphered after idea_cfb_sync. With set_precision, the working precision
// becomes the bit count rounded up to 32 bits. Returns the bit count, or -1
// (short file, too large for the precision, over 2112 bits); the number is
// zero on failure and the byte buffer is wiped in every case. checksum (may
// be null) has the field's bytes in clear added to it, modulo 65536 (the
// secret-key checksum when a secret key is read).
int read_number_field(uint32_t* number, FILE* f, bool set_precision, idea_cfb_context* cfb,
                      uint16_t* checksum = nullptr);
// The same from a buffered file (keyrings).
int read_number_field(uint32_t* number, BufferedFile& f, bool set_precision, idea_cfb_context* cfb,
                      uint16_t* checksum = nullptr);

// Writes `number` as a number field; with `cfb` the magnitude bytes are
// enciphered after idea_cfb_sync. Returns 0, or -1 on a write error.
// checksum as for read_number_field.
int write_number_field(const uint32_t* number, FILE* f, idea_cfb_context* cfb, uint16_t* checksum = nullptr);

}  // namespace zuk
