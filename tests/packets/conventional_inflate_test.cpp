// Deciphering with the compressed packet inflated on the way must be
// indistinguishable from deciphering into a file and inflating that file:
// the same bytes out, the same messages in the same order, the same
// statuses, and nothing left behind when it fails.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "common/test_util.h"
#include "crypto/passphrase.h"
#include "crypto/random.h"
#include "framing_capture.h"
#include "packets/compress.h"
#include "packets/conventional.h"
#include "packets/framing.h"
#include "support/settings.h"
#include "support/tempfiles.h"

using namespace zuk;
using namespace zuktest;

namespace {

const char PHRASE[] = "inner words";

void give_phrase() {
    uint8_t key[16];
    hash_pass_phrase(PHRASE, strlen(PHRASE), key);
    given_pass_append(key);
}

std::string text_lines(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; i++) s += "line " + std::to_string(i * 7919 % 1000) + " of the inner text\n";
    return s;
}

// Raw deflate with a 32 KB window: data repeated 20,000 bytes later makes
// back-references our 8 KB window must refuse.
std::string wide_window_deflate(const std::string& data) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, uLong(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

struct Outcome {
    int status = 0;
    std::string messages;
    bool has_output = false;
    std::string output;
};

class ConventionalInflateTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        wipe_pass_lists();
        random_reset();
        random_force_os_gather(1);
        randSetSeedFileName(dir.file("randseed.bin"));
        reset_tempfiles();
        set_scratch_dir(dir.path());
    }
    void TearDown() override {
        wipe_pass_lists();
        reset_tempfiles();
        random_force_os_gather(-1);
        reset_settings();
    }

    // A compressed packet of the bytes, as the sending side writes it.
    std::string squished(const std::string& data) {
        write_file(dir.file("sq.in"), data);
        EXPECT_EQ(squish_file(dir.file("sq.in"), dir.file("sq.out")), 0);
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
        EXPECT_EQ(idea_encryptfile(dir.file("inner"), dir.file("cke"), false), 0);
        settings().quiet = quiet;
        settings().verbose = verbose;
        std::string cke = read_file(dir.file("cke"));
        write_file(dir.file("cke"), cke.substr(0, cke.size() - cut));
        return dir.file("cke");
    }

    // What the receiving loop did before: decipher into a file, then run
    // the inflation stage on it when it starts with a compressed packet.
    Outcome two_stages(const std::string& cke) {
        Outcome o;
        give_phrase();
        // The same output name as the fused run: verbose mode prints it.
        std::string dec = dir.file("out"), inf = dir.file("inf");
        MessageCapture cap;
        o.status = idea_decryptfile(cke, dec, false);
        std::string out = dec;
        if (o.status == 1) {
            std::string d = read_file(dec);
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
        o.status = idea_decryptfile(cke, out, true);
        o.messages = cap.text();
        o.has_output = file_exists(out);
        if (o.has_output) o.output = read_file(out);
        remove(out.c_str());
        return o;
    }
    ScratchDir dir;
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
            std::string cke = seal(c.inner, c.cut);
            Outcome two = two_stages(cke);
            Outcome one = fused(cke);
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
    ASSERT_EQ(idea_decryptfile(vector_path("conv.zuk"), dir.file("fused"), true), 1);
    EXPECT_EQ(given_pass_list(), nullptr);
    given_pass_append(key);
    ASSERT_EQ(idea_decryptfile(vector_path("conv.zuk"), dir.file("dec"), false), 1);
    ASSERT_EQ(decompress_file(dir.file("dec"), dir.file("inf")), 1);
    std::string inflated = read_file(dir.file("fused"));
    EXPECT_TRUE(inflated == read_file(dir.file("inf")));
    EXPECT_EQ(uint8_t(inflated[0]) & 0xFC, 0xAC);  // the literal packet comes next
}

TEST_F(ConventionalInflateTest, FileDecipherReportsWhatItInflated) {
    // The file cipher alone: a compressed packet split over many pieces is
    // inflated, a short one too, and without `inner` nothing is inflated.
    uint8_t kb[KEY_BLOCK_SIZE];
    for (int i = 0; i < KEY_BLOCK_SIZE; i++) kb[i] = uint8_t(3 * i + 11);
    std::string text = text_lines(150000);
    for (const std::string& inner : {squished(text), squished("x")}) {
        FILE* plain = tmpfile();
        fwrite(inner.data(), 1, inner.size(), plain);
        rewind(plain);
        FILE* ct = tmpfile();
        ASSERT_EQ(cfb_file_cipher(kb, false, plain, ct, -1), 0);
        long len = ftell(ct);
        for (bool want : {true, false}) {
            rewind(ct);
            FILE* out = tmpfile();
            cke_inflate found;
            ASSERT_EQ(cfb_file_decipher(kb, ct, out, len, want ? &found : nullptr), 0);
            EXPECT_EQ(found.inflated, want);
            EXPECT_EQ(found.status, INFLATE_DONE);
            long n = ftell(out);
            rewind(out);
            std::string got(size_t(n), '\0');
            ASSERT_EQ(fread(got.data(), 1, got.size(), out), got.size());
            EXPECT_TRUE(got == (want ? (inner.size() > 100 ? text : "x") : inner));
            fclose(out);
        }
        fclose(plain);
        fclose(ct);
    }
}
