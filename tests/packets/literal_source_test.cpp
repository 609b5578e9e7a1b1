// The sending side's literal stage and the encryption stages it feeds: the
// packet as a source gives the same bytes however it is read, the three
// ways the encrypted packet's length is found (given ahead, filled in by
// seeking back, held in a spool) give the same bytes, messages and seed,
// and a file that changes while it is read fails instead of giving a
// packet whose length is wrong.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include "common/test_util.h"
#include "crypto/random.h"
#include "format/framing_capture.h"
#include "packets/compress.h"
#include "packets/conventional.h"
#include "packets/literal.h"
#include "packets/pk_encrypt.h"
#include "pk_fixture.h"
#include "send_stages.h"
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
};

// The four bytes at `at`, most significant first.
size_t be32(const std::string& s, size_t at) {
    size_t v = 0;
    for (size_t i = 0; i < 4; i++) v = v << 8 | uint8_t(s[at + i]);
    return v;
}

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

// How the stage's output is given: a file it may seek back in, or a sink
// alone (as standard output and armor are).
enum Output { SEEKABLE_FILE, SINK_ALONE };

class LiteralSourceTest : public ::testing::Test {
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
    // The stage over `in` (length bytes, or -1) into the output.
    Sent run(Stage stage, bool compress, const zuk::byte_source& in, long long length, Output output) {
        same_random(stage);
        MessageCapture cap;
        zuk::memory_sink memory;
        FILE* file = output == SEEKABLE_FILE ? fopen(out.c_str(), "w+b") : nullptr;
        zuk::cipher_output to{file ? zuk::file_sink(file) : zuk::to_memory(memory), file};
        zuk::digest_handoff h;
        Sent s;
        if (stage == CONVENTIONAL) s.status = zuk::idea_encryptfile(in, to, compress, length, h, {});
        if (stage == PUBLIC_KEY) s.status = zuk::encryptfile({ALICE, ""}, in, to, compress, length, h, {});
        if (stage == COMPRESSION) s.status = zuk::squish_file(in, to.sink, {});
        if (file) fclose(file);
        s.messages = cap.text();
        s.output = file ? read_file(out) : std::string(reinterpret_cast<char*>(memory.bytes.data()), memory.used);
        s.seed = read_file(seed_file);
        return s;
    }
    // The stage fed by the literal stage opened on the input; `meanwhile`
    // runs once it is open. The status is close_literal's when that fails.
    Sent from_file(Stage stage, bool compress, char mode, Output output,
                   const std::function<void()>& meanwhile = [] {}) {
        zuk::literal_source r;
        MessageCapture cap;
        if (zuk::make_literal(&r, in, mode, NAME, {}) != 0) return {-1, cap.text(), "", ""};
        meanwhile();
        Sent s = run(stage, compress, zuk::literal_packet(r), zuk::literal_packet_length(r), output);
        if (zuk::close_literal(&r, in) != 0) s.status = -1;
        s.messages += cap.text();
        return s;
    }
    // The stage fed by the packet's bytes from memory, their length untold.
    Sent from_memory(Stage stage, bool compress, const std::string& packet, Output output) {
        zuk::memory_source m{reinterpret_cast<const uint8_t*>(packet.data()), packet.size()};
        return run(stage, compress, zuk::from_memory(m), -1, output);
    }

    KeyringEnv env{{}};
    std::string in = env.file("input"), out = env.file("cipher"), seed_file = env.file("randseed.bin");
};

}  // namespace

TEST_F(LiteralSourceTest, EveryWayOfFindingTheLengthGivesTheSameBytesMessagesAndSeed) {
    const size_t chunk = zuk::DEFLATE_CHUNK;
    const struct {
        const char* what;
        size_t size;
    } sizes[] = {
        {"empty", 0},
        {"one byte", 1},
        {"one-byte length field", 100},
        {"packet of one deflate chunk less a byte", chunk - HEAD - 1},
        {"packet of exactly one deflate chunk", chunk - HEAD},
        {"data of exactly one chunk", chunk},
        {"beyond the spool's memory", zuk::SPOOL_MEMORY + 3 * chunk + 17},
    };
    for (const auto& size : sizes) {
        write_file(in, mixed(size.size));
        for (char mode : {'b', 't'}) {
            int status = 0;
            const std::string packet = literal_packet_of(in, mode, NAME, &status);
            ASSERT_EQ(status, 0);
            for (const StageRun& stage : STAGE_RUNS) {
                SCOPED_TRACE(std::string(size.what) + ", " + stage.what + ", mode " + mode);
                Sent given = from_file(stage.stage, stage.compress, mode, SINK_ALONE);
                Sent seeking = from_memory(stage.stage, stage.compress, packet, SEEKABLE_FILE);
                Sent spooled = from_memory(stage.stage, stage.compress, packet, SINK_ALONE);
                ASSERT_EQ(given.status, 0) << given.messages;
                for (const Sent* s : {&seeking, &spooled}) {
                    EXPECT_EQ(s->status, 0);
                    EXPECT_EQ(s->messages, given.messages);
                    EXPECT_TRUE(s->output == given.output) << s->output.size() << " against " << given.output.size();
                    EXPECT_TRUE(s->seed == given.seed);
                }
            }
        }
    }
}

// The length field of the encrypted packet counts its body: the check
// prefix and the packet inside, whichever way it was found.
TEST_F(LiteralSourceTest, EncryptedPacketLengthCountsItsBody) {
    write_file(in, mixed(70000));
    for (bool compress : {false, true}) {
        for (Output output : {SEEKABLE_FILE, SINK_ALONE}) {
            SCOPED_TRACE(std::to_string(compress) + " " + std::to_string(output));
            Sent s = from_file(CONVENTIONAL, compress, 'b', output);
            ASSERT_EQ(s.status, 0) << s.messages;
            ASSERT_GE(s.output.size(), 5u);
            EXPECT_EQ(uint8_t(s.output[0]), zuk::CTB_CKE_BYTE);
            EXPECT_EQ(be32(s.output, 1), s.output.size() - 5);
        }
    }
}

// Text in every line-end form, across the source's pieces, and through a
// character set conversion: the packet holds the canonical text.
TEST_F(LiteralSourceTest, TextIsGivenInItsCanonicalForm) {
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
        // Local text reads CR LF as LF; canonical text has CR LF for LF.
        std::string canonical;
        for (size_t i = 0; i < text.size(); i++) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
            uint8_t c = zuk::to_external(uint8_t(text[i]));
            if (c == '\n') canonical += '\r';
            canonical += char(c);
        }
        int status = 0;
        std::string packet = literal_packet_of(in, 't', NAME, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(uint8_t(packet[0]), zuk::CTB_LITERAL_TEXT_BYTE);
        EXPECT_EQ(be32(packet, 1), packet.size() - 5);
        EXPECT_TRUE(packet.substr(HEAD) == canonical) << packet.size() - HEAD << " against " << canonical.size();
    }
    zuk::settings().CHARSET = "";
    zuk::setup_charsets();
}

TEST_F(LiteralSourceTest, FileThatChangesSizeWhileReadFails) {
    const struct {
        const char* what;
        size_t size;
        long new_size;  // the size the file takes once the source is open
    } cases[] = {
        {"a byte, then empty", 1, 0},
        {"empty, then a byte", 0, 1},
        {"a byte, then two", 1, 2},
        {"shorter by a byte", 2 * zuk::DEFLATE_CHUNK, 2 * zuk::DEFLATE_CHUNK - 1},
        {"longer by a byte at a chunk's end", zuk::DEFLATE_CHUNK - HEAD, zuk::DEFLATE_CHUNK - HEAD + 1},
        {"longer by a chunk", 3 * zuk::DEFLATE_CHUNK, 4 * zuk::DEFLATE_CHUNK},
    };
    for (const auto& c : cases) {
        for (const StageRun& stage : STAGE_RUNS) {
            for (char mode : {'b', 't'}) {
                SCOPED_TRACE(std::string(c.what) + ", " + stage.what + ", mode " + mode);
                write_file(in, mixed(c.size));
                Sent s = from_file(stage.stage, stage.compress, mode, SINK_ALONE, [&] {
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

// The packet read in pieces of any size is the packet read at once.
TEST_F(LiteralSourceTest, GivesTheSamePacketInPiecesOfAnySize) {
    for (char mode : {'b', 't'}) {
        SCOPED_TRACE(mode);
        write_file(in, mixed(70000));
        int status = 0;
        const std::string whole = literal_packet_of(in, mode, NAME, &status);
        ASSERT_EQ(status, 0);
        for (size_t piece : {size_t(1), size_t(7), size_t(HEAD), size_t(4096), size_t(65537)}) {
            SCOPED_TRACE(piece);
            zuk::literal_source r;
            ASSERT_EQ(zuk::make_literal(&r, in, mode, NAME, {}), 0);
            long last = 0;
            EXPECT_TRUE(drain(zuk::literal_packet(r), piece, &last) == whole);
            EXPECT_EQ(last, 0);
            EXPECT_EQ(zuk::close_literal(&r, in), 0);
        }
    }
}

// A file whose size tells nothing (a pipe here; a kernel file alike) is
// read once into a spool: the packet holds what it gave, under a four-byte
// length field as for any data whose length is found at the end.
TEST_F(LiteralSourceTest, DataOfUntoldSizeIsSpooledFirst) {
    const std::string data = mixed(zuk::SPOOL_MEMORY + 5000);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string pipe_name = "/proc/self/fd/" + std::to_string(fds[0]);
    std::thread writer([&] {
        // A reader that stops early makes the write fail, not the test end.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        for (size_t at = 0; at < data.size();) {
            ssize_t put = write(fds[1], data.data() + at, data.size() - at);
            if (put <= 0) break;
            at += size_t(put);
        }
        close(fds[1]);
    });
    int status = 0;
    std::string packet = literal_packet_of(pipe_name, 'b', NAME, &status);
    close(fds[0]);
    writer.join();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(uint8_t(packet[0]), 0xAE);  // binary, four-byte length field
    EXPECT_EQ(be32(packet, 1), packet.size() - 5);
    EXPECT_TRUE(packet.substr(HEAD) == data) << packet.size();

    MessageCapture cap;
    zuk::literal_source r;
    EXPECT_EQ(zuk::make_literal(&r, env.file("missing"), 'b', NAME, {}), -1);
    EXPECT_EQ(cap.text(), "\n\aCan't open input plaintext file '" + env.file("missing") + "'\n");
}
