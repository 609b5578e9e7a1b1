// Compressed packets: the deflate/inflate round trip, the 8192-byte window
// on reading, the packet header variants, bad input and the archive test.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "common/test_util.h"
#include "file_stages.h"
#include "format/framing_capture.h"
#include "zlib_oracle.h"
#include "packets/compress.h"
#include "support/settings.h"
#include "driver/run_reset.h"

using namespace zuk;
using namespace zuktest;

namespace {

// Writes bits least significant first, as deflate packs them.
struct BitWriter {
    std::string out;
    uint32_t acc = 0;
    int nbits = 0;
    void put(uint32_t value, int n) {
        for (int i = 0; i < n; i++) {
            acc |= ((value >> i) & 1u) << nbits;
            if (++nbits == 8) flush_byte();
        }
    }
    // Huffman codes go most significant bit first.
    void put_code(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; i--) put((code >> i) & 1u, 1);
    }
    void flush_byte() {
        out.push_back(char(acc));
        acc = 0;
        nbits = 0;
    }
    void align() {
        if (nbits) flush_byte();
    }
};

// A raw deflate stream: a stored block of `history` bytes, then a fixed
// Huffman block with one match of length 3 at `distance` and the end code.
std::string stream_with_match(const std::string& history, unsigned distance) {
    static const unsigned base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                      33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    BitWriter w;
    w.put(0, 1);  // not final
    w.put(0, 2);  // stored
    w.align();
    uint16_t len = uint16_t(history.size());
    w.out.push_back(char(len & 0xFF));
    w.out.push_back(char(len >> 8));
    w.out.push_back(char(~len & 0xFF));
    w.out.push_back(char((~len >> 8) & 0xFF));
    w.out += history;
    w.put(1, 1);          // final
    w.put(1, 2);          // fixed Huffman
    w.put_code(1, 7);     // symbol 257: length 3
    int code = 29;
    while (base[code] > distance) code--;
    int extra = code < 4 ? 0 : code / 2 - 1;
    w.put_code(uint32_t(code), 5);
    w.put(distance - base[code], extra);
    w.put_code(0, 7);     // end of block
    w.align();
    return w.out;
}

// Raw deflate with zlib at a chosen window (a larger one than ours makes
// back-references we must refuse).
std::string zlib_deflate(const std::string& data, int window_bits) { return zlib_raw_deflate(data, window_bits, 9); }

std::string contents(FILE* f) {
    fflush(f);
    rewind(f);
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// Inflates a raw stream with our inflater: the status and the output.
int inflate_string(const std::string& stream, std::string* out) {
    FILE* in = file_of(stream);
    FILE* o = tmpfile();
    int rc = inflate_stream(in, o);
    *out = contents(o);
    fclose(in);
    fclose(o);
    return rc;
}

std::string text_sample(size_t n) {
    std::string s;
    for (int line = 0; s.size() < n; line++) s += "Line " + std::to_string(line % 97) + " of the sample text, more or less.\n";
    s.resize(n);
    return s;
}

class CompressTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        settings().quiet = true;
    }
    void TearDown() override { reset_run_state(); }
    ScratchDir dir;
};

}  // namespace

TEST_F(CompressTest, RoundTripsAcrossWindowAndBufferBoundaries) {
    const size_t sizes[] = {0, 1, 8191, 8192, 8193, 65536, 65537, 300000};
    for (size_t n : sizes) {
        for (int kind = 0; kind < 2; kind++) {
            SCOPED_TRACE(std::to_string(n) + (kind ? " random" : " text"));
            std::string data = kind ? random_bytes(n, uint32_t(n + 7)) : text_sample(n);
            FILE* in = file_of(data);
            FILE* out = tmpfile();
            ASSERT_EQ(squish_file(file_source(in), file_sink(out), {}), DEFLATE_DONE);
            std::string packet = contents(out);
            fclose(in);
            fclose(out);
            ASSERT_GE(packet.size(), 3u);
            EXPECT_EQ(packet.substr(0, 2), bytes({0xA3, 0x01}));
            if (kind == 0 && n >= 8192) {
                EXPECT_LT(packet.size(), n / 4);
            }
            std::string back;
            ASSERT_EQ(inflate_string(packet.substr(2), &back), 0);
            EXPECT_TRUE(back == data);
        }
    }
}

TEST_F(CompressTest, DeflatesFromTheCurrentPositionOnward) {
    FILE* in = file_of("skipped|kept");
    fseek(in, 8, SEEK_SET);
    FILE* out = tmpfile();
    ASSERT_EQ(squish_file(file_source(in), file_sink(out), {}), DEFLATE_DONE);
    std::string back;
    ASSERT_EQ(inflate_string(contents(out).substr(2), &back), 0);
    EXPECT_EQ(back, "kept");
    fclose(in);
    fclose(out);
}

namespace {

// Collects what deflate_to hands its sink; refuses the call numbered
// refuse_at (counting from 0, the packet header being call 0).
struct StringSink {
    std::string bytes;
    int calls = 0;
    int refuse_at = -1;
};

int string_sink(void* ctx, uint8_t* p, size_t n) {
    StringSink* s = static_cast<StringSink*>(ctx);
    if (s->calls++ == s->refuse_at) return -1;
    s->bytes.append(reinterpret_cast<const char*>(p), n);
    return 0;
}

// The compressed packet of data, made with the given number of threads.
std::string deflate_with(const std::string& data, unsigned threads) {
    FILE* in = file_of(data);
    StringSink sink;
    EXPECT_EQ(deflate_to(file_source(in), string_sink, &sink, threads), 0);
    fclose(in);
    return sink.bytes;
}

}  // namespace

TEST_F(CompressTest, ChunkedStreamReadsBackWithTheSameBytesOnAnyThreadCount) {
    const size_t C = DEFLATE_CHUNK;
    const size_t sizes[] = {0, 1, C - 1, C, C + 1, C + ZIP_WINDOW, 2 * C, 2 * C + 1, 5 * C + 4321};
    for (size_t n : sizes) {
        for (int kind = 0; kind < 2; kind++) {
            SCOPED_TRACE(std::to_string(n) + (kind ? " random" : " text"));
            std::string data = kind ? random_bytes(n, uint32_t(n + 11)) : text_sample(n);
            std::string one = deflate_with(data, 1);
            ASSERT_EQ(one.substr(0, 2), bytes({0xA3, 0x01}));
            // Up to one chunk the stream is the plain deflate of the input.
            if (n <= C) {
                EXPECT_TRUE(one.substr(2) == zlib_raw_deflate(data, ZIP_WINDOW_BITS, 8, ZIP_LEVEL));
            }
            for (unsigned threads : {2u, 3u, 8u}) EXPECT_TRUE(deflate_with(data, threads) == one) << threads;
            // The exact-window inflater rejects any reference beyond 8192 bytes.
            std::string back;
            ASSERT_EQ(inflate_string(one.substr(2), &back), 0);
            EXPECT_TRUE(back == data);
        }
    }
}

TEST_F(CompressTest, EachChunkIsPrimedWithThePreviousChunksTail) {
    // A 4 KB random block repeated throughout: with the dictionary every
    // chunk after the first refers straight back into the one before, and
    // the stream is hardly longer than one made in a single piece; on its
    // own, each chunk would spell the block out again (4 KB more each).
    std::string block = random_bytes(4096, 77);
    std::string data;
    while (data.size() < 4 * DEFLATE_CHUNK + 100) data += block;
    std::string packet = deflate_with(data, 4);
    size_t whole = zlib_raw_deflate(data, ZIP_WINDOW_BITS, 8, ZIP_LEVEL).size();
    EXPECT_LT(packet.size(), whole + 1024);
    std::string back;
    ASSERT_EQ(inflate_string(packet.substr(2), &back), 0);
    EXPECT_TRUE(back == data);
}

TEST_F(CompressTest, RefusedSinkAndUnreadableInputStopTheDeflate) {
    std::string data = text_sample(6 * DEFLATE_CHUNK);
    for (int refuse_at : {0, 1, 3, 6}) {
        SCOPED_TRACE(refuse_at);
        FILE* in = file_of(data);
        StringSink sink;
        sink.refuse_at = refuse_at;
        EXPECT_EQ(deflate_to(file_source(in), string_sink, &sink, 4), DEFLATE_SINK_REFUSED);
        EXPECT_EQ(sink.calls, refuse_at + 1);  // nothing handed out after the refusal
        fclose(in);
    }
    FILE* unreadable = fopen(dir.file("w").c_str(), "w");
    ASSERT_NE(unreadable, nullptr);
    StringSink sink;
    EXPECT_EQ(deflate_to(file_source(unreadable), string_sink, &sink, 4), -1);
    fclose(unreadable);
}

TEST_F(CompressTest, BackReferencesBeyondTheWindowAreRejected) {
    std::string history = random_bytes(30000, 99);
    struct Case {
        unsigned distance;
        bool accepted;
    } cases[] = {{1, true}, {8191, true}, {8192, true}, {8193, false}, {12289, false}, {30000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        std::string out;
        int rc = inflate_string(stream_with_match(history, c.distance), &out);
        if (c.accepted) {
            ASSERT_EQ(rc, 0);
            std::string expected = history;
            for (int i = 0; i < 3; i++) expected.push_back(expected[expected.size() - c.distance]);
            EXPECT_TRUE(out == expected);
        } else {
            EXPECT_EQ(rc, -1);
        }
    }
    // A real encoder with a 32 KB window, given data that repeats 30,000
    // bytes later, refers that far back: refused as well.
    std::string repeated = history + history;
    std::string wide = zlib_deflate(repeated, 15);
    ASSERT_LT(wide.size(), 40000u);  // the repeat was found
    std::string out;
    EXPECT_EQ(inflate_string(wide, &out), -1);
    // The same data from an 8 KB-window encoder is fine.
    EXPECT_EQ(inflate_string(zlib_deflate(repeated, 13), &out), 0);
    EXPECT_TRUE(out == repeated);
}

TEST_F(CompressTest, DecompressFileAcceptsEveryHeaderVariant) {
    std::string data = text_sample(20000);
    std::string stream = zlib_deflate(data, 13);
    struct Case {
        std::string head;
    } cases[] = {
        {bytes({0xA3, 0x01})},
        {bytes({0xA0, 0x05, 0x01})},                    // one-byte length, value ignored
        {bytes({0xA1, 0x00, 0x05, 0x01})},              // two-byte length
        {bytes({0xA2, 0x00, 0x00, 0x00, 0x05, 0x01})},  // four-byte length
        {bytes({0x20, 0x05, 0x01})},                    // bit 7 not examined
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(uint8_t(c.head[0]));
        write_file(dir.file("in"), c.head + stream + "trailing bytes are ignored");
        EXPECT_EQ(decompress_file(dir.file("in"), dir.file("out")), 1);
        EXPECT_TRUE(read_file(dir.file("out")) == data);
    }
}

TEST_F(CompressTest, DecompressFileBadInput) {
    const std::string decomp_error = "\n\aDecompression error.  Probable corrupted input.\n";
    std::string good = zlib_deflate(text_sample(5000), 13);
    struct Case {
        const char* what;
        std::string file;
        std::string message;
        std::string stderr_text;
    } cases[] = {
        {"empty", "", "\a\nBad or missing CTB_COMPRESSED byte.\n", ""},
        {"CKE packet", bytes({0xA6, 0, 0, 0, 1, 0}), "\a\nBad or missing CTB_COMPRESSED byte.\n", ""},
        {"literal packet", bytes({0xAC, 6, 'b', 0, 0, 0, 0, 0}), "\a\nBad or missing CTB_COMPRESSED byte.\n", ""},
        {"algorithm 2", bytes({0xA3, 0x02}) + good,
         "\a\nUnrecognized compression algorithm.\nThis may require a newer version of ZUK.\n", ""},
        {"no algorithm byte", bytes({0xA3}),
         "\a\nUnrecognized compression algorithm.\nThis may require a newer version of ZUK.\n", ""},
        {"ends after algorithm", bytes({0xA3, 0x01}), decomp_error,
         "\nERROR: unexpected end of compressed data input.\n"},
        {"stream cut short", bytes({0xA3, 0x01}) + good.substr(0, good.size() / 2), decomp_error,
         "\nERROR: unexpected end of compressed data input.\n"},
        {"block type 3", bytes({0xA3, 0x01, 0x07, 0x00}), decomp_error, ""},
        {"stored length mismatch", bytes({0xA3, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00}), decomp_error, ""},
        {"random bytes", bytes({0xA3, 0x01}) + random_bytes(4000, 5), decomp_error, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("in"), c.file);
        MessageCapture cap;
        testing::internal::CaptureStderr();
        EXPECT_EQ(decompress_file(dir.file("in"), dir.file("out")), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(cap.text(), c.message);
        EXPECT_EQ(err, c.stderr_text);
    }
}

TEST_F(CompressTest, SquishFileWritesOneCompressedPacket) {
    std::string data = text_sample(100000);
    write_file(dir.file("lit"), data);
    FILE* in = fopen(dir.file("lit").c_str(), "rb");
    FILE* out = fopen(dir.file("z").c_str(), "wb");
    ASSERT_TRUE(in && out);
    ASSERT_EQ(squish_file(file_source(in), file_sink(out), {}), DEFLATE_DONE);
    fclose(in);
    fclose(out);
    std::string packet = read_file(dir.file("z"));
    EXPECT_EQ(packet.substr(0, 2), bytes({0xA3, 0x01}));
    ASSERT_EQ(decompress_file(dir.file("z"), dir.file("back")), 1);
    EXPECT_TRUE(read_file(dir.file("back")) == data);
}

namespace {

int refuse(void*, const uint8_t*, size_t) { return BYTES_WRITE_FAILED; }
int drop(void*, const uint8_t*, size_t) { return BYTES_OK; }
long unreadable(void*, uint8_t*, size_t) { return BYTES_READ_FAILED; }

}  // namespace

// A sink that refuses the compressed data, and a source that fails, stop
// the stage with a status and no word: their owners know what they ran
// into (a full disk, say) and say it, not a compression error.
TEST_F(CompressTest, SquishFileTellsWhichSideStoppedIt) {
    write_file(dir.file("lit"), random_bytes(300000, 3));
    FILE* in = fopen(dir.file("lit").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    MessageCapture cap;
    EXPECT_EQ(squish_file(file_source(in), byte_sink{refuse, nullptr, nullptr}, {}), DEFLATE_SINK_REFUSED);
    EXPECT_EQ(squish_file(byte_source{unreadable, nullptr}, byte_sink{drop, nullptr, nullptr}, {}),
              DEFLATE_READ_FAILED);
    EXPECT_EQ(cap.text(), "");
    fclose(in);
}

TEST_F(CompressTest, ArchivesAreNotCompressedAgain) {
    struct Case {
        std::string head;
        bool compressible;
    } cases[] = {
        {"GIF89a and more", false},
        {bytes({'P', 'K', 3, 4, 0, 0, 0, 0}), false},
        {bytes({0x1F, 0x8B, 8, 0}), false},
        {bytes({0xEA, 0x60, 0, 0}), false},
        {bytes({0x60, 0xEA, 0, 0}), true},
        {"xx-lh5-....", false},
        {"Plain text is worth compressing.\n", true},
        {"", true},
    };
    for (const Case& c : cases) {
        write_file(dir.file("f"), c.head);
        EXPECT_EQ(is_compressible(dir.file("f")), c.compressible) << c.head;
    }
}
