/*
 * Checks that an archive format is recognised from the first bytes of a file, and that each tested
 * kind maps to the right name and extension. The cases run through a table of file heads,
 * including heads that are cut short.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/file_kind.h"

namespace {

using zuk::ArchiveKind;

struct KindCase {
    std::string head;
    ArchiveKind kind;
};

class FileKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(FileKindTest, RecognisesArchiveSignatures) {
    const KindCase& c = GetParam();
    auto p = reinterpret_cast<const uint8_t*>(c.head.data());
    // The length is passed along with the pointer, so a head may be shorter than a signature or
    // contain zero bytes.
    EXPECT_EQ(zuk::archive_kind({p, c.head.size()}), c.kind) << c.head;
}

// The LHA family is recognised by a method name from the third byte on, which is why those heads
// begin with "xx". Of these, "-lh5-" is LHA, "-lh1-" and "-lzs-" are LHARC, and the unknown
// "-lx1-" is nothing. Two bytes are enough for PAK.
INSTANTIATE_TEST_SUITE_P(
    Table, FileKindTest,
    testing::Values(KindCase{std::string("PK\x03\x04rest", 8), ArchiveKind::ZIP},
                    KindCase{"ZOO 2.10", ArchiveKind::ZOO}, KindCase{"GIF89a..", ArchiveKind::GIF},
                    KindCase{"\xEA\x60......", ArchiveKind::ARJ}, KindCase{"Rar!\x1a\x07..", ArchiveKind::RAR},
                    KindCase{"HPAK....", ArchiveKind::HPACK}, KindCase{"\x1F\x8B\x08.....", ArchiveKind::GZIP},
                    KindCase{"\x1F\x9D.....", ArchiveKind::COMPRESS}, KindCase{"\x1A\x0B......", ArchiveKind::PAK},
                    KindCase{"\x1AHP%....", ArchiveKind::HYPER}, KindCase{"xx-lh5-.", ArchiveKind::LHA},
                    KindCase{"xx-lh1-.", ArchiveKind::LHARC}, KindCase{"xx-lzs-.", ArchiveKind::LHARC},
                    KindCase{"xx-lx1-.", ArchiveKind::NONE},
                    KindCase{"PK\x03", ArchiveKind::NONE},  // too short to hold the signature
                    KindCase{"xx-lh5", ArchiveKind::NONE},   // method name cut off
                    KindCase{"Hello, world", ArchiveKind::NONE}, KindCase{"", ArchiveKind::NONE},
                    KindCase{std::string("\x1A\x0B", 2), ArchiveKind::PAK}));

TEST(FileKindTest, NamesAndExtensions) {
    EXPECT_STREQ(zuk::archive_kind_name(ArchiveKind::ZIP), "PKZIP");
    EXPECT_STREQ(zuk::archive_kind_ext(ArchiveKind::GZIP), ".gz");
    EXPECT_STREQ(zuk::archive_kind_ext(ArchiveKind::LHARC), ".lzh");
    // An unknown kind gives empty strings and not null.
    EXPECT_STREQ(zuk::archive_kind_name(ArchiveKind::NONE), "");
    EXPECT_STREQ(zuk::archive_kind_ext(ArchiveKind::NONE), "");
}

}  // namespace
