// The digest made on a thread of its own is the digest of the data in
// order, whatever the pieces, around every block boundary, with the thread
// and without it (one CPU).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/test_util.h"
#include "packets/background_digest.h"
#include "support/threads.h"

namespace {

std::string oracle_digest(const std::string& data, const std::string& extra, bool sha1) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, sha1 ? EVP_sha1() : EVP_md5(), nullptr);
    EVP_DigestUpdate(c, data.data(), data.size());
    EVP_DigestUpdate(c, extra.data(), extra.size());
    EVP_DigestFinal_ex(c, out, &len);
    EVP_MD_CTX_free(c);
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return s;
}

// The data given in pieces of `piece` bytes (the last one shorter).
std::string background(const std::string& data, size_t piece, bool sha1) {
    zuk::BackgroundDigest d(sha1);
    for (size_t at = 0; at < data.size(); at += piece)
        d.update(reinterpret_cast<const uint8_t*>(data.data()) + at, std::min(piece, data.size() - at));
    const uint8_t extra[] = {0x00, 0x5f, 0x12, 0x34, 0x56};
    uint8_t out[20];
    int len = d.finish(extra, sizeof extra, out);
    return std::string(reinterpret_cast<char*>(out), size_t(len));
}

void expect_every_size(const char* mode) {
    SCOPED_TRACE(mode);
    const size_t B = zuk::BackgroundDigest::BLOCK, N = zuk::BackgroundDigest::BLOCKS;
    const std::string extra("\x00\x5f\x12\x34\x56", 5);
    for (size_t n : {size_t(0), size_t(1), B - 1, B, B + 1, 2 * B, N * B - 1, N * B, N * B + 1, 3 * N * B + 777}) {
        std::string data = pattern(n);
        for (size_t piece : {size_t(1) << 20, size_t(8192), size_t(65521)}) {
            if (piece == 8192 && n > 2 * B) continue;  // small pieces: the boundaries are what matter
            for (bool sha1 : {false, true})
                EXPECT_EQ(background(data, piece, sha1), oracle_digest(data, extra, sha1))
                    << n << " bytes in pieces of " << piece << (sha1 ? ", SHA-1" : ", MD5");
        }
    }
}

TEST(BackgroundDigest, DigestOfTheDataInOrderWithTheThreadAndWithout) {
    expect_every_size("with the thread");

    zuktest::OneCpu one;
    ASSERT_TRUE(one.pinned());
    expect_every_size("one CPU, no thread");
}

// The threads of this process now.
size_t thread_count() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        n++;
    }
    return n;
}

TEST(BackgroundDigest, LeftUnfinishedItStopsCleanly) {
    // A reading that fails halfway drops the digest with blocks in hand:
    // its thread ends with it, and a digest made afterwards is its own.
    std::string data = pattern(5 * zuk::BackgroundDigest::BLOCK + 10);
    const size_t before = thread_count();
    {
        zuk::BackgroundDigest d(false);
        d.update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        if (zuk::usable_cpus() >= 2) {
            EXPECT_EQ(thread_count(), before + 1) << "the blocks went to a thread";
        }
    }
    // The thread has been joined; the kernel forgets it a moment later.
    for (int i = 0; i < 100000 && thread_count() != before; i++) sched_yield();
    EXPECT_EQ(thread_count(), before);
    const std::string extra("\x00\x5f\x12\x34\x56", 5);
    EXPECT_EQ(background(data, size_t(1) << 20, false), oracle_digest(data, extra, false));
}

}  // namespace
