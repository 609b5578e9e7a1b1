// Deciphering with the compressed packet inflated on the way must be
// indistinguishable from deciphering into a file and inflating that file:
// the same bytes out, the same messages in the same order, the same
// statuses, and nothing left behind when it fails.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "common/test_util.h"
#include "file_stages.h"
#include "crypto/passphrase.h"
#include "crypto/random.h"
#include "conventional_fixture.h"
#include "format/framing_capture.h"
#include "zlib_oracle.h"
#include "packets/compress.h"
#include "packets/conventional.h"
#include "format/framing.h"
#include "packets/literal_strip.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "send_stages.h"

using namespace zuk;
using namespace zuktest;

namespace {

const char PHRASE[] = "inner words";

void give_phrase() { give_pass_phrase(PHRASE); }

std::string text_lines(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; i++) s += "line " + std::to_string(i * 7919 % 1000) + " of the inner text\n";
    return s;
}

// Raw deflate with a 32 KB window: data repeated 20,000 bytes later makes
// back-references our 8 KB window must refuse.
std::string wide_window_deflate(const std::string& data) { return zlib_raw_deflate(data, 15, 8); }

struct Outcome {
    int status = 0;
    std::string messages;
    bool has_output = false;
    std::string output;
};

class ConventionalInflateTest : public ConventionalFixture {
protected:

    // A compressed packet of the bytes, as the sending side writes it.
    std::string squished(const std::string& data) {
        write_file(dir.file("sq.in"), data);
        EXPECT_EQ(pktest::squish_named(dir.file("sq.in"), dir.file("sq.out")), 0);
        return read_file(dir.file("sq.out"));
    }
    // The CKE packet file of the inner bytes (not compressed again), less
    // `cut` bytes at its end.
    std::string seal(const std::string& inner, size_t cut) {
        write_file(dir.file("inner"), inner);
        give_phrase();
        bool quiet = settings().quiet, verbose = settings().verbose;
        settings().quiet = true;
        settings().verbose = false;
        digest_handoff h;
        EXPECT_EQ(pktest::idea_encrypt_named(dir.file("inner"), dir.file("cke"), false, h), 0);
        settings().quiet = quiet;
        settings().verbose = verbose;
        std::string cke = read_file(dir.file("cke"));
        write_file(dir.file("cke"), cke.substr(0, cke.size() - cut));
        return dir.file("cke");
    }

    // What the receiving loop did before: decipher into a file, then run
    // the inflation stage on it when it starts with a compressed packet.
    // cke seals the inner bytes behind a zero byte, so the deciphering
    // stage passes them on as they are; the zero is dropped here.
    Outcome two_stages(const std::string& cke) {
        Outcome o;
        give_phrase();
        // The same output name as the fused run: verbose mode prints it.
        std::string dec = dir.file("out"), inf = dir.file("inf");
        MessageCapture cap;
        o.status = idea_decryptfile(cke, dec);
        std::string out = dec;
        if (o.status == 1) {
            std::string d = read_file(dec).substr(1);
            write_file(dec, d);
            if (!d.empty() && (uint8_t(d[0]) & 0x80) && packet_type(uint8_t(d[0])) == CTB_COMPRESSED) {
                if (decompress_file(dec, inf) < 0) o.status = DECRYPT_INFLATE_FAILED;
                out = inf;
            }
        }
        o.messages = cap.text();
        o.has_output = o.status == 1 && file_exists(out);
        if (o.has_output) o.output = read_file(out);
        remove(dec.c_str());
        remove(inf.c_str());
        return o;
    }
    Outcome fused(const std::string& cke) {
        Outcome o;
        give_phrase();
        std::string out = dir.file("out");
        MessageCapture cap;
        o.status = idea_decryptfile(cke, out);
        o.messages = cap.text();
        o.has_output = file_exists(out);
        if (o.has_output) o.output = read_file(out);
        remove(out.c_str());
        return o;
    }
};

}  // namespace

TEST_F(ConventionalInflateTest, SameBytesMessagesAndStatusesAsTwoStages) {
    std::string text = text_lines(300000);  // many 64 KB pieces of ciphertext and of output
    std::string noise = random_bytes(200000, 5);
    std::string sq_text = squished(text);
    std::string deflated = sq_text.substr(2);
    std::string repeat = random_bytes(20000, 8);
    struct Case {
        const char* what;
        std::string inner;
        size_t cut;
        int status;
    } cases[] = {
        {"compressed text", sq_text, 0, 1},
        {"compressed random bytes", squished(noise), 0, 1},
        {"one-byte length field, bytes after the stream", bytes({0xA0, 9, 1}) + deflated + "after", 0, 1},
        {"compressed packet of a compressed packet", squished(squished("twice")), 0, 1},
        {"literal packet, not compressed", bytes({0xAC, 9, 'b', 0, 0, 0, 0, 0, 'a', 'b', 'c'}), 0, 1},
        {"no packet at all", "plain words", 0, 1},
        {"nothing inside", "", 0, 1},
        {"corrupt deflate", bytes({0xA3, 0x01, 0x07, 0x00, 0x11}), 0, DECRYPT_INFLATE_FAILED},
        {"deflate cut short", sq_text.substr(0, sq_text.size() / 2), 0, DECRYPT_INFLATE_FAILED},
        {"reference beyond the window", bytes({0xA3, 0x01}) + wide_window_deflate(repeat + repeat), 0,
         DECRYPT_INFLATE_FAILED},
        {"unknown algorithm", bytes({0xA3, 0x02, 0x00}), 0, DECRYPT_INFLATE_FAILED},
        {"CTB alone", bytes({0xA3}), 0, DECRYPT_INFLATE_FAILED},
        // The packet's own truncation wins over whatever the inflater saw.
        {"CKE cut short, good stream inside", sq_text + "trailing bytes", 10, -3},
        {"CKE cut short inside the stream", sq_text, sq_text.size() / 2, -3},
    };
    for (bool verbose : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (verbose ? ", verbose" : ""));
            settings().verbose = verbose;
            Outcome two = two_stages(seal(std::string(1, '\0') + c.inner, c.cut));
            Outcome one = fused(seal(c.inner, c.cut));
            EXPECT_EQ(two.status, c.status) << two.messages;
            EXPECT_EQ(one.status, two.status);
            EXPECT_EQ(one.messages, two.messages);
            EXPECT_EQ(one.has_output, two.has_output);
            EXPECT_TRUE(one.output == two.output);
            if (c.status < 0) {
                EXPECT_FALSE(one.has_output);
            }
        }
    }
}

TEST_F(ConventionalInflateTest, FixtureGivesTheInflatedPacketsAndUsesThePassPhraseOnce) {
    settings().quiet = true;
    uint8_t key[16];
    hash_pass_phrase("secret words", 12, key);
    given_pass_append(key);
    ASSERT_EQ(idea_decryptfile(vector_path("conv.zuk"), dir.file("fused")), 1);
    EXPECT_EQ(given_pass_list(), nullptr);
    std::string inflated = read_file(dir.file("fused"));
    EXPECT_EQ(uint8_t(inflated[0]) & 0xFC, 0xAC);  // the literal packet comes next
    std::string name;
    EXPECT_EQ(strip_literal(dir.file("fused"), dir.file("plain"), &name, nullptr), 0);
}

TEST_F(ConventionalInflateTest, FileDecipherReportsWhatItInflated) {
    // The file cipher alone: a compressed packet split over many pieces is
    // inflated, a short one too, and data that does not begin with one is
    // passed on as it is.
    uint8_t kb[KEY_BLOCK_SIZE];
    for (int i = 0; i < KEY_BLOCK_SIZE; i++) kb[i] = uint8_t(3 * i + 11);
    std::string text = text_lines(150000);
    std::string whole = squished(text);
    struct Case {
        std::string inner, plain;
        bool inflated;
    } cases[] = {{whole, text, true}, {squished("x"), "x", true}, {whole.substr(1), whole.substr(1), false}};
    for (const Case& c : cases) {
        FILE* plain = file_of(c.inner);
        FILE* ct = tmpfile();
        ASSERT_EQ(encipher_body(kb, file_source(plain), file_sink(ct), false), 0);
        long len = ftell(ct);
        rewind(ct);
        FILE* out = tmpfile();
        cke_inflate found;
        ASSERT_EQ(cfb_decipher(kb, ct, file_sink(out), len, found), 0);
        EXPECT_EQ(found.inflated, c.inflated);
        EXPECT_EQ(found.status, INFLATE_DONE);
        long n = ftell(out);
        rewind(out);
        std::string got(size_t(n), '\0');
        ASSERT_EQ(fread(got.data(), 1, got.size(), out), got.size());
        EXPECT_TRUE(got == c.plain);
        fclose(out);
        fclose(plain);
        fclose(ct);
    }
}

namespace {

// A literal packet: CTB of the type with the length code, the length field
// (the packet's true length unless `length` is given), mode, name, a zero
// timestamp, data.
std::string literal_packet(int type, int code, char mode, const std::string& name, const std::string& data,
                           long length = -1) {
    std::string body = std::string(1, mode) + char(name.size()) + name + std::string(4, '\0') + data;
    if (length < 0) length = long(type == CTB_LITERAL_DATA ? body.size() : data.size());
    std::string p(1, char(ctb_byte(type, code)));
    int size = code == 0 ? 1 : code == 1 ? 2 : code == 2 ? 4 : 0;
    for (int i = size - 1; i >= 0; i--) p += char((length >> (8 * i)) & 0xFF);
    return p + body;
}

// The final data of a received message, as the loop ends up with it.
struct Final {
    int status = 0;
    std::string messages;
    std::string data;
    std::string name;
    char mode = 0;
    bool stripped_on_the_way = false;
};

bool starts_literal(const std::string& f) {
    if (f.empty() || !(uint8_t(f[0]) & 0x80)) return false;
    int t = packet_type(uint8_t(f[0]));
    return t == CTB_LITERAL_DATA || t == CTB_LITERAL_DATA_ALT;
}

}  // namespace

class ConventionalLiteralTest : public ConventionalInflateTest {
protected:
    // Runs the literal stage on `packets` when it holds a literal packet,
    // as the loop does; otherwise the packets are the final data.
    void literal_stage(Final& f, const std::string& packets) {
        if (f.status != 1) return;
        if (!starts_literal(read_file(packets))) {
            f.data = read_file(packets);
            return;
        }
        std::string plain = dir.file("plain");
        if (strip_literal(packets, plain, &f.name, &f.mode) < 0) {
            f.status = LITERAL_STRIP_FAILED;
            return;
        }
        f.data = read_file(plain);
        remove(plain.c_str());
    }
    // Decipher, inflate, strip: one working file each. The inflated
    // packets are in "out", the name the fused stage writes under. cke
    // seals the compressed packet behind a zero byte (see two_stages).
    Final staged(const std::string& cke) {
        Final f;
        give_phrase();
        std::string dec = dir.file("dec"), out = dir.file("out");
        MessageCapture cap;
        f.status = idea_decryptfile(cke, dec);
        if (f.status == 1) write_file(dec, read_file(dec).substr(1));
        if (f.status == 1 && decompress_file(dec, out) < 0) f.status = DECRYPT_INFLATE_FAILED;
        literal_stage(f, out);
        f.messages = cap.text();
        remove(dec.c_str());
        remove(out.c_str());
        return f;
    }
    Final fused_literal(const std::string& cke) {
        Final f;
        give_phrase();
        std::string out = dir.file("out");
        MessageCapture cap;
        literal_strip lit;
        f.status = idea_decryptfile(cke, out, &lit);
        if (f.status == 1 && lit.stripped && report_literal_strip(lit, out) < 0) {
            f.status = LITERAL_STRIP_FAILED;
            remove(out.c_str());  // as the reading loop removes a failed stage's output
        }
        f.stripped_on_the_way = f.status == 1 && lit.stripped;
        if (f.status < 0) { EXPECT_FALSE(file_exists(out)); }
        if (f.status == 1 && lit.stripped) {
            f.data = read_file(out);
            f.name = lit.name;
            f.mode = lit.mode;
        } else {
            literal_stage(f, out);
        }
        f.messages = cap.text();
        remove(out.c_str());
        return f;
    }
};

TEST_F(ConventionalLiteralTest, StrippedOnTheWayAsByTheLiteralStage) {
    const int L = CTB_LITERAL_DATA, ALT = CTB_LITERAL_DATA_ALT;
    std::string noise = random_bytes(200000, 31);
    struct Case {
        const char* what;
        std::string inner;  // the packets inside the compressed packet
        bool on_the_way;
        int status;
    } cases[] = {
        {"binary, named, many pieces", literal_packet(L, 2, 'b', "data.bin", noise), true, 1},
        {"binary, no name", literal_packet(L, 1, 'b', "", "short data"), true, 1},
        {"name with a NUL", literal_packet(L, 0, 'b', std::string("ab\0cd", 5), "xyz"), true, 1},
        {"type 10: the length counts the data", literal_packet(ALT, 0, 'b', "n", "alt data"), true, 1},
        {"no length field", literal_packet(L, 3, 'b', "n", noise), true, 1},
        {"bytes after the packet", literal_packet(L, 1, 'b', "n", "kept") + "dropped", true, 1},
        {"empty data", literal_packet(L, 0, 'b', "e", ""), true, 1},
        {"data cut short", literal_packet(L, 2, 'b', "n", "ten bytes.", 1000), true, LITERAL_STRIP_FAILED},
        {"text mode", literal_packet(L, 2, 't', "t.txt", "line one\r\nline two\r\n"), true, 1},
        {"local mode", literal_packet(L, 0, 'l', "n", "LOCLdata"), false, LITERAL_STRIP_FAILED},
        {"unknown mode", literal_packet(L, 0, 'x', "n", "data"), false, LITERAL_STRIP_FAILED},
        {"length shorter than the fields", literal_packet(L, 0, 'b', "name", "", 3), false, LITERAL_STRIP_FAILED},
        {"fields cut short", literal_packet(L, 0, 'b', "name", "").substr(0, 6), false, LITERAL_STRIP_FAILED},
        {"signature first", bytes({0x89, 0, 2, 3, 0}) + literal_packet(L, 0, 'b', "n", "d"), false, 1},
        {"nothing", "", false, 1},
    };
    settings().quiet = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Final two = staged(seal(std::string(1, '\0') + squished(c.inner), 0));
        Final one = fused_literal(seal(squished(c.inner), 0));
        EXPECT_EQ(two.status, c.status) << two.messages;
        EXPECT_EQ(one.status, two.status);
        EXPECT_EQ(one.stripped_on_the_way, c.on_the_way && c.status == 1);
        EXPECT_EQ(one.messages, two.messages);
        EXPECT_TRUE(one.data == two.data);
        if (c.status == 1) {  // a failed stage's name and mode go nowhere
            EXPECT_EQ(one.name, two.name);
            EXPECT_EQ(one.mode, two.mode);
        }
    }

    // Verbose mode takes the same path.
    settings().verbose = true;
    Final v = fused_literal(seal(squished(literal_packet(L, 1, 'b', "n", "v")), 0));
    EXPECT_EQ(v.status, 1);
    EXPECT_TRUE(v.stripped_on_the_way);
    EXPECT_EQ(v.data, "v");
}

TEST_F(ConventionalLiteralTest, LiteralStripperTakesPiecesSplitAnywhere) {
    struct Case {
        char mode;
        const char* data;
        const char* plain;
    } cases[] = {{'b', "the data\r\n itself", "the data\r\n itself"}, {'t', "line\r\nnext\r\n", "line\nnext\n"}};
    for (const Case& c : cases) {
        std::string packet = literal_packet(CTB_LITERAL_DATA, 1, c.mode, "split.bin", c.data) + "after";
        for (size_t cut = 0; cut <= packet.size(); cut++) {
            SCOPED_TRACE(std::string(1, c.mode) + " " + std::to_string(cut));
            memory_sink out;
            literal_strip ls;
            ls.out = to_memory(out);
            const byte_sink stripper = literal_stripper(ls);
            ASSERT_EQ(sink_put(stripper, packet.data(), cut), 0);
            for (size_t i = cut; i < packet.size(); i++) ASSERT_EQ(sink_put(stripper, &packet[i], 1), 0);
            ASSERT_EQ(sink_finish(stripper), 0);
            EXPECT_TRUE(ls.stripped);
            EXPECT_EQ(ls.fault, LiteralFault::NONE);
            EXPECT_EQ(ls.name, "split.bin");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.bytes.data()), out.used), c.plain);
        }
    }
}
