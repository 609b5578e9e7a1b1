// The constant-time helpers: the comparison sees a difference in any byte,
// and the masks pick and compare as their plain counterparts do.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/ct.h"

namespace {

using namespace zuk;

TEST(CtTest, EqualSeesEveryByte) {
    uint8_t a[37], b[37];
    for (size_t i = 0; i < sizeof a; ++i) a[i] = b[i] = static_cast<uint8_t>(i * 29);
    EXPECT_TRUE(ct_equal(a, b, sizeof a));
    EXPECT_TRUE(ct_equal(a, b, 0));
    for (size_t at : {size_t{0}, size_t{18}, sizeof a - 1})
        for (uint8_t flip : {0x01, 0x80}) {
            b[at] ^= flip;
            EXPECT_FALSE(ct_equal(a, b, sizeof a)) << at << " " << int(flip);
            b[at] ^= flip;
        }
}

TEST(CtTest, MasksAgreeWithComparisons) {
    const uint64_t values[] = {0, 1, 2, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFFFFFFFFFE,
                               0xFFFFFFFFFFFFFFFF};
    for (uint64_t a : values) {
        EXPECT_EQ(ct_nonzero(a), a != 0 ? 1u : 0u) << a;
        for (uint64_t b : values) {
            EXPECT_EQ(ct_less(a, b), a < b ? 1u : 0u) << a << " " << b;
            EXPECT_EQ(ct_select(ct_mask(1), a, b), a);
            EXPECT_EQ(ct_select(ct_mask(0), a, b), b);
        }
    }
}

}  // namespace
