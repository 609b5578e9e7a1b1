#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "common/test_util.h"
#include "support/buffered_file.h"

namespace {

using zuk::BUFFERED_FILE_WINDOW;
using zuk::BufferedFileHandle;
using zuk::open_buffered_reader;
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

    // What the file holds from at, at most n bytes.
    std::string expected(long at, size_t n) const {
        return at < long(bytes.size()) ? bytes.substr(size_t(at), n) : std::string();
    }
};

// Seeks anywhere (across windows, backwards, past the end), then a view, a
// read or a byte: each gives the file's bytes, fewer only at its end, and
// the position follows what was read (a view does not move it).
TEST_F(BufferedFileTest, ViewsReadsAndBytesGiveTheFilesBytes) {
    BufferedFileHandle f = open_buffered_reader(name, false);
    ASSERT_TRUE(f);
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        long at = long(rng() % (bytes.size() + 10));
        int how = int(rng() % 3);
        size_t want = how == 1 && rng() % 3 == 0 ? rng() % (2 * BUFFERED_FILE_WINDOW) : rng() % 2000;
        SCOPED_TRACE(testing::Message() << "at " << at << " size " << want << " how " << how);
        ASSERT_TRUE(zuk::buffered_seek(*f, at));
        ASSERT_EQ(zuk::buffered_tell(*f), at);
        std::string want_bytes = expected(at, want);
        if (how == 0) {
            size_t avail = 99;
            const uint8_t* p = zuk::buffered_view(*f, want, &avail);
            ASSERT_EQ(avail, want_bytes.size());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), avail), want_bytes);
            EXPECT_EQ(zuk::buffered_tell(*f), at);
        } else if (how == 1) {
            std::string got(want, '\0');
            size_t n = zuk::buffered_read(*f, got.data(), want);
            ASSERT_EQ(n, want_bytes.size());
            EXPECT_EQ(got.substr(0, n), want_bytes);
            EXPECT_EQ(zuk::buffered_tell(*f), at + long(n));
            if (n < want) {
                EXPECT_EQ(zuk::buffered_getc(*f), EOF);
            }
        } else {
            int c = zuk::buffered_getc(*f);
            if (want_bytes.empty()) {
                EXPECT_EQ(c, EOF);
            } else {
                EXPECT_EQ(c, uint8_t(want_bytes[0]));
                EXPECT_EQ(zuk::buffered_tell(*f), at + 1);
            }
        }
    }
    // More than a window at once gives a window's worth, whatever is asked.
    for (size_t huge : {2 * BUFFERED_FILE_WINDOW, size_t(-1)}) {
        ASSERT_TRUE(zuk::buffered_seek(*f, 10));
        size_t avail = 0;
        const uint8_t* p = zuk::buffered_view(*f, huge, &avail);
        ASSERT_EQ(avail, BUFFERED_FILE_WINDOW);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), avail), expected(10, avail));
    }
    EXPECT_FALSE(zuk::buffered_seek(*f, -1));
    EXPECT_EQ(zuk::buffered_size(*f), long(bytes.size()));
}

// Bytes written in place (as trust bytes are) reach the file, and the same
// reader reads them back from the window it has already read.
TEST_F(BufferedFileTest, WritesInPlaceAreReadBack) {
    BufferedFileHandle f = open_buffered_reader(name, true);
    ASSERT_TRUE(f);
    const long at = long(BUFFERED_FILE_WINDOW) + 100;
    ASSERT_TRUE(zuk::buffered_seek(*f, at - 50));
    char head[80];
    ASSERT_EQ(zuk::buffered_read(*f, head, sizeof head), sizeof head);  // the window holds `at` now
    ASSERT_TRUE(zuk::buffered_seek(*f, at));
    const char changed[2] = {char(bytes[size_t(at)] ^ 0x5A), char(bytes[size_t(at) + 1] ^ 0x33)};
    ASSERT_TRUE(zuk::buffered_write(*f, changed, 2));
    EXPECT_EQ(zuk::buffered_tell(*f), at + 2);
    ASSERT_TRUE(zuk::buffered_seek(*f, at - 1));
    char back[4];
    ASSERT_EQ(zuk::buffered_read(*f, back, 4), 4u);
    EXPECT_EQ(std::string(back, 4), bytes.substr(size_t(at) - 1, 1) + std::string(changed, 2) + bytes[size_t(at) + 2]);
    f.reset();
    bytes[size_t(at)] = changed[0];
    bytes[size_t(at) + 1] = changed[1];
    EXPECT_EQ(read_file(name), bytes);
}

// A copy takes n bytes from the position, or all that is left.
TEST_F(BufferedFileTest, CopiesFromThePosition) {
    BufferedFileHandle f = open_buffered_reader(name, false);
    ASSERT_TRUE(f);
    struct Case {
        long from, n;
    } cases[] = {{0, 10}, {5, long(BUFFERED_FILE_WINDOW) * 2 + 3}, {long(BUFFERED_FILE_WINDOW) - 1, -1}, {0, -1},
                 {long(bytes.size()) - 2, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.n);
        std::string out_name = dir.file("copy");
        FILE* out = fopen(out_name.c_str(), "wb");
        ASSERT_TRUE(out);
        ASSERT_TRUE(zuk::buffered_seek(*f, c.from));
        EXPECT_EQ(zuk::buffered_copy(*f, out, c.n), 0);
        fclose(out);
        EXPECT_EQ(read_file(out_name), expected(c.from, c.n < 0 ? std::string::npos : size_t(c.n)));
    }
}

// A file cut short while it is read: what the window holds was read
// before the cut; past it the reader finds the file's new end, and a view
// across that end gives only the bytes the file still has.
TEST_F(BufferedFileTest, AFileCutWhileItIsReadEndsWhereItNowEnds) {
    BufferedFileHandle f = open_buffered_reader(name, false);
    ASSERT_TRUE(f);
    ASSERT_EQ(zuk::buffered_getc(*f), uint8_t(bytes[0]));  // the first window is read
    const long cut = long(BUFFERED_FILE_WINDOW) + 300;
    ASSERT_EQ(truncate(name.c_str(), cut), 0);
    ASSERT_TRUE(zuk::buffered_seek(*f, long(BUFFERED_FILE_WINDOW) - 10));
    std::string got(400, '\0');
    ASSERT_EQ(zuk::buffered_read(*f, got.data(), got.size()), 310u);
    EXPECT_EQ(got.substr(0, 310), bytes.substr(BUFFERED_FILE_WINDOW - 10, 310));
    EXPECT_EQ(zuk::buffered_getc(*f), EOF);
    ASSERT_TRUE(zuk::buffered_seek(*f, cut - 5));
    size_t avail = 0;
    zuk::buffered_view(*f, 100, &avail);
    EXPECT_EQ(avail, 5u);
}

TEST_F(BufferedFileTest, AMissingFileGivesNoReader) {
    EXPECT_FALSE(open_buffered_reader(dir.file("missing.zuk"), false));
    EXPECT_FALSE(open_buffered_reader(dir.file("missing.zuk"), true));
}

}  // namespace
