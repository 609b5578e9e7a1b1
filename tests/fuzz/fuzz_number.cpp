// Number fields and MPIs: the first byte chooses the working precision
// (low 7 bits, clamped by the arithmetic) and whether the reader sets it
// (bit 7); the rest is a run of number fields, read until one fails, each
// read plainly and deciphered under a fixed key, and each plain one written
// back and read again to the same value. The same bytes go through
// mpi_to_register wherever a whole MPI lies.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/idea_cfb.h"
#include "crypto/mp.h"
#include "crypto/mpi.h"
#include "harness.h"
#include "format/number_field.h"

namespace {

constexpr int MAX_FIELDS = 16;

// Reads the fields of bytes, with or without a cipher: the count read.
int read_fields(const uint8_t* bytes, size_t size, bool set_precision, zuk::idea_cfb_context* cfb,
                zuk::mp_register* out) {
    FILE* f = fmemopen(const_cast<uint8_t*>(bytes), size, "rb");
    if (!f) return 0;
    int count = 0;
    while (count < MAX_FIELDS && zuk::read_number_field(out[count], f, set_precision, cfb) >= 0) ++count;
    std::fclose(f);
    return count;
}

// A field written and read back must give the value written.
void check_round_trip(const zuk::mp_unit* value) {
    uint8_t buf[2 + zuk::MAX_UNITS * 4 + 8];
    FILE* f = fmemopen(buf, sizeof buf, "w+b");
    if (!f) return;
    if (zuk::write_number_field(value, f, nullptr) == 0) {
        std::rewind(f);
        zuk::mp_register again;
        if (zuk::read_number_field(again, f, false, nullptr) < 0 || zuk::mpr_cmp(again, value) != 0) {
            std::fputs("number field does not read back as written\n", stderr);
            std::abort();
        }
    }
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool set_precision = data[0] & 0x80;
    const uint8_t* body = data + 1;
    const size_t body_size = size - 1;

    zuk::mpr_set_precision(data[0] & 0x7f);
    zuk::mp_register fields[MAX_FIELDS];
    int count = read_fields(body, body_size, set_precision, nullptr, fields);
    for (int i = 0; i < count; ++i) check_round_trip(fields[i]);

    const uint8_t key[zuk::IDEAKEYSIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    zuk::idea_cfb_context cfb;
    zuk::idea_cfb_init(&cfb, key);
    zuk::mpr_set_precision(data[0] & 0x7f);
    read_fields(body, body_size, set_precision, &cfb, fields);
    zuk::idea_cfb_destroy(&cfb);

    for (size_t at = 0; at + 2 <= body_size; ++at) {
        const size_t length = zuk::mpi_length(zuk::get_be16(body + at));
        if (at + length > body_size) continue;
        zuk::mp_register r;
        zuk::mpi_to_register(r, body + at);
    }
    return 0;
}
