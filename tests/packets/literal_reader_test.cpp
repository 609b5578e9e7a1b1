// Encrypting (or compressing) the user's file read as its literal packet
// must be indistinguishable from making the literal packet in a working
// file and encrypting (compressing) that: under the same random numbers the same bytes out, the
// same messages, statuses and seed file; and a file that changes size while
// it is read fails instead of giving a packet whose length is wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/test_util.h"
#include "crypto/random.h"
#include "format/framing_capture.h"
#include "packets/compress.h"
#include "packets/conventional.h"
#include "packets/literal.h"
#include "packets/pk_encrypt.h"
#include "pk_fixture.h"
#include "support/charset.h"

using namespace zuktest;
using namespace pktest;

namespace {

const char NAME[] = "data.bin";
// The CTB, four-byte length field and fields of a packet named NAME.
constexpr size_t HEAD = 1 + 4 + 2 + sizeof NAME - 1 + 4;

// Text with stretches of noise: it compresses, but not to nothing.
std::string mixed(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; i++) {
        s += "line " + std::to_string(i * 7919 % 100000) + " of the letter sent\n";
        if (i % 400 == 0) s += random_bytes(300, unsigned(i));
    }
    s.resize(n);
    return s;
}

struct Sent {
    int status = 0;
    std::string messages, output, seed;
    std::vector<std::string> files;  // in the scratch directory afterwards
};

enum Stage { CONVENTIONAL, PUBLIC_KEY, COMPRESSION };

// Each stage, compressing and not (compression alone only once).
struct StageRun {
    Stage stage;
    bool compress;
    const char* what;
};
const StageRun STAGE_RUNS[] = {
    {CONVENTIONAL, true, "conventional, compressed"}, {CONVENTIONAL, false, "conventional"},
    {PUBLIC_KEY, true, "public key, compressed"},     {PUBLIC_KEY, false, "public key"},
    {COMPRESSION, true, "compression alone"},
};

class LiteralReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        zuk::random_force_os_gather(1);
        zuk::randSetSeedFileName(seed_file);
    }
    void TearDown() override { zuk::random_force_os_gather(-1); }

    // The same random numbers for every run: the pool as at start-up and
    // the same seed file.
    void same_random(Stage stage) {
        zuk::random_reset();
        write_file(seed_file, random_bytes(256, 99));
        if (stage == CONVENTIONAL)
            zuk::given_pass_append(reinterpret_cast<const uint8_t*>(pass_key_of("pass words").data()));
    }
    Sent finish(MessageCapture& cap, int status) {
        Sent s;
        s.status = status;
        s.messages = cap.text();
        if (file_exists(out)) s.output = read_file(out);
        s.seed = read_file(seed_file);
        s.files = env.dir.list();
        remove(out.c_str());
        return s;
    }
    // The literal packet in a working file, then the stage that reads it.
    Sent staged(Stage stage, bool compress, char mode = 'b') {
        same_random(stage);
        MessageCapture cap;
        std::string lit = env.file("literal");
        int status = zuk::make_literal(in, lit, mode, NAME);
        zuk::digest_handoff h;
        if (status == 0 && stage == CONVENTIONAL) status = zuk::idea_encryptfile(lit, out, compress, h);
        if (status == 0 && stage == PUBLIC_KEY) status = zuk::encryptfile({ALICE, ""}, lit, out, compress, h);
        if (status == 0 && stage == COMPRESSION) status = zuk::squish_file(lit, out);
        remove(lit.c_str());
        return finish(cap, status);
    }
    // The file read as its literal packet, straight into the stage;
    // `meanwhile` runs once the reader is open.
    Sent streamed(Stage stage, bool compress, char mode = 'b', const std::function<void()>& meanwhile = [] {}) {
        same_random(stage);
        MessageCapture cap;
        zuk::literal_reader r;
        int status = zuk::open_literal_reader(&r, in, NAME, mode);
        if (status == 0) {
            meanwhile();
            zuk::digest_handoff h;
            if (stage == CONVENTIONAL) status = zuk::idea_encrypt_stream(r.stream, out, compress, h);
            if (stage == PUBLIC_KEY) status = zuk::encrypt_stream({ALICE, ""}, r.stream, out, compress, h);
            if (stage == COMPRESSION) status = zuk::squish_stream(r.stream, out);
            if (zuk::close_literal_reader(&r, in) < 0) status = -1;
        }
        return finish(cap, status);
    }

    KeyringEnv env{{}};
    std::string in = env.file("input"), out = env.file("cipher"), seed_file = env.file("randseed.bin");
};

}  // namespace

TEST_F(LiteralReaderTest, SameBytesMessagesAndSeedAsTheLiteralWorkingFile) {
    const size_t chunk = zuk::DEFLATE_CHUNK;
    const struct {
        const char* what;
        size_t size;
    } sizes[] = {
        {"one byte", 1},
        {"one-byte length field", 100},
        {"packet of one deflate chunk less a byte", chunk - HEAD - 1},
        {"packet of exactly one deflate chunk", chunk - HEAD},
        {"packet of one chunk and a byte", chunk - HEAD + 1},
        {"data of exactly one chunk", chunk},
        {"several chunks", 3 * chunk + 17},
    };
    for (const auto& size : sizes) {
        write_file(in, mixed(size.size));
        for (const StageRun& run : STAGE_RUNS) {
            for (char mode : {'b', 't'}) {
                SCOPED_TRACE(std::string(size.what) + ", " + run.what + ", mode " + mode);
                Sent two = staged(run.stage, run.compress, mode);
                Sent one = streamed(run.stage, run.compress, mode);
                ASSERT_EQ(two.status, 0) << two.messages;
                EXPECT_EQ(one.status, 0);
                EXPECT_EQ(one.messages, two.messages);
                EXPECT_TRUE(one.output == two.output) << one.output.size() << " against " << two.output.size();
                EXPECT_TRUE(one.seed == two.seed);
                EXPECT_EQ(one.files, two.files);
            }
        }
    }
}

// Text in every line-end form, across the reader's pieces, and through a
// character set conversion: the stream gives make_literal's packet.
TEST_F(LiteralReaderTest, TextStreamsAsTheLiteralStageConvertsIt) {
    std::string text;
    const char* ends[] = {"\n", "\r\n", "\r", "\r\r\n", "\n\r"};
    for (int i = 0; text.size() < 200000; i++)
        text += "line " + std::to_string(i) + " caf\xe9 \xfc" + ends[i % 5];
    for (size_t at : {size_t(32 * 1024 - 1), size_t(64 * 1024 - 1), size_t(96 * 1024 - 1)}) {
        text[at] = '\r';  // a CR at a piece's end, an LF or not after it
        text[at + 1] = at % 2 ? '\n' : 'x';
    }
    text += "\r";  // a lone CR at the very end
    write_file(in, text);
    for (const char* charset : {"noconv", "cp850"}) {
        SCOPED_TRACE(charset);
        zuk::settings().CHARSET = charset;
        zuk::setup_charsets();
        ASSERT_EQ(zuk::make_literal(in, env.file("literal"), 't', NAME), 0);
        std::string packet = read_file(env.file("literal"));
        zuk::literal_reader r;
        ASSERT_EQ(zuk::open_literal_reader(&r, in, NAME, 't'), 0);
        std::string got;
        char buf[1000];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, r.stream)) > 0) got.append(buf, n);
        EXPECT_TRUE(got == packet) << got.size() << " against " << packet.size();
        EXPECT_EQ(zuk::close_literal_reader(&r, in), 0);
    }
    zuk::settings().CHARSET = "";
    zuk::setup_charsets();
}

TEST_F(LiteralReaderTest, FileThatChangesSizeWhileReadFails) {
    const struct {
        const char* what;
        size_t size;
        long new_size;  // the size the file takes once the reader is open
    } cases[] = {
        {"a byte, then empty", 1, 0},
        {"a byte, then two", 1, 2},
        {"shorter by a byte", 2 * zuk::DEFLATE_CHUNK, 2 * zuk::DEFLATE_CHUNK - 1},
        {"longer by a byte at a chunk's end", zuk::DEFLATE_CHUNK - HEAD, zuk::DEFLATE_CHUNK - HEAD + 1},
        {"longer by a chunk", 3 * zuk::DEFLATE_CHUNK, 4 * zuk::DEFLATE_CHUNK},
    };
    for (const auto& c : cases) {
        for (const StageRun& run : STAGE_RUNS) {
            for (char mode : {'b', 't'}) {
                SCOPED_TRACE(std::string(c.what) + ", " + run.what + ", mode " + mode);
                write_file(in, mixed(c.size));
                Sent s = streamed(run.stage, run.compress, mode, [&] {
                    if (c.new_size > long(c.size))
                        write_file(in, mixed(size_t(c.new_size)));
                    else
                        ASSERT_EQ(truncate(in.c_str(), c.new_size), 0);
                });
                EXPECT_EQ(s.status, -1);
                EXPECT_NE(s.messages.find("Error: '" + in + "' changed size while it was read."), std::string::npos)
                    << s.messages;
            }
        }
    }
}

TEST_F(LiteralReaderTest, OpeningFailsAsTheLiteralStageOrLeavesItToThatStage) {
    // A missing file: the literal stage's own message.
    std::string missing = env.file("missing");
    MessageCapture staged_cap;
    EXPECT_EQ(zuk::make_literal(missing, env.file("literal"), 'b', NAME), -1);
    std::string staged_msg = staged_cap.text();
    MessageCapture cap;
    zuk::literal_reader r;
    EXPECT_EQ(zuk::open_literal_reader(&r, missing, NAME), -1);
    EXPECT_EQ(cap.text(), staged_msg);
    EXPECT_EQ(r.stream, nullptr);

    // A FIFO has no size to put in the length field: it is left to the
    // literal stage, silently and without waiting for a writer. So is a
    // file whose size reads 0, which may have data all the same.
    std::string fifo = env.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(zuk::open_literal_reader(&r, fifo, NAME), zuk::LITERAL_READER_UNFIT);
    EXPECT_EQ(r.stream, nullptr);
    write_file(in, "");
    EXPECT_EQ(zuk::open_literal_reader(&r, in, NAME), zuk::LITERAL_READER_UNFIT);
    EXPECT_EQ(r.stream, nullptr);
    EXPECT_EQ(cap.text(), staged_msg);
}

TEST_F(LiteralReaderTest, StreamReadsAsThePacketAndRewinds) {
    for (char mode : {'b', 't'}) {
        SCOPED_TRACE(mode);
        std::string data = mixed(70000);
        write_file(in, data);
        ASSERT_EQ(zuk::make_literal(in, env.file("literal"), mode, NAME), 0);
        std::string packet = read_file(env.file("literal"));
        zuk::literal_reader r;
        ASSERT_EQ(zuk::open_literal_reader(&r, in, NAME, mode), 0);
        for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(65536)}) {
            SCOPED_TRACE(piece);
            rewind(r.stream);
            std::string got;
            std::vector<char> buf(piece);
            size_t n;
            while ((n = fread(buf.data(), 1, piece, r.stream)) > 0) got.append(buf.data(), n);
            EXPECT_FALSE(ferror(r.stream));
            EXPECT_TRUE(got == packet) << got.size() << " against " << packet.size();
        }
        EXPECT_EQ(zuk::close_literal_reader(&r, in), 0);
    }
}
