// The external number form, the field helpers, the checksum and the
// register display.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crypto/mpi.h"
#include "support/messages.h"
#include "mp_test_util.h"

using namespace zuk;

namespace {

// One number with its expected external form: a two-byte big-endian bit count, then the magnitude,
// most significant byte first and without leading zero bytes. 256 needs 9 bits, so it becomes 00
// 09 01 00; zero is the count alone.
struct MpiCase {
    uint32_t value;
    std::vector<uint8_t> encoded;
};

TEST(MpEncodingTest, SmallValuesEncodeAndDecode) {
    mptest::PrecisionScope ps(4);
    const MpiCase cases[] = {
        {0, {0x00, 0x00}},
        {1, {0x00, 0x01, 0x01}},
        {255, {0x00, 0x08, 0xFF}},
        {256, {0x00, 0x09, 0x01, 0x00}},
        {0xFFFF, {0x00, 0x10, 0xFF, 0xFF}},
    };
    for (const MpiCase& c : cases) {
        SCOPED_TRACE(c.value);
        mp_register r, back;
        mpr_clear(r);
        r[0] = c.value;
        uint8_t out[16];
        int n = register_to_mpi(out, r);
        // The return value counts magnitude bytes only, hence the 2 added for the bit count.
        ASSERT_EQ(n + 2, static_cast<int>(c.encoded.size()));
        EXPECT_EQ(std::vector<uint8_t>(out, out + n + 2), c.encoded);
        // Junk in the low units makes the comparison below fail if decoding leaves old contents
        // behind.
        back[0] = back[1] = 0xDEAD;
        // Decoding returns the units filled, bytes rounded up to whole units: 0 for zero, 1 for
        // one or two bytes.
        EXPECT_EQ(mpi_to_register(back, c.encoded.data()), (n + 3) / 4);
        EXPECT_EQ(mpr_cmp(back, r), 0);
    }
}

TEST(MpEncodingTest, WideValueNeedsEnoughPrecision) {
    mptest::PrecisionScope ps(32);
    mp_register r, back;
    for (int i = 0; i < 32; ++i) r[i] = 0x01020304u * (i + 1);
    // The top bit makes the length exactly 32 * 32 = 1024 bits; unit 31 alone would be 0x20406080,
    // two bits short.
    r[31] |= 0x80000000u;
    uint8_t out[2 + 128];
    ASSERT_EQ(register_to_mpi(out, r), 128);
    EXPECT_EQ(get_be16(out), 1024);
    EXPECT_EQ(out[2] & 0x80, 0x80);
    EXPECT_EQ(out[2 + 127], 0x04 * 1);   // least significant byte last
    EXPECT_EQ(mpi_to_register(back, out), 32);
    EXPECT_EQ(mpr_cmp(back, r), 0);
    // One unit fewer than the number needs: decoding must refuse with -1 before it writes to the
    // register.
    mpr_set_precision(31);
    mp_register untouched;
    for (auto& u : untouched) u = 0x5555;
    EXPECT_EQ(mpi_to_register(untouched, out), -1);
    EXPECT_EQ(untouched[0], 0x5555u);
}

TEST(MpEncodingTest, FieldHelpersAndChecksum) {
    uint8_t b[4];
    EXPECT_EQ(put_be16(0xABCD, b), b + 2);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(get_be16(b), 0xABCD);
    EXPECT_EQ(put_be32(0x01020304, b), b + 4);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 4);
    EXPECT_EQ(get_be32(b), 0x01020304u);
    reverse_bytes(b, 4);
    EXPECT_EQ(get_be32(b), 0x04030201u);
    // Only the first three bytes turn round: 04 03 02 01 becomes 02 03 04 01.
    reverse_bytes(b, 3);
    EXPECT_EQ(get_be32(b), 0x02030401u);
    std::vector<uint8_t> ff(65536, 0xFF);
    // The sum wraps at 16 bits: 65536 * 255 is 0xFF0000, which leaves 0.
    EXPECT_EQ(byte_checksum(ff.data(), ff.size()), static_cast<uint16_t>(65536u * 255u));
    EXPECT_EQ(byte_checksum(ff.data(), 3), 765);
}

// Returns what show_register prints, by pointing the message stream at a temporary file. The
// stream is flushed before reading back and detached before the file is closed, so no later
// message goes to a closed file.
std::string capture_show(const char* label, const mp_unit* r) {
    char path[] = "/tmp/zuk_show_XXXXXX";
    int fd = mkstemp(path);
    FILE* f = fdopen(fd, "w+");
    set_msg_stream(f);
    show_register(label, r);
    fflush(f);
    set_msg_stream(nullptr);
    rewind(f);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    remove(path);
    return out;
}

TEST(MpEncodingTest, ShowRegisterLinesUpUnderTheLabel) {
    mptest::PrecisionScope ps(MAX_UNITS);
    mp_register r;
    mpr_clear(r);
    EXPECT_EQ(capture_show("exponent e = ", r), "exponent e =  0\n");
    mpr_set_small(r, 17);
    EXPECT_EQ(capture_show("exponent e = ", r), "exponent e = 00000011 \n");
    for (int i = 0; i < 32; ++i) r[i] = 0xA0000000u + i;
    std::string out = capture_show(" modulus n = ", r);
    std::string want;
    // Units run from the highest down, four to a line: r[31] to r[28] first, r[3] to r[0] last.
    // Continuation lines are indented by the label's 13 characters.
    for (int line = 0; line < 8; ++line) {
        want += line == 0 ? " modulus n = " : "\n             ";
        for (int j = 0; j < 4; ++j) {
            char unit[16];
            snprintf(unit, sizeof unit, "%08X ", 0xA0000000u + 31 - (line * 4 + j));
            want += unit;
        }
    }
    want += "\n";
    EXPECT_EQ(out, want);
}

}  // namespace
