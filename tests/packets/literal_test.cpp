// Literal packets: the layout make_literal gives, canonical text both ways,
// the variants strip_literal reads, and its refusals.
#include <gtest/gtest.h>

#include "common/test_util.h"
#include "file_stages.h"
#include "format/framing_capture.h"
#include "packets/literal.h"
#include "packets/literal_strip.h"
#include "support/copies.h"
#include "support/settings.h"
#include "driver/run_reset.h"
#include "send_stages.h"

using namespace zuk;
using namespace zuktest;

namespace {

// Both helpers work through files in one scratch directory: make writes "in" and returns the
// packet, strip writes "pkt" and reads back "out". The run state is reset on both sides of each
// test, so a test neither inherits changed state nor leaves it behind.
class LiteralTest : public ::testing::Test {
protected:
    void SetUp() override { reset_run_state(); }
    void TearDown() override { reset_run_state(); }
    // make_literal over the given input bytes; the packet it gives.
    std::string make(const std::string& input, char mode, const std::string& name) {
        write_file(dir.file("in"), input);
        int status = 0;
        // A failure is recorded by the check on status but does not stop the test, and the packet
        // is returned even then. Use make only for input that has to succeed.
        std::string packet = pktest::literal_packet_of(dir.file("in"), mode, name, &status);
        EXPECT_EQ(status, 0);
        return packet;
    }
    // strip_literal over the given packet bytes; the status, output in *out.
    int strip(const std::string& packet, std::string* out, std::string* name = nullptr, char* mode = nullptr) {
        write_file(dir.file("pkt"), packet);
        // An output file from an earlier call is not removed here, so its bytes could be read back
        // after a call that writes nothing. With no file at all, *out is empty, just as for empty
        // output; only file_exists tells the two apart.
        int rc = strip_literal(dir.file("pkt"), dir.file("out"), name, mode);
        *out = file_exists(dir.file("out")) ? read_file(dir.file("out")) : std::string();
        return rc;
    }
    ScratchDir dir;
};

}  // namespace

TEST_F(LiteralTest, BinaryPacketUsesTheShortestLengthField) {
    // The fields take 11 bytes: mode, name length, five name bytes and a four-byte timestamp. With
    // 249 data bytes the length is 260, or 0x0104, too much for one byte, so the field has two
    // bytes and the mode lands at offset 3.
    std::string data = random_bytes(249, 1);
    std::string p = make(data, 'b', "abcde");
    EXPECT_EQ(p.substr(0, 3), bytes({0xAD, 0x01, 0x04}));  // 260
    EXPECT_EQ(p.substr(3, 11), std::string("b") + bytes({5}) + "abcde" + bytes({0, 0, 0, 0}));
    EXPECT_TRUE(p.substr(14) == data);

    // 11 + 244 = 255 is the largest length one byte holds. The packet is two bytes longer, for the
    // CTB and the length byte.
    p = make(random_bytes(244, 2), 'b', "abcde");
    EXPECT_EQ(p.substr(0, 2), bytes({0xAC, 0xFF}));  // 255
    EXPECT_EQ(p.size(), 257u);

    // With an empty name the fields take six bytes; 70006 passes 65535, the two-byte limit.
    p = make(random_bytes(70000, 3), 'b', "");
    EXPECT_EQ(p.substr(0, 7), bytes({0xAE, 0x00, 0x01, 0x11, 0x76, 'b', 0}));  // 70006
}

TEST_F(LiteralTest, TextPacketAlwaysHasTheFourByteField) {
    // The body is 1 + 1 + 8 + 4 = 14 bytes, which would fit a one-byte field, yet a text packet
    // takes the four-byte form.
    std::string p = make("", 't', "note.txt");
    EXPECT_EQ(p, bytes({0xAE, 0, 0, 0, 14, 't', 8}) + "note.txt" + bytes({0, 0, 0, 0}));

    // LF and CR LF both come out as CR LF, and the last line, which has no line end, is given
    // none. The length counts the 15 canonical bytes, not the 14 read.
    p = make("one\ntwo\r\nthree", 't', "");
    std::string body = "one\r\ntwo\r\nthree";
    EXPECT_EQ(p, bytes({0xAE, 0, 0, 0, uint8_t(6 + body.size()), 't', 0, 0, 0, 0, 0}) + body);
}

// Blanks at line ends are data in a literal packet (only the signature of
// clear-signed text, which stands alone, leaves them out).
TEST_F(LiteralTest, BlanksAtLineEndsStayInTheLiteralPacket) {
    // Data starts at offset 11 when the name is empty: CTB, four length bytes, six bytes of
    // fields.
    std::string p = make("a b  \nx  ", 't', "");
    EXPECT_EQ(p.substr(11), "a b  \r\nx  ");
    EXPECT_EQ(uint8_t(p[4]), 6 + 10);
    p = make("t\t\n", 't', "");
    EXPECT_EQ(p.substr(11), "t\t\r\n");
}

TEST_F(LiteralTest, NamesAreStoredWithForwardSlashes) {
    std::string p = make("x", 'b', "dir\\sub\\f.txt");
    EXPECT_EQ(p.substr(3, 1 + 13), bytes({13}) + "dir/sub/f.txt");
    std::string out, name;
    ASSERT_EQ(strip(p, &out, &name), 0);
    EXPECT_EQ(name, "dir/sub/f.txt");
}

TEST_F(LiteralTest, RoundTripsBinaryAndText) {
    std::string data = random_bytes(300001, 11);
    std::string out, name;
    char mode = 0;
    ASSERT_EQ(strip(make(data, 'b', "data.bin"), &out, &name, &mode), 0);
    EXPECT_TRUE(out == data);
    EXPECT_EQ(name, "data.bin");
    EXPECT_EQ(mode, 'b');

    std::string text = read_file(vector_path("plain.txt"));
    ASSERT_EQ(strip(make(text, 't', "plain.txt"), &out, &name, &mode), 0);
    EXPECT_EQ(out, text);
    EXPECT_EQ(mode, 't');

    ASSERT_EQ(strip(make("", 'b', ""), &out, &name, &mode), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(name, "");
}

TEST_F(LiteralTest, StripReadsEveryAcceptedVariant) {
    const std::string stamp = bytes({0, 0, 0, 0});
    struct Case {
        const char* what;
        std::string packet;
        std::string out;
        char mode;
        std::string name;
    } cases[] = {
        {"text drops every CR", bytes({0xAC, 12, 't', 0}) + stamp + "a\r\r\nb\r", "a\nb", 't', ""},
        {"type 10 counts the data alone", bytes({0xA8, 5, 'b', 1, 'n'}) + stamp + "12345" + "extra", "12345", 'b', "n"},
        {"type 11 stops at its length", bytes({0xAC, 9, 'b', 0}) + stamp + "abc" + "extra", "abc", 'b', ""},
        {"no length field runs to the end", bytes({0xAF, 'b', 2, 'n', 'm'}) + stamp + "to the end", "to the end", 'b', "nm"},
        {"two-byte length", bytes({0xAD, 0, 9, 'b', 0}) + stamp + "xyz", "xyz", 'b', ""},
    };
    // Type 10 counts only the data, so its 5 covers "12345" and not the seven bytes of fields; the
    // 9 of type 11 is six bytes of fields plus "abc". Both must leave "extra" out of the output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name starts as "junk" so that a packet with an empty name proves strip_literal
        // clears it.
        std::string out, name = "junk";
        char mode = 0;
        MessageCapture cap;
        int rc = strip(c.packet, &out, &name, &mode);
        ASSERT_EQ(rc, 0) << cap.text();
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(LiteralTest, StripRefusesBadInput) {
    const std::string unsupported = "\n\aUnsupported packet format - you need a newer version of ZUK for this file.\n";
    std::string not_literal = "\n\a'" + dir.file("pkt") + "' is not a literal plaintext file.\n";
    struct Case {
        const char* what;
        std::string packet;
        std::string message;
        bool output_made;
    } cases[] = {
        {"empty file", "", not_literal, false},
        {"plain text", "Hello\n", not_literal, false},
        {"CKE packet", bytes({0xA6, 0, 0, 0, 2, 1, 2}), not_literal, false},
        {"bit 6 set", bytes({0xEC, 6, 'b', 0, 0, 0, 0, 0}), not_literal, false},
        {"random bytes", bytes({0x13}) + random_bytes(100, 8), not_literal, false},
        {"mode x", bytes({0xAC, 6, 'x', 0, 0, 0, 0, 0}), unsupported, false},
        {"mode l", bytes({0xAC, 12, 'l', 2, 'n', 'm', 'T', 'E', 'X', 'T', 0, 0, 0, 0}),
         "\n\aUnrecognised local binary type TEXT\n", false},
        {"no mode byte", bytes({0xAC, 6}), unsupported, false},
        {"length field cut short", bytes({0xAE, 0}), unsupported, false},
        {"name cut short", bytes({0xAC, 20, 'b', 10, 'a', 'b'}), unsupported, false},
        {"length shorter than its fields", bytes({0xAC, 3, 'b', 0, 0, 0, 0, 0}), unsupported, false},
        {"timestamp cut short", bytes({0xAC, 6, 'b', 0, 0, 0}), unsupported, false},
        {"data cut short", bytes({0xAC, 106, 'b', 0, 0, 0, 0, 0}) + "only this much",
         "\n\aLiteral data in '" + dir.file("pkt") + "' is truncated.\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a file left by an earlier case could be taken for output of the current
        // one.
        remove(dir.file("out").c_str());
        MessageCapture cap;
        std::string out;
        EXPECT_EQ(strip(c.packet, &out), -1);
        // The whole captured text is compared, so a second message, or one more line end, fails
        // the case too. The last case claims 100 data bytes (106 less six) and holds 14.
        EXPECT_EQ(cap.text(), c.message);
        EXPECT_EQ(file_exists(dir.file("out")), c.output_made);
    }
}

TEST_F(LiteralTest, MissingFile) {
    MessageCapture cap;
    literal_source r;
    EXPECT_EQ(make_literal(&r, dir.file("absent"), 'b', "", {}), -1);
    EXPECT_EQ(cap.text(), "\n\aCan't open input plaintext file '" + dir.file("absent") + "'\n");
}
