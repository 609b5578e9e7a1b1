// Number fields in packet bodies: sizes, precision, the running checksum,
// enciphered fields, and a modulus read from the fixture key.
#include <gtest/gtest.h>

#include <cstring>

#include "common/test_util.h"
#include "crypto/idea_cfb.h"
#include "crypto/mp.h"
#include "format/framing_capture.h"
#include "format/number_field.h"

using namespace zuk;
using namespace zuktest;

namespace {

// A field of `bits` bits whose top bit is set and whose other bytes are 0x5A.
std::string field(int bits) {
    std::string s = bytes({bits >> 8, bits & 0xFF});
    int n = (bits + 7) / 8;
    std::string mag(size_t(n), char(0x5A));
    if (n) mag[0] = char(1 << ((bits - 1) % 8));
    return s + mag;
}

}  // namespace

TEST(FramingNumberTest, PrecisionLimits) {
    mp_register r;
    struct Case {
        int bits;
        int result;
        int precision_after;
    } cases[] = {{2112, 2112, 66}, {2113, -1, 66}, {1024, 1024, 32}, {1025, 1025, 33}, {17, 17, 1}, {0, 0, 66}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        mpr_set_precision(MAX_UNITS);
        FILE* f = file_of(field(c.bits));
        EXPECT_EQ(read_number_field(r, f, true, nullptr), c.result);
        EXPECT_EQ(unit_precision(), c.precision_after);
        if (c.result > 0) {
            EXPECT_EQ(mpr_bits_used(r), c.bits);
        }
        fclose(f);
    }
    // Without set_precision, a field longer than the working precision fails.
    mpr_set_precision(8);
    FILE* f = file_of(field(257));
    EXPECT_EQ(read_number_field(r, f, false, nullptr), -1);
    EXPECT_TRUE(mpr_is_zero(r));
    fclose(f);
    mpr_set_precision(MAX_UNITS);
}

TEST(FramingNumberTest, ShortFieldsFail) {
    mp_register r;
    mpr_set_precision(MAX_UNITS);
    for (const std::string& s : {std::string(), bytes({0x01}), field(100).substr(0, 10)}) {
        FILE* f = file_of(s);
        EXPECT_EQ(read_number_field(r, f, false, nullptr), -1);
        fclose(f);
    }
}

TEST(FramingNumberTest, RoundTripWithChecksumAndCipher) {
    mpr_set_precision(MAX_UNITS);
    mp_register a, b;
    mpr_clear(a);
    for (int i = 0; i < 20; i++) a[i] = 0x9E3779B9u * uint32_t(i + 1);
    a[19] |= 0x80000000u;  // 640 bits
    uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered);
        idea_cfb_context ctx;
        idea_cfb_init(&ctx, key);
        FILE* f = tmpfile();
        uint16_t written_sum = 0;
        ASSERT_EQ(write_number_field(a, f, enciphered ? &ctx : nullptr, &written_sum), 0);
        ASSERT_EQ(ftell(f), 2 + 80);
        rewind(f);
        uint8_t raw[82];
        ASSERT_EQ(fread(raw, 1, sizeof raw, f), sizeof raw);
        EXPECT_EQ(raw[0], 0x02);
        EXPECT_EQ(raw[1], 0x80);
        if (!enciphered) {
            unsigned sum = 0;
            for (uint8_t c : raw) sum += c;
            EXPECT_EQ(written_sum, uint16_t(sum));
            EXPECT_EQ(raw[81], uint8_t(a[0]));  // least significant byte last
        }
        rewind(f);
        idea_cfb_init(&ctx, key);
        uint16_t read_sum = 0;
        ASSERT_EQ(read_number_field(b, f, false, enciphered ? &ctx : nullptr, &read_sum), 640);
        // The checksum counts the bytes in clear on both sides.
        EXPECT_EQ(read_sum, written_sum);
        EXPECT_EQ(mpr_cmp(a, b), 0);
        idea_cfb_destroy(&ctx);
        fclose(f);
    }
}

TEST(FramingNumberTest, ReadsTheFixtureModulus) {
    // alice.zuk: CTB, length (2), version, timestamp (4), validity (2),
    // algorithm, then the modulus field.
    std::string key = read_file(vector_path("alice.zuk"));
    FILE* f = file_of(key);
    fseek(f, 11, SEEK_SET);
    mpr_set_precision(MAX_UNITS);
    mp_register n;
    EXPECT_EQ(read_number_field(n, f, true, nullptr), 1024);
    EXPECT_EQ(unit_precision(), 32);
    EXPECT_EQ(n[0], 0x6FD7EF8Du);  // the key ID's low 32 bits
    fclose(f);
    mpr_set_precision(MAX_UNITS);
}
