// The real binary on conventionally encrypted input: the two typed tries,
// and damaged packets inside a good CKE packet, which must leave neither a
// plaintext nor a working file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/test_util.h"
#include "file_stages.h"
#include "crypto/passphrase.h"
#include "format/framing_capture.h"
#include "packets/compress.h"
#include "packets/conventional.h"
#include "send_stages.h"

using namespace zuk;
using namespace zuktest;

namespace {

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

// A CKE packet around the given inner bytes, keyed with the pass phrase.
std::string cke_around(const std::string& inner, const char* phrase) {
    uint8_t kb[KEY_BLOCK_SIZE] = {};
    hash_pass_phrase(phrase, strlen(phrase), kb);
    for (int i = 16; i < 24; i++) kb[i] = uint8_t(i * 31);
    FILE* in = file_of(inner);
    FILE* out = tmpfile();
    EXPECT_EQ(encipher_body(kb, file_source(in), file_sink(out), false), 0);
    long n = ftell(out);
    rewind(out);
    std::string body(size_t(n), '\0');
    EXPECT_EQ(fread(body.data(), 1, body.size(), out), body.size());
    fclose(in);
    fclose(out);
    uint32_t len = uint32_t(body.size());
    return bytes({0xA6, int(len >> 24), int((len >> 16) & 0xFF), int((len >> 8) & 0xFF), int(len & 0xFF)}) + body;
}

}  // namespace

TEST(ConventionalCliTest, TwoTypedTriesThenGiveUp) {
    ScratchDir dir;
    write_file(dir.file("conv.zuk"), read_file(vector_path("conv.zuk")));
    RunOptions opts;
    opts.cwd = dir.path();
    PtyResult r = run_zuk_pty({"conv.zuk"},
                              {{"Enter pass phrase: ", "wrong one\n"}, {"Enter pass phrase: ", "wrong two\n"},
                               {"Bad pass phrase.", ""}},
                              opts);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 32) << r.screen;
    EXPECT_EQ(count(r.screen, "Error:  Bad pass phrase."), 2u) << r.screen;
    std::vector<std::string> files = dir.list();
    files.erase(std::remove(files.begin(), files.end(), "randseed.bin"), files.end());
    EXPECT_EQ(files, std::vector<std::string>{"conv.zuk"});
}

TEST(ConventionalCliTest, SecondTypedTryMaySucceed) {
    ScratchDir dir;
    write_file(dir.file("conv.zuk"), read_file(vector_path("conv.zuk")));
    RunOptions opts;
    opts.cwd = dir.path();
    PtyResult r = run_zuk_pty({"conv.zuk", "-o", "out.bin"},
                              {{"Enter pass phrase: ", "wrong\n"}, {"Enter pass phrase: ", "secret words\n"}}, opts);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_EQ(count(r.screen, "Error:  Bad pass phrase."), 1u);
    ASSERT_TRUE(file_exists(dir.file("out.bin"))) << r.screen;
    EXPECT_TRUE(read_file(dir.file("out.bin")) == read_file(vector_path("data.bin")));
}

TEST(ConventionalCliTest, DamagedInnerPacketsLeaveNothingBehind) {
    // 30,000 random bytes stored, then a match 30,000 bytes back: beyond the
    // 8 KB window (what an encoder with a 32 KB window would write).
    std::string far_ref = bytes({0x00, 0x30, 0x75, 0xCF, 0x8A}) + random_bytes(30000, 17);
    far_ref += bytes({0x03, 0xDE, 0x97, 0x0A, 0x00});  // final fixed block: length 3, distance 30000, end
    std::string full = read_file(vector_path("conv.zuk"));
    struct Case {
        const char* what;
        std::string file;
        int exit_code;
        const char* message;
    } cases[] = {
        {"CKE data cut short", full.substr(0, full.size() / 2), 32, nullptr},
        {"corrupt deflate", cke_around(bytes({0xA3, 0x01, 0x07, 0x00, 0x11}), "pw"), 33, "Decompression error"},
        {"reference beyond the window", cke_around(bytes({0xA3, 0x01}) + far_ref, "pw"), 33, "Decompression error"},
        {"unknown algorithm", cke_around(bytes({0xA3, 0x02, 0x00}), "pw"), 33, "Unrecognized compression algorithm"},
        {"literal data cut short", cke_around(bytes({0xAC, 100, 'b', 0, 0, 0, 0, 0, 'x'}), "pw"), -1, "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir.file("bad.zuk"), c.file);
        RunOptions opts;
        opts.cwd = dir.path();
        const char* phrase = c.exit_code == 32 ? "secret words" : "pw";
        RunResult r = run_zuk({"bad.zuk", "-o", "out.bin", "-z", phrase, "+batchmode"}, opts);
        if (c.exit_code > 0) {
            EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        } else {
            EXPECT_NE(r.exit_code, 0) << r.out << r.err;
        }
        if (c.message) {
            EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        }
        std::vector<std::string> files = dir.list();
        files.erase(std::remove(files.begin(), files.end(), "randseed.bin"), files.end());
        EXPECT_EQ(files, std::vector<std::string>{"bad.zuk"});
    }
}

TEST(ConventionalCliTest, FixturesAndOwnOutputDecryptToTheSameBytes) {
    struct Case {
        std::vector<std::string> inputs;  // copied into the scratch directory; the first is read
        const char* plaintext;
    } cases[] = {
        {{"conv.zuk"}, "data.bin"},
        {{"conv-nocomp.zuk"}, "plain.txt"},
        {{"conv.asc"}, "plain.txt"},
        {{"multipart.as1", "multipart.as2"}, "data.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs[0]);
        ScratchDir dir;
        for (const std::string& f : c.inputs) write_file(dir.file(f), read_file(vector_path(f)));
        RunOptions opts;
        opts.cwd = dir.path();
        RunResult r = run_zuk({c.inputs[0], "-o", "out", "-z", "secret words"}, opts);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_TRUE(read_file(dir.file("out")) == read_file(vector_path(c.plaintext)));
    }

    // What zuk writes, with and without compression, binary and text, comes back.
    std::string binary = random_bytes(100000, 12);
    std::string text = read_file(vector_path("plain.txt"));
    struct Own {
        std::vector<std::string> flags;
        const std::string* data;
    } own[] = {
        {{"-c"}, &binary},
        {{"-c", "+compress=off"}, &binary},
        {{"-ct"}, &text},
        {{"-ca"}, &text},
    };
    for (const Own& o : own) {
        SCOPED_TRACE(o.flags.back());
        ScratchDir dir;
        write_file(dir.file("in"), *o.data);
        RunOptions opts;
        opts.cwd = dir.path();
        std::vector<std::string> args = o.flags;
        args.insert(args.end(), {"in", "-o", "sent", "-z", "own words", "+batchmode"});
        RunResult r = run_zuk(args, opts);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        std::string sent = read_file(dir.file(file_exists(dir.file("sent")) ? "sent" : "sent.asc"));
        if (o.flags[0] != "-ca") {
            EXPECT_EQ(uint8_t(sent[0]), 0xA6);
            EXPECT_FALSE(sent.find(o.data->substr(0, 40)) != std::string::npos);  // not in the clear
        }
        r = run_zuk({file_exists(dir.file("sent")) ? "sent" : "sent.asc", "-o", "back", "-z", "own words"}, opts);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_TRUE(read_file(dir.file("back")) == *o.data);
    }
}

TEST(ConventionalCliTest, SignedDataInsideIsCheckedOrKeptWithItsSignature) {
    // A CKE packet around the fixture's compressed packet (Alice's signature,
    // then the literal data.bin): deciphering and inflating come first, then
    // the signature is checked, or with -d left in front of the data.
    const std::string inner = read_file(vector_path("signed-md5.zuk"));
    ASSERT_EQ(uint8_t(inner[0]), 0xA3);
    ScratchDir dir;
    write_file(dir.file("signed.zuk"), cke_around(inner, "pw"));
    write_file(dir.file("pubring.zuk"), read_file(vector_path("pubring.zuk")));
    RunOptions opts;
    opts.cwd = dir.path();

    RunResult r = run_zuk({"signed.zuk", "-o", "out.bin", "-z", "pw", "+batchmode"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("Good signature from user \"Alice Example <alice@example.org>\""), std::string::npos)
        << r.err;
    EXPECT_TRUE(read_file(dir.file("out.bin")) == read_file(vector_path("data.bin")));

    // Without BATCHMODE: a signature left unchecked would end that with 1.
    r = run_zuk({"-d", "signed.zuk", "-o", "kept.bin", "-z", "pw"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("This file has a signature, which will be left in place."), std::string::npos) << r.err;
    ASSERT_EQ(decompress_file(vector_path("signed-md5.zuk"), dir.file("inflated")), 1);
    // The stored packets look like more ciphertext, but the name given with
    // -o is kept.
    EXPECT_TRUE(read_file(dir.file("kept.bin")) == read_file(dir.file("inflated")));

    // KEEPBINARY keeps the armor's binary form and still reads it through.
    write_file(dir.file("conv.asc"), read_file(vector_path("conv.asc")));
    r = run_zuk({"conv.asc", "-o", "plain.txt", "-z", "secret words", "+keepbinary"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_TRUE(file_exists(dir.file("conv.zuk")));
    EXPECT_EQ(uint8_t(read_file(dir.file("conv.zuk"))[0]) & 0xFC, 0xA4);
    EXPECT_TRUE(read_file(dir.file("plain.txt")) == read_file(vector_path("plain.txt")));
}

TEST(ConventionalCliTest, TheSentNameDecidesWhereTheDataGoes) {
    // Binary literal packets inside compressed packets inside CKE packets,
    // as a sender writes them: -p stores under the sent name, and data
    // marked for the eyes only is never stored (in BATCHMODE not shown).
    auto sealed_literal = [](ScratchDir& dir, const std::string& name, const std::string& data) {
        std::string lit = bytes({0xAD, 0, int(6 + name.size() + data.size()), 'b', int(name.size())}) + name +
                          std::string(4, '\0') + data;
        write_file(dir.file("lit"), lit);
        EXPECT_EQ(pktest::squish_named(dir.file("lit"), dir.file("sq")), 0);
        std::string cke = cke_around(read_file(dir.file("sq")), "pw");
        remove(dir.file("lit").c_str());
        remove(dir.file("sq").c_str());
        return cke;
    };
    ScratchDir dir;
    RunOptions opts;
    opts.cwd = dir.path();
    write_file(dir.file("named.zuk"), sealed_literal(dir, "sent.bin", "sent bytes"));
    RunResult r = run_zuk({"-p", "named.zuk", "-z", "pw"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.file("sent.bin")), "sent bytes");

    write_file(dir.file("eyes.zuk"), sealed_literal(dir, "_CONSOLE", "for your eyes"));
    r = run_zuk({"eyes.zuk", "-z", "pw", "+batchmode"}, opts);
    EXPECT_NE(r.err.find("This message is marked \"For your eyes only\"."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("for your eyes"), std::string::npos);
    std::vector<std::string> files = dir.list();
    files.erase(std::remove(files.begin(), files.end(), "randseed.bin"), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"eyes.zuk", "named.zuk", "sent.bin"}));
}
