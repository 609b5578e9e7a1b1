#include <gtest/gtest.h>

#include <string>

#include "support/file_kind.h"

namespace {

struct KindCase {
    std::string head;
    int kind;
};

class FileKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(FileKindTest, RecognisesArchiveSignatures) {
    const KindCase& c = GetParam();
    auto p = reinterpret_cast<const uint8_t*>(c.head.data());
    EXPECT_EQ(zuk::archive_kind(p, c.head.size()), c.kind) << c.head;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileKindTest,
    testing::Values(KindCase{std::string("PK\x03\x04rest", 8), 0}, KindCase{"ZOO 2.10", 1},
                    KindCase{"GIF89a..", 2}, KindCase{"\xEA\x60......", 3}, KindCase{"Rar!\x1a\x07..", 4},
                    KindCase{"HPAK....", 5}, KindCase{"\x1F\x8B\x08.....", 6}, KindCase{"\x1F\x9D.....", 7},
                    KindCase{"\x1A\x0B......", 8}, KindCase{"\x1AHP%....", 9}, KindCase{"xx-lh5-.", 10},
                    KindCase{"xx-lh1-.", 11}, KindCase{"xx-lzs-.", 11}, KindCase{"xx-lx1-.", -1},
                    KindCase{"PK\x03", -1},             // too short to hold the signature
                    KindCase{"xx-lh5", -1},             // method name cut off
                    KindCase{"Hello, world", -1}, KindCase{"", -1},
                    KindCase{std::string("\x1A\x0B", 2), 8}));

TEST(FileKindTest, NamesAndExtensions) {
    EXPECT_STREQ(zuk::archive_kind_name(0), "PKZIP");
    EXPECT_STREQ(zuk::archive_kind_ext(6), ".gz");
    EXPECT_STREQ(zuk::archive_kind_ext(11), ".lzh");
    EXPECT_STREQ(zuk::archive_kind_name(12), "");
    EXPECT_STREQ(zuk::archive_kind_ext(-1), "");
}

}  // namespace
