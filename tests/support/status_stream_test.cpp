// The status stream's lines: the tag, the keyword, each kind of field as a
// program reading it expects, one write a line, and nothing at all when the
// stream is off or its descriptor cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "driver/run_reset.h"
#include "support/status_stream.h"

namespace {

// A pipe the stream writes into; what it holds so far.
class StatusStreamTest : public testing::Test {
protected:
    // The read end is made non-blocking because the write end stays open during the test;
    // otherwise written() would wait forever once the pipe is empty.
    void SetUp() override {
        zuk::reset_run_state();
        ASSERT_EQ(pipe(fds_), 0);
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    }
    // The stream is turned off before the pipe closes, so it does not keep a descriptor number
    // that a later open may be given.
    void TearDown() override {
        zuk::reset_run_state();
        close(fds_[0]);
        close(fds_[1]);
    }
    // Drains the pipe, so a second call returns only what was written since the first. The loop
    // ends when read returns -1 on the empty pipe.
    std::string written() {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        return out;
    }
    int fds_[2] = {-1, -1};
};

// The date is the largest unsigned 32-bit value, which must not come out negative. In text, the
// colon, the backslash and control characters become \x and two hex digits, so a newline cannot
// split the line; blanks and angle brackets stay.
TEST_F(StatusStreamTest, EachKindOfFieldIsWrittenAsDocumented) {
    ASSERT_EQ(zuk::open_status_stream(fds_[1]), zuk::STATUS_STREAM_OK);
    const uint8_t keyid[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const uint8_t print[16] = {0x00, 0x0F, 0xF0, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    zuk::status_line("SOME_EVENT", {zuk::status_word("good"), zuk::status_number(-7), zuk::status_date(4294967295U),
                                    zuk::status_key_id(keyid), zuk::status_fingerprint(print, sizeof print),
                                    zuk::status_text("Ann B:\\c\n\x7F\x01 <a@b>")});
    zuk::status_line("BARE");
    EXPECT_EQ(written(),
              "[ZUK] SOME_EVENT good -7 4294967295 0123456789ABCDEF 000FF0FF0102030405060708090A0B0C "
              "Ann B\\x3A\\x5Cc\\x0A\\x7F\\x01 <a@b>\n"
              "[ZUK] BARE\n");
}

// A parent gets only the low eight bits of an exit code, so 256 + 3 is written as 3.
TEST_F(StatusStreamTest, RunEndCarriesTheCodeTheParentSees) {
    ASSERT_EQ(zuk::open_status_stream(fds_[1]), zuk::STATUS_STREAM_OK);
    for (int code : {0, 5, 67, 127, 255, 256 + 3}) zuk::status_run_end(code);
    EXPECT_EQ(written(), "[ZUK] RUN_END 0\n[ZUK] RUN_END 5\n[ZUK] RUN_END 67\n[ZUK] RUN_END 127\n"
                         "[ZUK] RUN_END 255\n[ZUK] RUN_END 3\n");
}

// Tries both ways of being off: before the stream was ever opened, and after it was opened and
// then reset.
TEST_F(StatusStreamTest, OffWritesNothing) {
    zuk::status_line("SOME_EVENT", {zuk::status_word("x")});
    zuk::status_run_end(0);
    ASSERT_EQ(zuk::open_status_stream(fds_[1]), zuk::STATUS_STREAM_OK);
    zuk::reset_status_stream();
    zuk::status_line("SOME_EVENT");
    zuk::status_run_end(0);
    EXPECT_FALSE(zuk::status_stream_on());
    EXPECT_EQ(written(), "");
}

// The pipe's read end and a read-only /dev/null are refused, and a refusal leaves the stream off.
// Read-write is enough to be taken.
TEST_F(StatusStreamTest, OnlyADescriptorOpenForWritingIsTaken) {
    int closed = dup(fds_[1]);
    close(closed);
    int read_only = open("/dev/null", O_RDONLY);
    int read_write = open("/dev/null", O_RDWR);
    EXPECT_EQ(zuk::open_status_stream(closed), zuk::STATUS_STREAM_NOT_WRITABLE);
    EXPECT_EQ(zuk::open_status_stream(-1), zuk::STATUS_STREAM_NOT_WRITABLE);
    EXPECT_EQ(zuk::open_status_stream(fds_[0]), zuk::STATUS_STREAM_NOT_WRITABLE);
    EXPECT_EQ(zuk::open_status_stream(read_only), zuk::STATUS_STREAM_NOT_WRITABLE);
    EXPECT_FALSE(zuk::status_stream_on());
    EXPECT_EQ(zuk::open_status_stream(read_write), zuk::STATUS_STREAM_OK);
    EXPECT_TRUE(zuk::status_stream_on());
    close(read_only);
    close(read_write);
}

}  // namespace
