// The external number form, big-endian field helpers, the byte checksum and
// the hexadecimal display of registers.
#include "crypto/mpi.h"

#include <cstdio>
#include <cstring>

#include "crypto/mp_limbs.h"
#include "support/messages.h"

namespace zuk {

// The register is built by padding the big-endian magnitude with zeros on the left to the full
// precision, then reversing all of it, which gives little-endian units with the least significant
// first. buf must hold the whole number, since its length is taken from the prefix alone.
int mpi_to_register(mp_unit* r, const uint8_t* buf) {
    const int p = unit_precision();
    const int bits = get_be16(buf);
    const int n = (bits + 7) / 8;
    const int units = (n + 3) / 4;
    // Checked before any copy: it keeps n within len, so len - n below cannot go negative, and r
    // is still untouched on failure.
    if (units > p) return -1;
    // The value may be a secret key component: the scratch copy is wiped.
    uint8_t scratch[MAX_UNITS * 4];
    const int len = p * 4;
    // With p = 2 and a 17-bit value, n = 3 and len = 8: five zero bytes, then the three value
    // bytes.
    std::memset(scratch, 0, len - n);
    std::memcpy(scratch + len - n, buf + 2, n);
    reverse_bytes(scratch, len);
    std::memcpy(r, scratch, len);
    mpl::wipe(scratch, sizeof scratch);
    return units;
}

int register_to_mpi(uint8_t* out, const mp_unit* r) {
    const int p = unit_precision();
    const int bits = mpr_bits_used(r);
    const int n = (bits + 7) / 8;
    uint8_t scratch[MAX_UNITS * 4];
    const int len = p * 4;
    std::memcpy(scratch, r, len);
    reverse_bytes(scratch, len);
    put_be16(static_cast<uint16_t>(bits), out);
    // After the reversal the value sits at the end of scratch, so this skips the leading zero
    // bytes; a bit count of 0 copies nothing.
    std::memcpy(out + 2, scratch + len - n, n);
    mpl::wipe(scratch, sizeof scratch);
    return n;
}

uint16_t get_be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint8_t* put_be16(uint16_t v, uint8_t* p) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
    return p + 2;
}

uint32_t get_be32(const uint8_t* p) {
    // Widened before the shift, because a top byte of 0x80 or more would overflow a signed int.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint8_t* put_be32(uint32_t v, uint8_t* p) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
    return p + 4;
}

void reverse_bytes(uint8_t* p, size_t n) {
    // Also keeps n - 1 from wrapping around when n is 0.
    if (n < 2) return;
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        uint8_t t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

uint16_t byte_checksum(const uint8_t* p, size_t n) {
    uint16_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = static_cast<uint16_t>(sum + p[i]);
    return sum;
}

void show_register(const char* label, const mp_unit* r) {
    FILE* out = msg_stream();
    std::fputs(label, out);
    int units = mpr_units_used(r);
    if (units == 0) {
        std::fputs(" 0\n", out);
        return;
    }
    const size_t indent = std::strlen(label);
    for (int i = units - 1, k = 0; i >= 0; --i, ++k) {
        // k counts the units already printed, so six units break once, before the fifth.
        if (k > 0 && k % 4 == 0) std::fprintf(out, "\n%*s", static_cast<int>(indent), "");
        std::fprintf(out, "%08X ", r[i]);
    }
    std::fputs("\n", out);
}

}  // namespace zuk
