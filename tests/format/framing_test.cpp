// Packet headers, the type test, version checks, dates and length-prefixed text.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>

#include "format/framing_capture.h"
#include "format/framing.h"
#include "support/settings.h"
#include "common/test_util.h"

using namespace zuk;
using namespace zuktest;

namespace {

// Five bytes hold the longest header, one CTB byte and a four-byte length. The string is cut to
// the returned count, so comparing it checks the size as well as the bytes.
std::string header_bytes(int type, uint32_t length, bool force_four) {
    uint8_t buf[5];
    int n = put_packet_header(buf, type, length, force_four);
    return std::string(reinterpret_cast<char*>(buf), size_t(n));
}

}  // namespace

// The CTB has bit 7 set, the type above its two low bits, and the length code in those bits: 0 for
// one byte, 1 for two, 2 for four. Type 2 with length 0x123 needs two bytes, so it gives 0x80 | 2
// << 2 | 1 = 0x89, then 01 23.
TEST(FramingHeaderTest, ChoosesShortestLengthFieldUnlessForced) {
    struct Case {
        int type;
        uint32_t length;
        bool force;
        std::string expected;
    } cases[] = {
        {CTB_LITERAL_DATA, 0, false, bytes({0xAC, 0x00})},
        {CTB_LITERAL_DATA, 255, false, bytes({0xAC, 0xFF})},
        {CTB_LITERAL_DATA, 256, false, bytes({0xAD, 0x01, 0x00})},
        {CTB_LITERAL_DATA, 65535, false, bytes({0xAD, 0xFF, 0xFF})},
        {CTB_LITERAL_DATA, 65536, false, bytes({0xAE, 0x00, 0x01, 0x00, 0x00})},
        {CTB_CKE, 5, true, bytes({0xA6, 0x00, 0x00, 0x00, 0x05})},
        {CTB_CKE, 0xFFFFFFFFu, false, bytes({0xA6, 0xFF, 0xFF, 0xFF, 0xFF})},
        {CTB_SESSION_KEY, 140, false, bytes({0x84, 140})},
        {CTB_SIGNATURE, 0x123, false, bytes({0x89, 0x01, 0x23})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string h = header_bytes(c.type, c.length, c.force);
        EXPECT_EQ(h, c.expected);
        // What is written reads back as the same type and length.
        FILE* f = file_of(h);
        int ctb = getc(f);
        EXPECT_EQ(packet_type(uint8_t(ctb)), c.type);
        // The 0xFFFFFFFF row needs a long wider than 32 bits; in a 32-bit one it would become -1,
        // the result for a header with no length field.
        EXPECT_EQ(read_packet_length(uint8_t(ctb), f), long(c.length));
        EXPECT_EQ(getc(f), EOF);
        fclose(f);
        // And from the buffer, with a body after the field left alone.
        std::string packet = h + "\xFF\xFF";
        const uint8_t* p = reinterpret_cast<const uint8_t*>(packet.data());
        // The size leaves out the CTB, as p + 1 does. Reading past the field would take in the
        // 0xFF bytes and change the length.
        EXPECT_EQ(parse_packet_length(p[0], p + 1, packet.size() - 1), long(c.length));
    }
}

// A field is cut only while fewer bytes are available than its code asks for, and surplus bytes
// are ignored: 0xAD is cut at 0 and 1, and gives 0x1234 at 2, 3 and 4.
TEST(FramingHeaderTest, LengthFromABufferCutAtEverySize) {
    const uint8_t field[4] = {0x12, 0x34, 0x56, 0x78};
    struct Case {
        uint8_t ctb;
        long whole;  // the length when the field is all there
    } cases[] = {{0xAC, 0x12}, {0xAD, 0x1234}, {0xAE, 0x12345678}};
    for (const Case& c : cases) {
        size_t size = size_t(packet_length_size(c.ctb));
        for (size_t avail = 0; avail <= 4; avail++) {
            SCOPED_TRACE(testing::Message() << std::hex << int(c.ctb) << " avail " << avail);
            long want = avail < size ? PACKET_LENGTH_CUT : c.whole;
            EXPECT_EQ(parse_packet_length(c.ctb, field, avail), want);
        }
    }
    // Code 3 has no field to be cut, so the answer is the same with four bytes or with a null
    // pointer and none.
    EXPECT_EQ(parse_packet_length(0xA3, field, 4), PACKET_LENGTH_NONE);
    EXPECT_EQ(parse_packet_length(0xA3, nullptr, 0), PACKET_LENGTH_NONE);
}

// A length unknown at first is written as 0 and filled in after the body. Both writes must force
// the four-byte form: unforced, length 5 would take two bytes and leave three stale ones before
// the body.
TEST(FramingHeaderTest, RewrittenHeaderOccupiesTheFiveBytesWrittenFirst) {
    FILE* f = tmpfile();
    ASSERT_EQ(write_packet_header(f, CTB_CKE, 0, true), 5);
    fputs("body!", f);
    rewind(f);
    ASSERT_EQ(write_packet_header(f, CTB_CKE, 5, true), 5);
    rewind(f);
    char buf[16] = {};
    ASSERT_EQ(fread(buf, 1, sizeof buf, f), 10u);
    EXPECT_EQ(std::string(buf, 10), bytes({0xA6, 0, 0, 0, 5}) + "body!");
    fclose(f);
}

// The two failures stay distinct: -1 means the header has no length field, -2 that the file ended
// inside one.
TEST(FramingHeaderTest, MissingAndTruncatedLengthFields) {
    // Code 3: no length field, nothing consumed.
    FILE* f = file_of("xy");
    EXPECT_EQ(read_packet_length(0xA3, f), -1);
    EXPECT_EQ(getc(f), 'x');
    fclose(f);
    // A four-byte field with only three bytes left.
    f = file_of(bytes({0, 0, 1}));
    EXPECT_EQ(read_packet_length(0xA6, f), -2);
    fclose(f);
    f = file_of("");
    EXPECT_EQ(read_packet_length(0xAC, f), -2);
    fclose(f);
}

// With bit 7 set, the rows accept types 1, 2, 5, 6, 8, 9, 10 and 11, and type 1 under three
// different length codes.
TEST(FramingHeaderTest, KnownPacketStarts) {
    struct Case {
        int byte;
        bool known;
    } cases[] = {
        {0x84, true},  {0x85, true},  {0x86, true},  {0x89, true},  {0x95, true},  {0x99, true},
        {0xA3, true},  {0xA6, true},  {0xA8, true},  {0xAE, true},  {0xAF, true},
        {0xC4, false},  // bit 6 set: type 17
        {0x04, false},  // bit 7 clear
        {0x80, false}, {0x8C, false}, {0x90, false}, {0x9C, false}, {0xA0, true},
        {0xB0, false},  // trust
        {0xB4, false},  // user ID
        {0xB8, false},  // comment
        {0xBC, false}, {0xFF, false}, {'-', false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_ctb_known(uint8_t(c.byte)), c.known) << std::hex << c.byte;
    // Bit 6 counts as part of the type: (0xC4 & 0x7F) >> 2 = 17.
    EXPECT_EQ(packet_type(0xC4), 17);
}

// The captured text accumulates, so the empty check has to precede the first rejected version, and
// the exact message has to be compared before another call can add to it.
TEST(FramingFieldTest, VersionAndFieldChecks) {
    MessageCapture cap;
    EXPECT_EQ(check_version(2), 0);
    EXPECT_EQ(check_version(3), 0);
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(check_version(4), 1);
    EXPECT_EQ(cap.text(), "\n\aUnsupported packet format - you need a newer version of ZUK for this file.\n");
    EXPECT_EQ(check_version(1), 1);
    EXPECT_EQ(check_field_value(1, 1), 0);
    EXPECT_EQ(check_field_value(2, 1), 1);
}

// Times round to the nearest minute, so 29 seconds stay at 00:00 and 30 give 00:01. Time 0 prints
// a blank date of the same width. After the extra leap day in 2100 dates run one day behind the
// calendar, which is why the largest value gives 2106/02/06.
TEST(FramingDateTest, PrintedForms) {
    const uint32_t y1972 = 63072000;  // 1972-01-01 00:00:00 UTC
    struct Case {
        uint32_t t;
        const char* date;
        const char* date_time;
    } cases[] = {
        {0, "          ", "           00:00 GMT"},
        {y1972, "1972/01/01", "1972/01/01 00:00 GMT"},
        {y1972 + 59 * 86400, "1972/02/29", "1972/02/29 00:00 GMT"},
        {y1972 + 60 * 86400, "1972/03/01", "1972/03/01 00:00 GMT"},
        {y1972 + 86400 - 20, "1972/01/01", "1972/01/01 24:00 GMT"},  // rounded, date not advanced
        {y1972 + 29, "1972/01/01", "1972/01/01 00:00 GMT"},
        {y1972 + 30, "1972/01/01", "1972/01/01 00:01 GMT"},
        {951782400, "2000/02/29", "2000/02/29 00:00 GMT"},
        {4107456000u, "2100/02/28", "2100/02/28 00:00 GMT"},
        // No century rule: the day real calendars call 2100-03-01 is 2100/02/29 here.
        {4107542400u, "2100/02/29", "2100/02/29 00:00 GMT"},
        {0xFFFFFFFFu, "2106/02/06", "2106/02/06 06:28 GMT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_STREQ(date_string(c.t), c.date);
        EXPECT_STREQ(date_time_string(c.t), c.date_time);
    }
}

// The range stops before the end of February 2100, where date_string and gmtime_r part ways.
// gmtime_r works in UTC, so the machine's time zone has no effect.
TEST(FramingDateTest, AgreesWithTheCalendarFrom1972To2100) {
    const uint32_t seed = 20261222;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> dist(63072000u, 4107455999u);  // through 2100-02-28
    for (int i = 0; i < 20000; i++) {
        uint32_t t = dist(rng);
        time_t tt = t;
        struct tm tm;
        gmtime_r(&tt, &tm);
        char expected[48];
        snprintf(expected, sizeof expected, "%4d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        ASSERT_STREQ(date_string(t), expected) << "seed " << seed << " t " << t;
    }
}

TEST(FramingDateTest, KeyCreationTimeOfTheFixture) {
    // alice.zuk starts with the key packet: CTB 0x99, two length bytes, version, timestamp.
    std::string key = read_file(vector_path("alice.zuk"));
    // The timestamp fills offsets 4 to 7, so eight bytes must be there before anything is indexed.
    ASSERT_GE(key.size(), 8u);
    ASSERT_EQ(uint8_t(key[0]), 0x99);
    EXPECT_EQ(check_version(uint8_t(key[3])), 0);
    uint32_t t = get_packet_be32(reinterpret_cast<const uint8_t*>(key.data()) + 4);
    EXPECT_STREQ(date_time_string(t), "2024/03/01 09:00 GMT");
}

// The settings are global, so they are reset on both sides. The checks are EXPECTs, which lets the
// last reset run even after a failure.
TEST(FramingDateTest, CurrentTimestampAddsTimeZoneFix) {
    reset_settings();
    settings().TZFIX = 3600;
    uint32_t stored = 0;
    uint32_t now = uint32_t(time(nullptr));
    uint32_t t = current_timestamp(&stored);
    EXPECT_EQ(t, stored);
    EXPECT_GE(t, now + 3600);
    // Two seconds of slack allow for the clock ticking between the two readings.
    EXPECT_LE(t, now + 3602);
    reset_settings();
}

// Both conversions work in place, so the buffer needs room for the text and one more byte. 255 is
// the longest length a single prefix byte can hold.
TEST(FramingTextTest, LengthPrefixedConversions) {
    char buf[300];
    strcpy(buf, "");
    to_length_prefixed(buf);
    EXPECT_EQ(buf[0], 0);
    strcpy(buf, "Alice");
    to_length_prefixed(buf);
    EXPECT_EQ(std::string(buf, 6), bytes({5}) + "Alice");
    to_terminated(buf);
    EXPECT_STREQ(buf, "Alice");
    std::string longest(255, 'x');
    strcpy(buf, longest.c_str());
    to_length_prefixed(buf);
    // Where char is signed, the prefix would read as -1 without the cast.
    EXPECT_EQ(uint8_t(buf[0]), 255);
    to_terminated(buf);
    EXPECT_EQ(std::string(buf), longest);
}

TEST(FramingTextTest, ReadFileHeadZeroFillsAndReportsMissingFiles) {
    ScratchDir dir;
    write_file(dir.file("short"), "GIF");
    uint8_t head[8];
    // The 0xEE filling shows that the zeros after "GIF" come from the call.
    memset(head, 0xEE, sizeof head);
    EXPECT_EQ(read_file_head(dir.file("short"), head, 8), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 8), std::string("GIF") + std::string(5, '\0'));
    EXPECT_EQ(read_file_head(dir.file("absent"), head, 8), -1);
    // This byte held 'G' from the first read, so zero here means the buffer is cleared even when
    // the file is missing.
    EXPECT_EQ(head[0], 0);
}
