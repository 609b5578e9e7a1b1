// IDEA CFB: against Botan's IDEA/CFB, streaming in pieces equal to one
// call (both directions, in place too), the register rules of sync and
// reinit.
#include <gtest/gtest.h>
#include <botan/cipher_mode.h>

#include <cstring>
#include <random>

#include "crypto/idea_cfb.h"
#include "md5_vector_file.h"

using namespace zuk;

namespace {

const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

std::vector<uint8_t> bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

std::vector<uint8_t> botan_cfb(const std::vector<uint8_t>& in, const uint8_t* iv, Botan::Cipher_Dir dir) {
    auto mode = Botan::Cipher_Mode::create_or_throw("IDEA/CFB", dir);
    mode->set_key(kKey, 16);
    mode->start(iv, 8);
    Botan::secure_vector<uint8_t> buf(in.begin(), in.end());
    mode->finish(buf);
    return std::vector<uint8_t>(buf.begin(), buf.end());
}

// Runs a stream through our CFB in pieces of the given sizes, then the rest.
std::vector<uint8_t> ours(const std::vector<uint8_t>& in, const std::vector<size_t>& pieces, bool decrypt,
                          const uint8_t* iv = nullptr, bool in_place = false) {
    idea_cfb_context ctx;
    idea_cfb_init(&ctx, kKey);
    idea_cfb_reinit(&ctx, iv);
    std::vector<uint8_t> out(in.size()), work = in;
    size_t at = 0;
    auto run = [&](size_t n) {
        const uint8_t* src = in_place ? work.data() + at : in.data() + at;
        uint8_t* dst = in_place ? work.data() + at : out.data() + at;
        (decrypt ? idea_cfb_decrypt : idea_cfb_encrypt)(&ctx, src, dst, n);
        at += n;
    };
    for (size_t p : pieces) run(p);
    run(in.size() - at);
    idea_cfb_destroy(&ctx);
    return in_place ? work : out;
}

TEST(IdeaCfbTest, MatchesBotanInBothDirections) {
    const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t zero[8] = {};
    // Lengths around the batch size of the decryption path (64 blocks).
    for (size_t n : {0, 1, 7, 8, 9, 16, 100, 511, 512, 513, 520, 4099, 70001}) {
        auto plain = bytes(n, uint32_t(n));
        auto cipher = botan_cfb(plain, iv, Botan::ENCRYPTION);
        EXPECT_EQ(ours(plain, {}, false, iv), cipher) << n;
        EXPECT_EQ(ours(cipher, {}, true, iv), plain) << n;
        EXPECT_EQ(ours(cipher, {}, true, iv, true), plain) << n << " in place";
        // No IV means eight zero bytes.
        EXPECT_EQ(ours(plain, {}, false), botan_cfb(plain, zero, Botan::ENCRYPTION)) << n;
    }
}

TEST(IdeaCfbTest, PiecesEqualOneCall) {
    auto plain = bytes(600, 5);
    auto whole = ours(plain, {}, false);
    EXPECT_EQ(ours(plain, {1, 7, 9, 3}, false), whole);  // then the rest in one call
    EXPECT_EQ(ours(plain, {0, 0, 5, 5}, false), whole);    // zero-length calls change nothing
    for (size_t cut = 0; cut <= 40; ++cut) {
        ASSERT_EQ(ours(plain, {cut}, false), whole) << cut;
        ASSERT_EQ(ours(whole, {cut}, true), plain) << cut;
        ASSERT_EQ(ours(whole, {cut, 530}, true, nullptr, true), plain) << cut;
    }
}

TEST(IdeaCfbTest, SyncRealignsOnTheLastCiphertext) {
    auto plain = bytes(40, 9);
    for (size_t before : {0, 3, 8, 10, 15, 16, 17}) {
        idea_cfb_context ctx;
        idea_cfb_init(&ctx, kKey);
        std::vector<uint8_t> c(40);
        idea_cfb_encrypt(&ctx, plain.data(), c.data(), before);
        idea_cfb_sync(&ctx);
        if (before >= 8) {
            EXPECT_EQ(0, std::memcmp(ctx.register_, c.data() + before - 8, 8)) << before;
        }
        EXPECT_EQ(ctx.keystream_left, 0);
        // What follows starts a fresh block keyed on that register, and the
        // decryptor syncing at the same point reads it back.
        idea_cfb_encrypt(&ctx, plain.data() + before, c.data() + before, 40 - before);
        idea_cfb_destroy(&ctx);

        idea_cfb_init(&ctx, kKey);
        std::vector<uint8_t> p(40);
        idea_cfb_decrypt(&ctx, c.data(), p.data(), before);
        idea_cfb_sync(&ctx);
        idea_cfb_decrypt(&ctx, c.data() + before, p.data() + before, 40 - before);
        EXPECT_EQ(p, plain) << before;
        idea_cfb_destroy(&ctx);
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&ctx);
        EXPECT_TRUE(std::all_of(raw, raw + sizeof ctx, [](uint8_t b) { return b == 0; }));
    }
    // After 16 bytes a sync changes nothing: the stream equals an unsynced one.
    idea_cfb_context a, b;
    idea_cfb_init(&a, kKey);
    idea_cfb_init(&b, kKey);
    std::vector<uint8_t> ca(40), cb(40);
    idea_cfb_encrypt(&a, plain.data(), ca.data(), 16);
    idea_cfb_sync(&a);
    idea_cfb_encrypt(&a, plain.data() + 16, ca.data() + 16, 24);
    idea_cfb_encrypt(&b, plain.data(), cb.data(), 40);
    EXPECT_EQ(ca, cb);
}

TEST(IdeaCfbTest, ReinitKeepsOldRegisterAndRestartsTheStream) {
    idea_cfb_context ctx;
    idea_cfb_init(&ctx, kKey);
    auto plain = bytes(12, 2);
    std::vector<uint8_t> c1(12), c2(12);
    idea_cfb_encrypt(&ctx, plain.data(), c1.data(), 12);
    uint8_t old[8];
    std::memcpy(old, ctx.old_register, 8);
    idea_cfb_reinit(&ctx, nullptr);
    EXPECT_EQ(0, std::memcmp(old, ctx.old_register, 8));
    EXPECT_EQ(ctx.keystream_left, 0);
    idea_cfb_encrypt(&ctx, plain.data(), c2.data(), 12);
    EXPECT_EQ(c1, c2);
    idea_cfb_destroy(&ctx);
}

}  // namespace
