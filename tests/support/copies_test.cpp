#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/test_util.h"
#include "support/files.h"
#include "support/settings.h"
#include "driver/run_reset.h"

namespace {

using zuktest::read_file;
using zuktest::write_file;

class CopiesTest : public testing::Test {
protected:
    void SetUp() override { zuk::reset_run_state(); }
    void TearDown() override { zuk::reset_run_state(); }

    // Runs one of the stream copies over the input and gives the output.
    std::string through(int (*copy)(FILE*, FILE*, long, zuk::copy_conversion), const std::string& in,
                        long n = zuk::COPY_ALL) {
        write_file(dir.file("in"), in);
        FILE* src = std::fopen(dir.file("in").c_str(), "rb");
        FILE* dst = std::fopen(dir.file("out").c_str(), "wb");
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_EQ(copy(src, dst, n, zuk::COPY_AS_IS), 0);
        std::fclose(src);
        // The output must be closed before it is read back, or its last bytes could still sit in
        // the stdio buffer.
        std::fclose(dst);
        return read_file(dir.file("out"));
    }
    zuktest::ScratchDir dir;
};

// What the canonical copy of a local text file must give: CR LF reads as LF
// (a lone CR stays), then the canonical form of that LF text.
std::string canonical_model(const std::string& in, bool clearsig) {
    std::string text;
    for (size_t i = 0; i < in.size(); i++) {
        // In "a\r\nb" the CR is skipped and the LF is taken on the next pass. A CR that is the
        // last byte has no follower and is kept.
        if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
        // Clear-signing ends a line at a lone CR, as the armor writer does.
        text += clearsig && in[i] == '\r' ? '\n' : in[i];
    }
    // For a clear-signed "a \rb\r" the text is now "a \nb\n", and the canonical form is
    // "a\r\nb\r\n": the blank before the line end goes and LF becomes CR LF.
    return zuktest::canonical_text(text, clearsig);
}

struct CanonCase {
    std::string in;
    bool clearsig;
    std::string out;
};

class CanonicalCopyTable : public CopiesTest, public testing::WithParamInterface<CanonCase> {};

TEST_P(CanonicalCopyTable, CopiesLocalTextToCanonicalForm) {
    const CanonCase& c = GetParam();
    write_file(dir.file("text"), c.in);
    // The copy takes no argument for this mode, so the switch has to be set before the call.
    zuk::set_clearsig_active(c.clearsig);
    ASSERT_EQ(zuk::canonical_copy(dir.file("text"), dir.file("canon")), 0);
    EXPECT_EQ(read_file(dir.file("canon")), c.out);
}

// Clear-signing strips blanks at the end of a line, even of a last line without a line end: "a \tb
// " gives "a \tb", with the inner blanks kept. A line of blanks alone becomes an empty line.
// Without clear-signing the blanks stay. An empty file copies to an empty file and counts as
// success.
INSTANTIATE_TEST_SUITE_P(
    Cases, CanonicalCopyTable,
    testing::Values(CanonCase{"a\nb\n", false, "a\r\nb\r\n"},
                    CanonCase{"a\r\nb", false, "a\r\nb"},  // no CR CR LF from a DOS file
                    CanonCase{"a\rb\r", false, "a\rb\r"},  // a lone CR stays
                    CanonCase{"a \rb\r", true, "a\r\nb\r\n"},  // ... but ends a clear-signed line
                    CanonCase{"a  \nb", false, "a  \r\nb"},
                    CanonCase{"a  \nb", true, "a\r\nb"},
                    CanonCase{"a \tb  ", true, "a \tb"},
                    CanonCase{"   \n", true, "\r\n"},
                    CanonCase{"a \r\n", true, "a\r\n"}, CanonCase{"", false, ""}));

TEST_F(CopiesTest, CanonicalCopyAcrossBlockBoundaries) {
    // Line ends and runs of spaces that straddle the copy blocks.
    const size_t B = zuk::COPY_BLOCK;
    // The space is listed twice, so that blanks before a line end, the case clear-signing has to
    // strip, come up often.
    const char alphabet[] = {'a', ' ', ' ', '\n', '\r', 'b'};
    for (unsigned seed = 1; seed <= 6; seed++) {
        // A fixed seed gives the same input on each run, so a failure can be repeated from the
        // seed in its message.
        std::mt19937 rng(seed);
        std::string in;
        // The extra length differs by seed, so the input does not end at the same place in its
        // last block each time.
        size_t len = 3 * B + seed * 37;
        while (in.size() < len) {
            char c = alphabet[rng() % sizeof alphabet];
            in += c;
            // A run can be up to 2 * B - 1 spaces, longer than a whole block, so the copy cannot
            // decide about the blanks from one block alone.
            if (rng() % 997 == 0) in += std::string(rng() % (2 * B), ' ');  // long blank runs
        }
        in[B - 1] = '\r';
        in[B] = '\n';
        // A CR as the last byte of each raw read of the local-text reader
        // (B - 1 bytes at a time), followed by an LF or not.
        for (size_t k = 1; k <= 3; k++) {
            in[k * (B - 1) - 1] = '\r';
            // For k = 2 a "b" follows, so the CR at that edge is a lone one. For k = 1 and 3 it is
            // the first half of a CR LF.
            in[k * (B - 1)] = k == 2 ? 'b' : '\n';
        }
        for (bool clearsig : {false, true}) {
            write_file(dir.file("text"), in);
            zuk::set_clearsig_active(clearsig);
            ASSERT_EQ(zuk::canonical_copy(dir.file("text"), dir.file("canon")), 0);
            EXPECT_EQ(read_file(dir.file("canon")), canonical_model(in, clearsig))
                << "seed " << seed << " clearsig " << clearsig;
        }
    }
}

TEST_F(CopiesTest, CrLfAtEveryOffsetAroundTheReadBoundariesStaysOneLineEnd) {
    // The local-text reader takes the file in pieces of stdio's buffer (8 KB
    // less a byte) and the copy in blocks of 64 KB: a CR LF split between
    // two pieces must still read as one LF, whose canonical form is one
    // CR LF, never CR CR LF.
    for (size_t boundary : {size_t(8192), size_t(16384), size_t(65536), size_t(131072)}) {
        for (size_t at = boundary - 3; at <= boundary + 3; at++) {
            std::string in(boundary + 4096, 'x');
            in[at] = '\r';
            in[at + 1] = '\n';
            write_file(dir.file("text"), in);
            ASSERT_EQ(zuk::canonical_copy(dir.file("text"), dir.file("canon")), 0);
            std::string canon = read_file(dir.file("canon"));
            EXPECT_EQ(canon.find("\r\r\n"), std::string::npos) << "CR LF at " << at;
            EXPECT_EQ(canon, in) << "CR LF at " << at;
        }
    }
}

TEST_F(CopiesTest, FromCanonicalDropsEveryCarriageReturn) {
    // Lone CRs go as well as those before an LF, so this is not an exact reverse of the copy to
    // canonical form.
    EXPECT_EQ(through(zuk::copy_from_canonical, "a\r\r\nb\r"), "a\nb");
    std::string big;
    for (int i = 0; i < 30000; i++) big += "line\r\n";
    std::string want;
    for (int i = 0; i < 30000; i++) want += "line\n";
    EXPECT_EQ(through(zuk::copy_from_canonical, big), want);
}

TEST_F(CopiesTest, ByteCountsAndOffsets) {
    const size_t B = zuk::COPY_BLOCK;
    // Two whole blocks and a shorter third one, so that a partly filled last block is covered.
    std::string data(2 * B + 1808, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats. It therefore
    // contains CR, LF and zero bytes, which a plain copy must not touch, and a shift by a few
    // bytes would show.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
    EXPECT_EQ(through(zuk::copy_bytes, data), data);
    EXPECT_EQ(through(zuk::copy_bytes, data, 5000), data.substr(0, 5000));
    // Exactly one block, and then one byte more, test the count at the edge where a second read
    // becomes necessary.
    EXPECT_EQ(through(zuk::copy_bytes, data, static_cast<long>(B)), data.substr(0, B));
    EXPECT_EQ(through(zuk::copy_bytes, data, static_cast<long>(B) + 1), data.substr(0, B + 1));
    EXPECT_EQ(through(zuk::copy_bytes, data, -1), data);  // negative: to the end
    // The count is in input bytes: three are read, "ab" and the LF, and four are written.
    EXPECT_EQ(through(zuk::copy_to_canonical, "ab\ncd", 3), "ab\r\n");

    write_file(dir.file("in"), data);
    FILE* src = std::fopen(dir.file("in").c_str(), "rb");
    FILE* dst = std::fopen(dir.file("out").c_str(), "wb");
    // Only 50 bytes are left from here, so the request for 100 copies 50 and still returns 0.
    long near_end = static_cast<long>(data.size()) - 50;
    EXPECT_EQ(zuk::copy_bytes_at(src, dst, 100, near_end), 0);
    std::fclose(src);
    std::fclose(dst);
    EXPECT_EQ(read_file(dir.file("out")), data.substr(static_cast<size_t>(near_end)));  // stops at the end
}

TEST_F(CopiesTest, LocalTextReadKeepsRawPositions) {
    write_file(dir.file("t"), "ab\r\ncd\r\n");
    FILE* f = zuk::open_local_text(dir.file("t"));
    ASSERT_NE(f, nullptr);
    // The length counts the raw bytes of the file, both CRs included, although reading gives only
    // six characters. It cannot serve as the exact size of the text.
    EXPECT_EQ(zuk::remaining_length(f), 8);
    // Zeroed, because fread adds no terminator and the string comparison below needs one.
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 6u);
    EXPECT_STREQ(buf, "ab\ncd\n");
    std::fclose(f);
    EXPECT_EQ(zuk::open_local_text(dir.file("none")), nullptr);
}

TEST_F(CopiesTest, WriteErrorsAreReported) {
    // Writes to /dev/full fail with "no space left", which gives a full disk on demand.
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    testing::internal::CaptureStderr();
    // This only fills the stdio buffer. The error comes up when the buffer is flushed, so
    // check_write_error has to report more than failures already seen.
    std::fputs("data", full);
    EXPECT_EQ(zuk::check_write_error(full), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nDisk full.\n");
    std::fclose(full);

    write_file(dir.file("in"), std::string(9000, 'x'));
    EXPECT_EQ(zuk::copy_named_file(dir.file("in"), "/dev/full"), -1);
    EXPECT_EQ(zuk::copy_named_file(dir.file("missing"), dir.file("out")), -1);
}

TEST_F(CopiesTest, MoveFileRenamesOrCopiesAndWipes) {
    write_file(dir.file("a"), "payload");
    ASSERT_EQ(zuk::move_file(dir.file("a"), dir.file("b")), 0);
    EXPECT_FALSE(zuktest::file_exists(dir.file("a")));
    EXPECT_EQ(read_file(dir.file("b")), "payload");
    // The source is gone after the first move, so a second move has to fail.
    EXPECT_EQ(zuk::move_file(dir.file("a"), dir.file("c")), -1);

    // Across file systems the source is copied, wiped and removed.
    struct stat here {}, shm {};
    // Different device numbers mean different file systems, where a plain rename cannot work.
    // Without such a pair the rest is skipped, after the checks above have run.
    if (stat(dir.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    // The process id keeps test runs at the same time from using the same name.
    std::string other = "/dev/shm/zuk-move-test-" + std::to_string(getpid());
    ASSERT_EQ(zuk::move_file(dir.file("b"), other), 0);
    EXPECT_EQ(read_file(other), "payload");
    EXPECT_FALSE(zuktest::file_exists(dir.file("b")));
    // This file lies outside the scratch directory, so the test removes it itself.
    std::remove(other.c_str());
}

// Standard input and output are the process's own, so each direction runs
// in a child that reports through its exit code.
TEST_F(CopiesTest, StandardInputAndOutput) {
    std::string data(5000, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13 + 1);
    write_file(dir.file("in"), data);
    // Exit code 2 means the redirection failed and 1 that the helper did, so a broken set-up can
    // be told from a broken copy.
    EXPECT_EXIT(
        {
            if (!std::freopen(dir.file("in").c_str(), "rb", stdin)) _exit(2);
            _exit(zuk::stdin_to_file(dir.file("copy")) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(dir.file("copy")), data);
    // _exit does not flush stdio, so the child flushes standard output itself. Otherwise the end
    // of the copy could be lost.
    EXPECT_EXIT(
        {
            if (!std::freopen(dir.file("out").c_str(), "wb", stdout)) _exit(2);
            int r = zuk::file_to_stdout(dir.file("in"));
            std::fflush(stdout);
            _exit(r == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(dir.file("out")), data);
    // Here the child exits with 0 when the helper returned -1, so success means that the write
    // error was noticed.
    EXPECT_EXIT(
        {
            if (!std::freopen("/dev/full", "wb", stdout)) _exit(2);
            _exit(zuk::file_to_stdout(dir.file("in")) == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Write error on stdout");
    EXPECT_EQ(zuk::file_to_stdout(dir.file("missing")), -1);
}

TEST_F(CopiesTest, LooksLikeText) {
    // Tab, CR, LF, form feed, escape and Ctrl-Z pass as text, and so do bytes from 0x80 up. Other
    // control bytes, such as 05 and 1C, do not, and an empty file is not text. The last two cases
    // fix the range examined: a zero byte at index 511 counts and one at index 512 does not.
    // Strings with a zero byte inside are given their length, as the literal would otherwise end
    // there.
    struct {
        std::string bytes;
        bool text;
    } cases[] = {
        {"", false},
        {"Hello\tworld\r\n\f\x1b[0m\x1a", true},
        {"caf\xc3\xa9 \xff", true},
        {std::string("PK\x03\x04" "abcdefgh", 12), false},
        {"\x1f\x8b rest", false},
        {std::string("abc\0def", 7), false},
        {"abc\x05", false},
        {"abc\x1c", false},
        {std::string(512, 'a') + std::string(1, '\0'), true},  // a 0 after the first 512 bytes
        {std::string(511, 'a') + std::string(1, '\0'), false},
    };
    for (const auto& c : cases) {
        write_file(dir.file("f"), c.bytes);
        EXPECT_EQ(zuk::looks_like_text(dir.file("f")), c.text) << testing::PrintToString(c.bytes.substr(0, 20));
    }
    EXPECT_FALSE(zuk::looks_like_text(dir.file("missing")));
}

// The wipe's words as the generator is defined: a CRC-shift seed from the
// complemented length, then w[k] = w[k+24] + w[k+55] (mod 2048) for k from
// 2047 down, 2048 words a block, each least significant byte first.
std::string wipe_model(uint32_t len) {
    // Only words 0 to 54 get a seed; the rest start at zero and are filled by the first pass.
    std::vector<uint32_t> w(2048, 0);
    uint32_t s = ~len;
    // s is carried from one word to the next and not started anew, so the seeds must be made in
    // this order, from 54 down.
    for (int i = 54; i >= 0; i--) {
        for (int b = 0; b < 32; b++) s = (s << 1) ^ ((s & 0x80000000u) ? 0x04C11DB7u : 0);
        w[i] = s;
    }
    std::string out;
    while (out.size() < len) {
        // The words are replaced in place, so the downward order matters. For k = 2047 the sum
        // takes the seeds w[23] and w[54]; for k = 1992 it takes w[2016] and w[2047], which this
        // same pass has already replaced. The next block continues from the words left here.
        for (int k = 2047; k >= 0; k--) w[k] = w[(k + 24) % 2048] + w[(k + 55) % 2048];
        // The words are made from the top down but written from w[0] up.
        for (uint32_t v : w)
            for (int b = 0; b < 4; b++) out += static_cast<char>(v >> (8 * b));
    }
    // Whole blocks of 8192 bytes are made and the surplus is cut off. A length of 70001 takes nine
    // blocks, 73728 bytes, and ends inside a word.
    return out.substr(0, len);
}

TEST_F(CopiesTest, OverwriteWritesTheDefinedSequence) {
    // One byte, exactly one block, and eight blocks with 4465 bytes more.
    for (uint32_t len : {1u, 8192u, 70001u}) {
        write_file(dir.file("w"), std::string(len, 'S'));
        ASSERT_EQ(zuk::overwrite_file(dir.file("w")), 0);
        EXPECT_EQ(read_file(dir.file("w")), wipe_model(len)) << len;
    }
}

TEST_F(CopiesTest, OverwriteKeepsTheLengthAndDestroysTheContent) {
    for (size_t len : {size_t{0}, size_t{1}, size_t{8192}, size_t{20000}}) {
        std::string secret(len, 'S');
        write_file(dir.file("w1"), secret);
        write_file(dir.file("w2"), std::string(len, 'T'));
        ASSERT_EQ(zuk::overwrite_file(dir.file("w1")), 0);
        ASSERT_EQ(zuk::overwrite_file(dir.file("w2")), 0);
        std::string a = read_file(dir.file("w1"));
        EXPECT_EQ(a.size(), len);
        // Below four bytes the pattern cannot occur, and a single "S" could turn up in the new
        // bytes by chance.
        if (len >= 4) {
            EXPECT_EQ(a.find("SSSS"), std::string::npos);
        }
        // The words depend only on the length.
        EXPECT_EQ(a, read_file(dir.file("w2")));
        if (len > 8192) {
            // The sequence goes on after the first block.
            EXPECT_NE(a.substr(8192, 64), a.substr(0, 64));
        }
    }
    EXPECT_EQ(zuk::overwrite_file(dir.file("missing")), -1);
    // A symbolic link is not followed.
    write_file(dir.file("target"), "keep");
    // The overwrite has to fail on the link and leave the file behind it unchanged.
    ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
    EXPECT_EQ(zuk::overwrite_file(dir.file("link")), -1);
    EXPECT_EQ(read_file(dir.file("target")), "keep");
}

TEST_F(CopiesTest, CreateForWritingEmptiesOnlyWhatHasContent) {
    struct Case {
        const char* what;
        bool exists;
        std::string before;
    } cases[] = {{"new file", false, ""}, {"empty file", true, ""}, {"file with content", true, "old bytes, more of them"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the file. The result is ignored because there may be nothing to
        // remove.
        std::remove(dir.file("w").c_str());
        if (c.exists) write_file(dir.file("w"), c.before);
        FILE* f = zuk::create_for_writing(dir.file("w"));
        ASSERT_NE(f, nullptr);
        // Shorter than the old content, so leftover bytes would show after it.
        std::fputs("new", f);
        EXPECT_EQ(std::fclose(f), 0);
        EXPECT_EQ(read_file(dir.file("w")), "new");
    }
    EXPECT_EQ(zuk::create_for_writing(dir.file("no/such/dir/w")), nullptr);
    EXPECT_EQ(zuk::create_for_writing(dir.path()), nullptr);  // a directory
}

}  // namespace
