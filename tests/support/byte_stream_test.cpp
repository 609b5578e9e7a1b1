/*
 * Checks that bytes pass whole and in order through sinks, sources and the stdio streams laid over
 * them, and through a spool that is written first and read back later. The tests build a known
 * pattern, push it through a chain of these parts and compare what comes out, along with the
 * counts and statuses left in the state objects. The spool tests also watch a scratch directory
 * for leftover files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "driver/run_reset.h"
#include "support/byte_stream.h"
#include "support/spool.h"
#include "support/tempfiles.h"

namespace {

// The i / 251 term keeps the bytes from repeating every 256: index 0 gives 0, but index 256 gives
// 1792 + 1, which is 1 as a byte.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 251);
    return v;
}

// Everything a source gives, read in pieces of `piece` bytes.
std::vector<uint8_t> drain(const zuk::byte_source& src, size_t piece) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(piece);
    for (;;) {
        long got = zuk::source_get(src, buf.data(), piece);
        EXPECT_GE(got, 0);
        // EXPECT_GE does not stop the test, so an error must end the loop here too.
        if (got <= 0) return out;
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
}

int refuse(void*, const uint8_t*, size_t) { return -7; }

TEST(ByteStreamTest, StdioStreamOverASinkPassesBytesAndTheSinksRefusal) {
    zuk::memory_sink m;
    zuk::sink_stream_state state{zuk::to_memory(m)};
    FILE* f = zuk::open_sink_stream(state);
    ASSERT_NE(f, nullptr);
    fprintf(f, "line %d\n", 42);
    ASSERT_EQ(fclose(f), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.bytes.data()), m.used), "line 42\n");

    zuk::sink_stream_state refusing{zuk::byte_sink{refuse, nullptr, nullptr}};
    f = zuk::open_sink_stream(refusing);
    fputs("lost", f);
    // stdio may hold the four bytes until the close flushes them, so the refusal must show here at
    // the latest.
    EXPECT_EQ(fclose(f), EOF);
    EXPECT_EQ(refusing.status, -7);  // the sink's own status, for the caller to report
}

TEST(ByteStreamTest, SourceStreamAndCountingSourceGiveEveryByteOnce) {
    std::vector<uint8_t> data = pattern(100000);
    zuk::memory_source mem{data.data(), data.size()};
    zuk::byte_count done{0};
    zuk::counted_source counted{zuk::from_memory(mem), &done};
    zuk::source_stream_state state{zuk::counting(counted)};
    FILE* f = zuk::open_source_stream(state);
    ASSERT_NE(f, nullptr);
    // One byte of room more than the data, so a stream that gave too much would show in the count.
    std::vector<uint8_t> back(data.size() + 1);
    EXPECT_EQ(fread(back.data(), 1, back.size(), f), data.size());
    fclose(f);
    back.resize(data.size());
    EXPECT_EQ(back, data);
    EXPECT_EQ(done.load(), 100000);
}

TEST(ByteStreamTest, SourceReadFillsAcrossShortPieces) {
    std::vector<uint8_t> data = pattern(10);
    zuk::memory_source mem{data.data(), data.size()};
    zuk::byte_source src = zuk::from_memory(mem);
    uint8_t buf[16];
    EXPECT_EQ(zuk::source_read(src, buf, 4), 4);
    EXPECT_EQ(zuk::source_read(src, buf, 16), 6);  // the rest, then the end
    EXPECT_EQ(zuk::source_read(src, buf, 16), 0);
}

class SpoolTest : public testing::Test {
protected:
    void SetUp() override {
        zuk::reset_run_state();
        zuk::set_scratch_dir(dir.path());
    }
    void TearDown() override {
        zuk::cleanup_tempfiles();
        zuk::reset_run_state();
    }
    zuktest::ScratchDir dir;
};

// Small data stays in memory; large data goes on in a working file that is
// gone with the spool. Both read back whole, and as often as asked.
TEST_F(SpoolTest, GivesBackWhatItTookFromMemoryAndFromItsFile) {
    for (size_t n : {size_t(0), size_t(5000), zuk::SPOOL_MEMORY + 12345}) {
        std::vector<uint8_t> data = pattern(n);
        {
            zuk::spool s;
            zuk::byte_sink sink = zuk::spool_sink(s);
            // 5000 bytes go in as 4096 and then 904; for 0 the loop puts nothing.
            for (size_t at = 0; at < n; at += 4096)
                ASSERT_EQ(zuk::sink_put(sink, data.data() + at, std::min<size_t>(4096, n - at)), zuk::BYTES_OK);
            EXPECT_EQ(s.size, static_cast<long long>(n));
            EXPECT_EQ(s.file != nullptr, n > zuk::SPOOL_MEMORY) << n;
            // Each drain takes a new source from the same spool, and the second must start again
            // at the first byte.
            EXPECT_EQ(drain(zuk::spool_source(s), 3000), data) << n;
            EXPECT_EQ(drain(zuk::spool_source(s), 65536), data) << n;
            EXPECT_NE(zuk::sink_put(sink, data.data(), 1), zuk::BYTES_OK);  // closed once read
        }
        // The spool's scope has closed by now, so its working file must be gone before TearDown
        // cleans up.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << n;
    }
}

}  // namespace
