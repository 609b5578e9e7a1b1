#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "common/test_util.h"
#include "support/buffered_file.h"

namespace {

using zuk::BUFFERED_FILE_WINDOW;
using zuk::open_buffered_file;
using zuktest::read_file;
using zuktest::write_file;

// Bytes that tell their offsets apart across a few windows.
std::string numbered_bytes(size_t n) {
    std::string s(n, '\0');
    std::mt19937 rng(24);
    for (char& c : s) c = char(rng());
    return s;
}

class BufferedFileTest : public testing::Test {
protected:
    zuktest::ScratchDir dir;
    std::string name = dir.file("ring.zuk");
    std::string bytes = numbered_bytes(3 * BUFFERED_FILE_WINDOW + 777);
    void SetUp() override { write_file(name, bytes); }
};

// Seeks anywhere (across windows, backwards, to the end) and reads of every
// size give the file's bytes, and ftell follows the reads.
TEST_F(BufferedFileTest, SeeksAndReadsGiveTheFilesBytes) {
    zuk::FileHandle f = open_buffered_file(name, "rb");
    ASSERT_TRUE(f);
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        long at = long(rng() % (bytes.size() + 10));
        size_t want = rng() % 3 == 0 ? rng() % (2 * BUFFERED_FILE_WINDOW) : rng() % 300;
        SCOPED_TRACE(testing::Message() << "at " << at << " size " << want);
        ASSERT_EQ(fseek(f.get(), at, SEEK_SET), 0);
        ASSERT_EQ(ftell(f.get()), at);
        std::string got(want, '\0');
        size_t n = fread(got.data(), 1, want, f.get());
        size_t expected = at < long(bytes.size()) ? std::min(want, bytes.size() - size_t(at)) : 0;
        ASSERT_EQ(n, expected);
        EXPECT_EQ(got.substr(0, n), bytes.substr(std::min(size_t(at), bytes.size()), n));
        EXPECT_EQ(ftell(f.get()), at + long(n));
        if (n < want) {
            EXPECT_EQ(getc(f.get()), EOF);
        }
        clearerr(f.get());
    }
    ASSERT_EQ(fseek(f.get(), -5, SEEK_END), 0);
    EXPECT_EQ(ftell(f.get()), long(bytes.size()) - 5);
}

// A byte written in place (as trust bytes are) reaches the file, and the
// same stream reads it back from the window it has already read.
TEST_F(BufferedFileTest, WritesInPlaceAreReadBack) {
    zuk::FileHandle f = open_buffered_file(name, "r+b");
    ASSERT_TRUE(f);
    const long at = long(BUFFERED_FILE_WINDOW) + 100;
    ASSERT_EQ(fseek(f.get(), at - 50, SEEK_SET), 0);
    char head[80];
    ASSERT_EQ(fread(head, 1, sizeof head, f.get()), sizeof head);  // the window holds `at` now
    ASSERT_EQ(fseek(f.get(), at, SEEK_SET), 0);
    ASSERT_EQ(fputc(char(bytes[size_t(at)] ^ 0x5A), f.get()), uint8_t(bytes[size_t(at)] ^ 0x5A));
    ASSERT_EQ(fseek(f.get(), at - 1, SEEK_SET), 0);
    char back[3];
    ASSERT_EQ(fread(back, 1, 3, f.get()), 3u);
    EXPECT_EQ(back[1], char(bytes[size_t(at)] ^ 0x5A));
    EXPECT_EQ(back[0], bytes[size_t(at) - 1]);
    EXPECT_EQ(back[2], bytes[size_t(at) + 1]);
    ASSERT_EQ(f.close(), 0);
    std::string now = read_file(name);
    bytes[size_t(at)] = char(bytes[size_t(at)] ^ 0x5A);
    EXPECT_EQ(now, bytes);
}

TEST_F(BufferedFileTest, AMissingFileGivesAnEmptyHandle) {
    EXPECT_FALSE(open_buffered_file(dir.file("missing.zuk"), "rb"));
    EXPECT_FALSE(open_buffered_file(dir.file("missing.zuk"), "r+b"));
}

}  // namespace
