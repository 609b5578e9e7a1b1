// IDEA: the published key schedule and block, every multi-block variant
// against the same vectors, and Botan's IDEA on random keys and blocks.
#include <gtest/gtest.h>
#include <botan/block_cipher.h>

#include <ostream>
#include <random>

#include "crypto/idea.h"
#include "md5_vector_file.h"

using namespace zuk;
using zuktest::tohex;
using zuktest::unhex;

namespace {

TEST(IdeaTest, PublishedScheduleAndBlock) {
    auto cases = zuktest::read_vector_cases("crypto/idea.txt");
    ASSERT_FALSE(cases.empty());
    for (auto& c : cases) {
        auto key = unhex(c["key"]);
        auto sched = unhex(c["schedule"]);
        ASSERT_EQ(key.size(), 16u);
        ASSERT_EQ(sched.size(), 104u);
        uint16_t ks[IDEAKEYLEN];
        idea_key_schedule(key.data(), ks);
        for (int i = 0; i < IDEAKEYLEN; ++i)
            EXPECT_EQ(ks[i], sched[2 * i] << 8 | sched[2 * i + 1]) << "subkey " << i;
        auto plain = unhex(c["plain"]);
        uint8_t out[8];
        idea_cipher_block(plain.data(), out, ks);
        EXPECT_EQ(tohex(out, 8), c["cipher"]);
        idea_cipher_block(plain.data(), plain.data(), ks);  // in place
        EXPECT_EQ(tohex(plain.data(), 8), c["cipher"]);
    }
}

struct Variant {
    const char* name;
    void (*fn)(const uint8_t*, uint8_t*, size_t, const uint16_t*);
    bool (*available)();
};

bool always() { return true; }

const Variant kVariants[] = {
    {"scalar", idea_blocks_scalar, always},
    {"sse2", idea_blocks_sse2, idea_have_sse2},
    {"avx2", idea_blocks_avx2, idea_have_avx2},
    {"dispatch", idea_cipher_blocks, always},
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class IdeaBlocksTest : public ::testing::TestWithParam<Variant> {};

// Random keys (including keys with zero subkeys) and blocks with zero words,
// which hit the 65536 case of the multiplication, against Botan's IDEA.
TEST_P(IdeaBlocksTest, MatchesBotanOnRandomKeysAndBlocks) {
    const Variant& v = GetParam();
    if (!v.available()) GTEST_SKIP() << v.name << " not supported here";
    auto botan = Botan::BlockCipher::create_or_throw("IDEA");
    std::mt19937 rng(20261222);
    const size_t n = 16 * 5;  // a multiple of every variant's width
    for (int trial = 0; trial < 200; ++trial) {
        uint8_t key[16];
        for (auto& b : key) b = uint8_t(rng());
        if (trial % 4 == 1) std::fill(key, key + 8, 0);   // zero subkeys
        if (trial % 4 == 2) std::fill(key, key + 16, 0);  // all subkeys zero
        std::vector<uint8_t> in(8 * n), ours(8 * n), theirs(8 * n);
        for (auto& b : in) b = uint8_t(rng());
        for (size_t i = 0; i < n; i += 3) {
            int w = int(rng() % 4);
            in[8 * i + 2 * w] = in[8 * i + 2 * w + 1] = 0;  // a zero word
        }
        uint16_t ks[IDEAKEYLEN];
        idea_key_schedule(key, ks);
        v.fn(in.data(), ours.data(), n, ks);
        botan->set_key(key, 16);
        botan->encrypt_n(in.data(), theirs.data(), n);
        ASSERT_EQ(ours, theirs) << v.name << " trial " << trial << " key " << tohex(key, 16);
        v.fn(in.data(), in.data(), n, ks);  // in place
        ASSERT_EQ(in, theirs);
    }
}

// The dispatcher splits odd counts over the wide and narrow paths.
TEST(IdeaTest, DispatchHandlesEveryCount) {
    auto botan = Botan::BlockCipher::create_or_throw("IDEA");
    uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    botan->set_key(key, 16);
    uint16_t ks[IDEAKEYLEN];
    idea_key_schedule(key, ks);
    std::vector<uint8_t> in(8 * 40);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7);
    for (size_t n = 0; n <= 40; ++n) {
        std::vector<uint8_t> ours(8 * n), theirs(8 * n);
        idea_cipher_blocks(in.data(), ours.data(), n, ks);
        if (n) botan->encrypt_n(in.data(), theirs.data(), n);
        ASSERT_EQ(ours, theirs) << n << " blocks";
    }
}

INSTANTIATE_TEST_SUITE_P(All, IdeaBlocksTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
