// Number fields in packet bodies, with the running checksum of their bytes.
#include "format/number_field.h"

#include <cstring>

#include "crypto/idea_cfb.h"
#include "crypto/mp.h"
#include "crypto/mpi.h"
#include "support/buffered_file.h"

namespace zuk {

namespace {

constexpr size_t FIELD_BUF = 2 + (MAX_UNITS * 32 + 7) / 8;

// Adds the field's bytes (in clear) to the caller's checksum, if any.
void add_to_checksum(uint16_t* checksum, const uint8_t* field, size_t len) {
    if (checksum) *checksum = uint16_t(*checksum + byte_checksum(field, len));
}

// The reader of both kinds of file; read(buf, n) -> true when n bytes came.
template <class Read>
int read_number_field_with(uint32_t* number, Read read, bool set_precision, idea_cfb_context* cfb,
                           uint16_t* checksum) {
    // Secret: buf holds the (deciphered) magnitude of what may be a secret
    // key component; wiped on every path.
    uint8_t buf[FIELD_BUF];
    int result = -1;
    mpr_wipe(number);
    do {
        if (!read(buf, 2)) break;
        int bits = (buf[0] << 8) | buf[1];
        if ((bits + 31) / 32 > unit_precision()) break;
        size_t n = size_t(bits + 7) / 8;
        if (!read(buf + 2, n)) break;
        if (cfb) {
            idea_cfb_sync(cfb);
            idea_cfb_decrypt(cfb, buf + 2, buf + 2, n);
        }
        add_to_checksum(checksum, buf, n + 2);
        if (set_precision && bits > 0) {
            if (bits > MAX_NUMBER_FIELD_BITS) break;
            mpr_set_precision((bits + 31) / 32);
        }
        if (mpi_to_register(number, buf) < 0) break;
        result = bits;
    } while (false);
    explicit_bzero(buf, sizeof buf);
    return result;
}

}  // namespace

int read_number_field(uint32_t* number, FILE* f, bool set_precision, idea_cfb_context* cfb, uint16_t* checksum) {
    auto read = [f](uint8_t* buf, size_t n) { return fread(buf, 1, n, f) == n; };
    return read_number_field_with(number, read, set_precision, cfb, checksum);
}

int read_number_field(uint32_t* number, BufferedFile& f, bool set_precision, idea_cfb_context* cfb,
                      uint16_t* checksum) {
    auto read = [&f](uint8_t* buf, size_t n) { return buffered_read(f, buf, n) == n; };
    return read_number_field_with(number, read, set_precision, cfb, checksum);
}

int write_number_field(const uint32_t* number, FILE* f, idea_cfb_context* cfb, uint16_t* checksum) {
    // Secret: buf may hold a secret key component in the clear; wiped below.
    uint8_t buf[FIELD_BUF];
    int n = register_to_mpi(buf, number);
    add_to_checksum(checksum, buf, size_t(n) + 2);
    if (cfb) {
        idea_cfb_sync(cfb);
        idea_cfb_encrypt(cfb, buf + 2, buf + 2, size_t(n));
    }
    size_t total = size_t(n) + 2;
    int rc = fwrite(buf, 1, total, f) == total ? 0 : -1;
    explicit_bzero(buf, sizeof buf);
    return rc;
}

}  // namespace zuk
