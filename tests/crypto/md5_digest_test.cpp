// MD5 and SHA-1: published vectors, split-at-every-offset streaming, the
// padding boundary, OpenSSL as an oracle, the file and buffer helpers.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <ostream>
#include <random>

#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "md5_vector_file.h"

using namespace zuk;
using zuktest::tohex;

namespace {

// Both digests behind one face, so that each test runs for both.
struct Digest {
    // Also the key looked up in each vector case, and the suffix of the generated test names.
    const char* name;
    size_t size;
    std::string (*once)(const std::vector<uint8_t>&);
    std::string (*split)(const std::vector<uint8_t>&, const std::vector<size_t>&);
    const EVP_MD* (*oracle)();
};

// The digest's own functions are template arguments, so each instantiation is an ordinary function
// whose address fits the pointers in Digest. Cuts are offsets into the message, not piece lengths:
// {1, 56} on 200 bytes gives updates of 1, 55 and 144 bytes.
template <typename Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, const uint8_t*, size_t),
          void (*Final)(uint8_t*, Ctx*), size_t N>
std::string split_digest(const std::vector<uint8_t>& m, const std::vector<size_t>& cuts) {
    Ctx ctx;
    Init(&ctx);
    size_t at = 0;
    for (size_t c : cuts) {
        // Both values are unsigned, so a cut below the one before would wrap to a huge length.
        // Cuts must not fall, and must stay within the message; equal ones give an empty update.
        Update(&ctx, m.data() + at, c - at);
        at = c;
    }
    // Runs even when the last cut is the end of the message, so such a cut also tries a
    // zero-length update just before the final.
    Update(&ctx, m.data() + at, m.size() - at);
    uint8_t d[N];
    Final(d, &ctx);
    return tohex(d, N);
}

template <typename Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, const uint8_t*, size_t),
          void (*Final)(uint8_t*, Ctx*), size_t N>
std::string once_digest(const std::vector<uint8_t>& m) {
    return split_digest<Ctx, Init, Update, Final, N>(m, {});
}

// Later tests pick entries by index, 0 for MD5 and 1 for SHA-1, so the order matters.
const Digest kDigests[] = {
    {"md5", 16, once_digest<md5_context, md5_init, md5_update, md5_final, 16>,
     split_digest<md5_context, md5_init, md5_update, md5_final, 16>, EVP_md5},
    {"sha1", 20, once_digest<sha1_context, sha1_init, sha1_update, sha1_final, 20>,
     split_digest<sha1_context, sha1_init, sha1_update, sha1_final, 20>, EVP_sha1},
};

void PrintTo(const Digest& v, std::ostream* os) { *os << v.name; }

std::string oracle_hex(const Digest& d, const std::vector<uint8_t>& m) {
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(m.data(), m.size(), out, &len, d.oracle(), nullptr);
    return tohex(out, len);
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform
    // and a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

class Md5Sha1Test : public ::testing::TestWithParam<Digest> {};

TEST_P(Md5Sha1Test, PublishedVectors) {
    const Digest& d = GetParam();
    int seen = 0;
    for (auto& c : zuktest::read_vector_cases("crypto/digests.txt")) {
        if (!c.count(d.name)) continue;
        size_t repeat = c.count("repeat") ? std::stoul(c["repeat"]) : 1;
        std::vector<uint8_t> m;
        for (size_t i = 0; i < repeat; ++i) m.insert(m.end(), c["text"].begin(), c["text"].end());
        EXPECT_EQ(d.once(m), c[d.name]) << "text '" << c["text"] << "' x" << repeat;
        ++seen;
    }
    // An unreadable vector file yields no cases, and the loop above would then pass without
    // checking anything.
    EXPECT_GE(seen, 5);
}

// Every length around the padding boundaries (55..57, 63..65, two blocks)
// against OpenSSL, and every split of a 200-byte message into two calls, and
// a few three-way splits at the awkward sizes.
TEST_P(Md5Sha1Test, LengthsAndSplitsMatchOracle) {
    const Digest& d = GetParam();
    for (size_t n = 0; n <= 200; ++n) {
        auto m = pattern(n, uint32_t(n));
        ASSERT_EQ(d.once(m), oracle_hex(d, m)) << "length " << n;
    }
    auto m = pattern(200, 7);
    std::string whole = oracle_hex(d, m);
    for (size_t cut = 0; cut <= m.size(); ++cut) ASSERT_EQ(d.split(m, {cut}), whole) << "cut " << cut;
    const size_t sizes[] = {1, 55, 56, 63, 64, 65};
    // The furthest cut is 65 + 65 = 130, inside the 200 bytes. Pairs such as 63 + 1 fill the first
    // 64-byte block exactly.
    for (size_t a : sizes)
        for (size_t b : sizes) ASSERT_EQ(d.split(m, {a, a + b}), whole) << a << "+" << b;
}

TEST_P(Md5Sha1Test, LargeRandomInputMatchesOracle) {
    const Digest& d = GetParam();
    // The shift binds before the OR, giving 1048613 bytes. That is 37 past a multiple of 64, so
    // the message ends inside a block.
    auto m = pattern(1 << 20 | 37, 99);
    EXPECT_EQ(d.once(m), oracle_hex(d, m));
    EXPECT_EQ(d.split(m, {1, 4096, 70000, 1000000}), oracle_hex(d, m));
}

INSTANTIATE_TEST_SUITE_P(Both, Md5Sha1Test, ::testing::ValuesIn(kDigests),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sha1Test, PortablePathAgreesWithExtensions) {
    auto m = pattern(5000, 3);
    std::string fast = kDigests[1].once(m);
    sha1_force_portable(true);
    std::string slow = kDigests[1].once(m);
    // The switch is global and would otherwise stay on for later tests.
    sha1_force_portable(false);
    EXPECT_EQ(fast, slow);
    EXPECT_EQ(slow, oracle_hex(kDigests[1], m));
}

TEST(Md5Test, TransformIsTheBareCompression) {
    // One block holding the padded empty message: the compression of it from
    // the initial state is the digest of "" itself.
    uint32_t st[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // The 0x80 padding byte is the low byte of the first little-endian word. The length words at
    // the end stay zero because the message is empty.
    uint32_t in[16] = {0x80};
    md5_transform(st, in);
    // Reading the state words as bytes gives the digest's byte order on a little-endian machine.
    EXPECT_EQ(tohex(reinterpret_cast<uint8_t*>(st), 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Test, FinalWipesContext) {
    md5_context ctx;
    md5_init(&ctx);
    md5_update(&ctx, reinterpret_cast<const uint8_t*>("secret"), 6);
    uint8_t d[16];
    md5_final(d, &ctx);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&ctx);
    EXPECT_TRUE(std::all_of(p, p + sizeof ctx, [](uint8_t b) { return b == 0; }));
}

// The file helpers: count 0, a count over 1024 that is not a multiple of it,
// and -1 (to the end), from a position inside the file.
TEST(Md5Test, FilePartCountsAndBufferHelper) {
    zuktest::ScratchDir dir;
    auto data = pattern(5000, 11);
    zuktest::write_file(dir.file("f"), std::string(data.begin(), data.end()));
    FILE* f = std::fopen(dir.file("f").c_str(), "rb");
    ASSERT_TRUE(f);
    struct Case { long start; uint64_t count; size_t expect; };
    // The third value is how many bytes get hashed: from 4000 with count 1024 the file ends after
    // 1000, which still counts as success.
    const Case cases[] = {{0, 0, 0}, {10, 2500, 2500}, {10, uint64_t(-1), 4990}, {0, 99999, 5000}, {4000, 1024, 1000}};
    for (const auto& c : cases) {
        // Besides moving, a successful seek clears the end-of-file mark left on the stream by
        // cases that read to the end.
        std::fseek(f, c.start, SEEK_SET);
        md5_context ctx;
        // The context goes in uninitialised: the helper starts it and the caller finishes it.
        ASSERT_EQ(md5_file_part(&ctx, f, c.count), 0);
        uint8_t got[16];
        md5_final(got, &ctx);
        std::vector<uint8_t> part(data.begin() + c.start, data.begin() + c.start + long(c.expect));
        EXPECT_EQ(tohex(got, 16), oracle_hex(kDigests[0], part)) << c.start << "/" << c.count;
    }
    // file_rest from the middle, then extra bytes through add_buffer: the
    // pattern the signature code uses.
    std::fseek(f, 100, SEEK_SET);
    sha1_context sctx;
    sha1_file_rest(&sctx, f);
    std::fclose(f);
    const uint8_t extra[5] = {1, 2, 3, 4, 5};
    // A null digest pointer leaves the hash open for more data. The next call passes a real one,
    // which finishes the hash and wipes the context.
    sha1_add_buffer(&sctx, extra, 2, nullptr);
    uint8_t got[20];
    sha1_add_buffer(&sctx, extra + 2, 3, got);
    std::vector<uint8_t> all(data.begin() + 100, data.end());
    all.insert(all.end(), extra, extra + 5);
    EXPECT_EQ(tohex(got, 20), oracle_hex(kDigests[1], all));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&sctx);
    EXPECT_TRUE(std::all_of(p, p + sizeof sctx, [](uint8_t b) { return b == 0; }));

    md5_context ctx;
    EXPECT_EQ(md5_file_named(&ctx, dir.file("f")), 0);
    uint8_t named[16];
    md5_final(named, &ctx);
    EXPECT_EQ(tohex(named, 16), oracle_hex(kDigests[0], data));
    EXPECT_EQ(md5_file_named(&ctx, dir.file("missing")), -1);
}

}  // namespace
