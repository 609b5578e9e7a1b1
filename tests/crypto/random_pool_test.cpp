// The random layer: pool stir/take/add boundaries, keystroke credit,
// gathering (from the operating system and through a keystroke dialogue on
// a pseudo-terminal), the generator's byte order, the seed file rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/test_util.h"
#include "crypto/idea.h"
#include "crypto/idea_cfb.h"
#include "crypto/random.h"
#include "support/console.h"

using namespace zuk;

namespace {

// Checks the random module by driving its public calls and then comparing a snapshot of its
// internal state with expected values. Bytes added are XORed into a pool, a stir remixes it, and
// takes read it from offset 64 up; the generator and the seed file build on that pool. The
// module's state outlives a test, so the fixture resets it before and after. Expected values are
// either copied from the pool beforehand or recomputed here with the cipher.
std::vector<uint8_t> pool_bytes() {
    auto v = random_state_view();
    return std::vector<uint8_t>(v.pool, v.pool + RANDPOOLSIZE);
}

// The step of 7 is odd, so the values repeat only after 256 bytes, and a shifted or misplaced copy
// shows up in a comparison.
std::vector<uint8_t> counting(size_t n, uint8_t start = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(start + i * 7);
    return v;
}

class RandomTest : public ::testing::Test {
protected:
    void SetUp() override {
        random_reset();
        // 1 selects the operating system as the source, so gathering never waits for keys; the two
        // terminal tests switch to the dialogue with 0.
        random_force_os_gather(1);
        randSetSeedFileName(dir.file("randseed.bin"));
    }
    void TearDown() override {
        random_reset();
        random_force_os_gather(-1);
        // The terminal tests close their descriptors before this runs, so the console must not
        // keep pointing at one.
        set_console_for_test(-1, nullptr);
    }
    zuktest::ScratchDir dir;
};

TEST_F(RandomTest, FirstByteOfANewPoolComesAfterAStir) {
    // An output position at the end of the pool means nothing is left to hand out, which forces a
    // stir on the next take.
    EXPECT_EQ(random_state_view().pool_out, RANDPOOLSIZE);
    uint8_t b = mixPoolTakeByte();
    auto v = random_state_view();
    EXPECT_EQ(v.pool_out, 65u);  // the first 64 bytes are the next key
    EXPECT_EQ(b, v.pool[64]);
    // After any addition the next byte comes from a freshly stirred pool.
    const uint8_t one = 5;
    mixPoolAdd(&one, 1);
    EXPECT_EQ(random_state_view().pool_out, RANDPOOLSIZE);
    // Copied after the add, so the difference found below can only come from the stir and not from
    // the XORed byte.
    auto before = pool_bytes();
    b = mixPoolTakeByte();
    EXPECT_NE(pool_bytes(), before);
    EXPECT_EQ(random_state_view().pool_out, 65u);
    EXPECT_EQ(b, random_state_view().pool[64]);
}

TEST_F(RandomTest, TakeHandsOutBytes64To383ThenStirs) {
    mixPoolStir();
    auto stirred = pool_bytes();
    // 320 is 384 - 64, everything one stir makes available. Taking exactly that much must leave
    // the pool alone; the stir waits for the next request.
    std::vector<uint8_t> got(320);
    mixPoolTake(got.data(), got.size());
    EXPECT_EQ(got, std::vector<uint8_t>(stirred.begin() + 64, stirred.end()));
    EXPECT_EQ(pool_bytes(), stirred);  // no stir yet
    uint8_t more;
    mixPoolTake(&more, 1);
    EXPECT_NE(pool_bytes(), stirred);
    EXPECT_EQ(more, random_state_view().pool[64]);
    EXPECT_EQ(random_state_view().pool_out, 65u);
}

TEST_F(RandomTest, AddFillsWithoutStirringAndStirsOnOverflow) {
    auto in = counting(385);
    mixPoolAdd(in.data(), 384);
    // The pool is all zero after a reset, so XORing 384 bytes into it leaves the input itself.
    EXPECT_EQ(pool_bytes(), std::vector<uint8_t>(in.begin(), in.begin() + 384));
    // An input position of 384 means full but not yet wrapped. The stir comes only when another
    // byte arrives, which then lands at offset 0.
    EXPECT_EQ(random_state_view().pool_in, 384u);

    random_reset();
    mixPoolAdd(in.data(), 384);
    mixPoolStir();
    auto once = pool_bytes();
    random_reset();
    mixPoolAdd(in.data(), 385);
    auto v = random_state_view();
    EXPECT_EQ(v.pool_in, 1u);
    EXPECT_EQ(v.pool_out, RANDPOOLSIZE);
    // Stirred exactly once, then the 385th byte XORed at the front.
    once[0] ^= in[384];
    // in[384] is 1 + 384 * 7 = 2689, or 129 modulo 256. Being nonzero, it makes a lost last byte
    // visible.
    EXPECT_EQ(pool_bytes(), once);
}

TEST_F(RandomTest, RepeatedKeysEarnNoCredit) {
    // Nanosecond intervals between calls are far above 2^8 ticks: each new
    // key earns the full 8 bits.
    struct Step { int key; int credit; };
    // A key earns nothing when it equals both of the two keys before it. After a, a, b the next
    // two a's still count, since b is among their last two, and the third does not. The credits
    // add up to 40.
    const Step steps[] = {{'a', 8}, {'a', 8}, {'a', 0}, {'a', 0}, {'b', 8}, {'a', 8}, {'a', 8}, {'a', 0}};
    unsigned total = 0;
    for (const auto& s : steps) {
        // Sleeps at least 2000 ns, so a fast machine cannot bring the interval down near 256
        // ticks.
        usleep(2);
        EXPECT_EQ(keystrokeCredit(s.key), s.credit) << char(s.key);
        total += unsigned(s.credit);
    }
    EXPECT_EQ(trueRandBits(), total);
}

TEST_F(RandomTest, GatherFromTheSystemCountsOwedBitsAndCaps) {
    testing::internal::CaptureStderr();
    trueRandGather(100);
    EXPECT_EQ(trueRandBits(), 100u);
    trueRandGather(80);  // already covered
    EXPECT_EQ(trueRandBits(), 100u);
    trueRandOwe(50);
    trueRandGather(100);  // 150 wanted
    // The target is the request plus the debt, 100 + 50, and 100 bits are already there, so 50
    // more are gathered and the debt is cleared.
    EXPECT_EQ(trueRandBits(), 150u);
    EXPECT_EQ(random_state_view().owed, 0u);
    trueRandGather(5000);
    EXPECT_EQ(trueRandBits(), RANDPOOLBITS);
    trueRandUse(1000);
    EXPECT_EQ(trueRandBits(), RANDPOOLBITS - 1000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no person, no dialogue
}

TEST_F(RandomTest, UsingMoreBitsThanCreditedIsAnAssertion) {
    // The exit happens in a child process, so it does not end the test program. The reset in SetUp
    // leaves no credit, so even one bit is too many.
    EXPECT_EXIT(trueRandUse(1), testing::ExitedWithCode(1),
                "Assertion failed: trueRandBits >= count, file random");
}

TEST_F(RandomTest, KeystrokeDialogueAtATerminal) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    random_force_os_gather(0);
    set_console_for_test(slave, nullptr);
    // The keys are queued before the dialogue starts. They hold no newline, so the dialogue must
    // read key by key; a line-mode read would wait forever.
    ASSERT_EQ(write(master, "aaab", 4), 4);
    testing::internal::CaptureStderr();
    trueRandGather(24);
    std::string err = testing::internal::GetCapturedStderr();
    close(master);
    close(slave);
    // The count falls by 8 for each credited key: 24, 16, 8. The third a earns nothing, which
    // prints the question mark and repeats 8, then b brings it to 0.
    EXPECT_EQ(err,
              "\nWe need to generate 24 random bits.  This is done by measuring the\n"
              "time intervals between your keystrokes.  Please enter some random text\n"
              "on your keyboard until you hear the beep:\n"
              "\r  24 .\r  16 .\r   8 ?\r   8 .\r   0 * -Enough, thank you.\n");  // no bell off a terminal
    EXPECT_EQ(trueRandBits(), 24u);
}

TEST_F(RandomTest, KeysTypedOnAfterTheBeepAreDiscarded) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    random_force_os_gather(0);
    set_console_for_test(slave, nullptr);
    // The newline matters: a surviving "ls -l" would be a complete line, readable even in line
    // mode.
    ASSERT_EQ(write(master, "aaabls -l\n", 10), 10);  // four keys credited, then typed ahead
    testing::internal::CaptureStderr();
    trueRandGather(24);
    testing::internal::GetCapturedStderr();
    // Without this, the read would block on an empty terminal instead of returning -1.
    fcntl(slave, F_SETFL, O_NONBLOCK);
    char left[16];
    EXPECT_EQ(read(slave, left, sizeof left), -1);  // nothing is waiting for the shell
    close(master);
    close(slave);
}

TEST_F(RandomTest, GeneratorHandsOutEachBlockLastByteFirst) {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t chain[8] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7};
    mixPoolStir();
    // Copied before the generator runs, because it draws its input from these pool bytes and a
    // later stir would replace them.
    auto pool = pool_bytes();
    genInit(key, chain);
    uint8_t got[16];
    for (auto& b : got) b = genNextByte();

    uint16_t ks[IDEAKEYLEN];
    idea_key_schedule(key, ks);
    uint8_t c[8], out[8];
    std::memcpy(c, chain, 8);
    for (int blk = 0; blk < 2; ++blk) {
        // Each block uses up 8 fresh pool bytes: 64 to 71 for the first, 72 to 79 for the second.
        const uint8_t* t = pool.data() + 64 + 8 * blk;
        for (int i = 0; i < 8; ++i) out[i] = c[i] ^ t[i];
        idea_cipher_block(out, out, ks);
        // The chaining value is updated from the output block and the same pool bytes, so the
        // second block checks this step as well as the first one's output.
        for (int i = 0; i < 8; ++i) c[i] = out[i] ^ t[i];
        idea_cipher_block(c, c, ks);
        // got[0] is out[7] of the first block and got[8] is out[7] of the second.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(got[8 * blk + i], out[7 - i]) << blk << "/" << i;
    }
}

TEST_F(RandomTest, SeedFileSizes) {
    auto seed = counting(408, 3);
    struct Case { size_t size; int status; bool ready; unsigned pool_in; };
    // 24 bytes are enough to make the generator ready and never enter the pool; the remaining 384
    // of a full file do. One byte short fails and changes neither.
    const Case cases[] = {{0, -1, false, 0}, {23, -1, false, 0}, {24, 0, true, 0}, {408, 0, true, 384}};
    for (const auto& c : cases) {
        // Without a reset, readiness and pool contents from one case would carry into the next.
        random_reset();
        zuktest::write_file(dir.file("randseed.bin"), std::string(seed.begin(), seed.begin() + long(c.size)));
        EXPECT_EQ(randLoadSeed(nullptr), c.status) << c.size;
        auto v = random_state_view();
        EXPECT_EQ(v.ready, c.ready) << c.size;
        EXPECT_EQ(v.pool_in, c.pool_in) << c.size;
        if (c.size == 408) {
            EXPECT_EQ(pool_bytes(), std::vector<uint8_t>(seed.begin() + 24, seed.end()));
        }
        if (c.size == 24) {
            EXPECT_EQ(pool_bytes(), std::vector<uint8_t>(RANDPOOLSIZE, 0));
        }
    }
    random_reset();
    unlink(dir.file("randseed.bin").c_str());
    EXPECT_EQ(randLoadSeed(nullptr), -1);
}

TEST_F(RandomTest, SeedThroughAContextIsEncryptedFirst) {
    auto seed = counting(408, 9);
    zuktest::write_file(dir.file("randseed.bin"), std::string(seed.begin(), seed.end()));
    const uint8_t key[16] = {7};
    idea_cfb_context ctx;
    idea_cfb_init(&ctx, key);
    ASSERT_EQ(randLoadSeed(&ctx), 0);
    idea_cfb_destroy(&ctx);
    auto expect = seed;
    // CFB carries state from byte to byte, so the expected stream needs a context started afresh
    // from the same key. All 408 bytes are encrypted in one run, since the pool part depends on
    // the 24 before it.
    idea_cfb_init(&ctx, key);
    idea_cfb_encrypt(&ctx, expect.data(), expect.data(), expect.size());
    idea_cfb_destroy(&ctx);
    EXPECT_EQ(pool_bytes(), std::vector<uint8_t>(expect.begin() + 24, expect.end()));
}

TEST_F(RandomTest, ExitSaveRewritesUnlessASessionKeySaveCameFirst) {
    auto seed = counting(408, 1);
    const std::string name = dir.file("randseed.bin");
    // No call here loads the seed explicitly; the file's presence is enough for the exit save to
    // go ahead.
    zuktest::write_file(name, std::string(seed.begin(), seed.end()));

    // A run that read the seed rewrites it at exit with 408 new bytes.
    randExitSave();
    std::string rewritten = zuktest::read_file(name);
    EXPECT_EQ(rewritten.size(), RANDSEEDFILESIZE);
    EXPECT_NE(rewritten, std::string(seed.begin(), seed.end()));

    // After a save through a session-key context the exit leaves it alone.
    const uint8_t session[16] = {0x55};
    idea_cfb_context ctx;
    idea_cfb_init(&ctx, session);
    randSaveSeed(&ctx);
    idea_cfb_destroy(&ctx);
    std::string with_key = zuktest::read_file(name);
    EXPECT_EQ(with_key.size(), RANDSEEDFILESIZE);
    EXPECT_NE(with_key, rewritten);
    randExitSave();
    EXPECT_EQ(zuktest::read_file(name), with_key);
}

TEST_F(RandomTest, NoSeedFileAndNoKeyingMeansNoSave) {
    randExitSave();
    EXPECT_FALSE(zuktest::file_exists(dir.file("randseed.bin")));
    // A fresh seed (from the system here) keys the generator; the exit then
    // creates the file.
    trueRandGather(192);
    randFreshSeed(nullptr);
    EXPECT_TRUE(random_state_view().ready);
    randExitSave();
    // The file did not exist before, so its full size shows that the exit save created it.
    EXPECT_EQ(zuktest::read_file(dir.file("randseed.bin")).size(), RANDSEEDFILESIZE);
}

TEST_F(RandomTest, WriteSeedFileCountsAndFailures) {
    // The file is overwritten in place: a longer one is cut to the count.
    for (long n : {0L, 1L, 255L, 256L, 257L, 1000L, 408L, 408L, 1L, 0L}) {
        std::string before = zuktest::file_exists(dir.file("r")) ? zuktest::read_file(dir.file("r")) : "";
        ASSERT_EQ(randWriteSeedFile(dir.file("r"), nullptr, n), 0);
        std::string after = zuktest::read_file(dir.file("r"));
        EXPECT_EQ(after.size(), size_t(n));
        // One random byte matches the old one once in 256 runs, which would make the test flaky;
        // with 8 bytes a chance match is negligible. The comparison tells most where the old file
        // was at least as long, as in 1000 to 408 and 408 to 408.
        if (n >= 8) {
            EXPECT_NE(after, before.substr(0, size_t(n)));
        }
    }
    EXPECT_EQ(randWriteSeedFile(dir.file("no/such/dir"), nullptr, 10), -1);
    // /dev/full opens normally and fails on writing, so this covers a write error, while the line
    // above covers a failed open.
    EXPECT_EQ(randWriteSeedFile("/dev/full", nullptr, 10), -1);
}

}  // namespace
