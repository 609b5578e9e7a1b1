// The external number form (MPI: a 16-bit bit count, most significant byte
// first, then (bits + 7) / 8 magnitude bytes, most significant first), the
// big-endian field helpers, the 16-bit byte checksum and the hexadecimal
// display of registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/mp.h"

namespace zuk {

// Total bytes of an MPI whose value has the given bit count.
inline int mpi_length(int bits) { return 2 + (bits + 7) / 8; }

// Reads an MPI at buf into the register at the current precision. Returns
// the units the value uses, or -1 when it needs more units than
// unit_precision (register unchanged). The caller advances by
// 2 + (bits + 7) / 8 itself.
int mpi_to_register(mp_unit* r, const uint8_t* buf);
// Writes the register as an MPI at out (2 + n bytes); returns n, the number
// of value bytes (without the 2-byte bit count).
int register_to_mpi(uint8_t* out, const mp_unit* r);

uint16_t get_be16(const uint8_t* p);
uint8_t* put_be16(uint16_t v, uint8_t* p);  // returns p + 2
uint32_t get_be32(const uint8_t* p);
uint8_t* put_be32(uint32_t v, uint8_t* p);  // returns p + 4
void reverse_bytes(uint8_t* p, size_t n);
// Sum of the bytes modulo 65536.
uint16_t byte_checksum(const uint8_t* p, size_t n);

// Prints the label and the value in hexadecimal (8 digits a unit, four
// units a line, continuation lines indented by the label's width) on
// the message stream.
void show_register(const char* label, const mp_unit* r);

}  // namespace zuk
