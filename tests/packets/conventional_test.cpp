// Conventional encryption: the fixtures of the independent implementation,
// the CKE layout against Botan's IDEA-CFB, the pass-phrase try order and
// bad input.
#include <gtest/gtest.h>

#include <botan/cipher_mode.h>

#include <cstring>
#include <memory>

#include "common/made_tempfile.h"
#include "common/test_util.h"
#include "file_stages.h"
#include "crypto/idea_cfb.h"
#include "crypto/passphrase.h"
#include "crypto/random.h"
#include "conventional_fixture.h"
#include "format/framing_capture.h"
#include "packets/compress.h"
#include "packets/conventional.h"
#include "packets/literal.h"
#include "packets/literal_strip.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "send_stages.h"

using namespace zuk;
using namespace zuktest;

namespace {

// The phrase is hashed without its terminating NUL, since strlen leaves that out. The tests use
// the result as the expected key, both for Botan and for the entries of the given list.
void pass_key(const char* phrase, uint8_t key[16]) { hash_pass_phrase(phrase, strlen(phrase), key); }

// Puts one phrase on the given list. An encryption or decryption that succeeds with it takes it
// off again, so the tests give a phrase anew before each such call.
void give(const char* phrase) { give_pass_phrase(phrase); }

// Walks the linked list to its null end; 0 means that each phrase given so far has been used up.
int given_count() {
    int n = 0;
    for (pass_entry* e = given_pass_list(); e; e = e->next) n++;
    return n;
}

// Runs Botan's IDEA in CFB over the data as the yardstick for the program's own cipher. The iv
// must be 8 bytes, one IDEA block. CFB needs no padding, so the result is as long as the data,
// even for the 10-byte prefix.
std::string botan_cfb(const uint8_t key[16], const std::string& iv, const std::string& data, bool encrypt) {
    auto mode = Botan::Cipher_Mode::create("IDEA/CFB", encrypt ? Botan::ENCRYPTION : Botan::DECRYPTION);
    EXPECT_TRUE(mode != nullptr);
    mode->set_key(key, 16);
    mode->start(reinterpret_cast<const uint8_t*>(iv.data()), iv.size());
    Botan::secure_vector<uint8_t> buf(data.begin(), data.end());
    mode->finish(buf);
    return std::string(buf.begin(), buf.end());
}

class ConventionalTest : public ConventionalFixture {
protected:
    void SetUp() override {
        ConventionalFixture::SetUp();
        // Several tests compare captured messages as a whole, so informational output is turned
        // down here. The batch mode test turns it on again to see the full text.
        settings().quiet = true;
    }
    // Encrypts the bytes under a given pass phrase; the CKE packet.
    std::string encrypt(const std::string& data, const char* phrase, bool compress) {
        write_file(dir.file("plain"), data);
        give(phrase);
        digest_handoff h;
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot stand in a function that returns a string. The file "cke" is left in place, and
        // tests decrypt it directly until the next call replaces it.
        EXPECT_EQ(pktest::idea_encrypt_named(dir.file("plain"), dir.file("cke"), compress, h), 0);
        return read_file(dir.file("cke"));
    }
};

}  // namespace

TEST_F(ConventionalTest, FixturesDecryptToTheirPlaintext) {
    struct Case {
        const char* file;
        const char* plaintext;
        const char* name;
    } cases[] = {
        {"conv.zuk", "data.bin", "data.bin"},  // compressed: inflated on the way
        {"conv-nocomp.zuk", "plain.txt", "plain.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        give("secret words");
        // Success is 1 here, not 0. The wrapper in file_stages.h keeps the output for a status of
        // zero or more.
        ASSERT_EQ(idea_decryptfile(vector_path(c.file), dir.file("inner")), 1);
        EXPECT_EQ(given_count(), 0);  // the pass phrase that fitted is used up
        std::string name;
        char mode = 0;
        // What was inside the encryption is a literal packet, so it takes a second stage to get at
        // the file's bytes, name and mode.
        ASSERT_EQ(strip_literal(dir.file("inner"), dir.file("out"), &name, &mode), 0);
        EXPECT_EQ(mode, 'b');
        EXPECT_EQ(name, c.name);
        EXPECT_TRUE(read_file(dir.file("out")) == read_file(vector_path(c.plaintext)));
    }
}

TEST_F(ConventionalTest, PacketLayoutMatchesIndependentCfb) {
    // The prefix is plain 64-bit CFB with a zero IV; after the resync the
    // data continues as CFB whose IV is the last 8 prefix bytes.
    std::string data = random_bytes(10000, 77);
    std::string p = encrypt(data, "layout words", false);
    // A 5-byte header (CTB and four length bytes), the 10-byte encrypted prefix, then the data
    // byte for byte, as nothing is compressed.
    ASSERT_EQ(p.size(), 5 + 10 + data.size());
    // The length counts the prefix but not the header: 10 + 10000 = 10010 = 0x271A, high byte
    // first.
    EXPECT_EQ(p.substr(0, 5), bytes({0xA6, 0, 0, 0x27, 0x1A}));  // 10010
    uint8_t key[16];
    pass_key("layout words", key);
    std::string prefix = botan_cfb(key, std::string(8, '\0'), p.substr(5, 10), false);
    // Prefix bytes 6 and 7 are repeated as 8 and 9. This repeat is what lets a decryption
    // recognise a wrong key before it reads the data.
    EXPECT_EQ(prefix.substr(6, 2), prefix.substr(8, 2));
    // The prefix fills packet bytes 5 to 14, so its last 8 encrypted bytes start at 7 and the data
    // starts at 15. The IV is taken from the encrypted bytes, not from the deciphered prefix.
    EXPECT_TRUE(botan_cfb(key, p.substr(7, 8), p.substr(15), false) == data);
}

TEST_F(ConventionalTest, CompressedRoundTripAndEveryPrefixIsCheckable) {
    std::string text;
    while (text.size() < 200000) text += "Compressible text repeats itself over and over.\n";
    std::string p = encrypt(text, "round trip", true);
    // The text is 4167 lines of 48 bytes, 200016 in all, so the packet must stay below 20001
    // bytes. An uncompressed one would be larger than the text.
    EXPECT_LT(p.size(), text.size() / 10);
    give("round trip");
    ASSERT_EQ(idea_decryptfile(dir.file("cke"), dir.file("back")), 1);
    EXPECT_TRUE(read_file(dir.file("back")) == text);

    // Fresh random prefix bytes every time, always of the form x x x x x x a b a b.
    uint8_t key[16];
    pass_key("prefix", key);
    std::string first;
    for (int i = 0; i < 4; i++) {
        // Data and phrase are the same in each round, so a prefix that differs can only come from
        // fresh random bytes. Rounds 1 to 3 are compared with round 0, not with one another.
        std::string q = encrypt("abc", "prefix", false);
        std::string prefix = botan_cfb(key, std::string(8, '\0'), q.substr(5, 10), false);
        EXPECT_EQ(prefix.substr(6, 2), prefix.substr(8, 2));
        if (i == 0) {
            first = prefix;
        } else {
            EXPECT_NE(prefix, first);
        }
    }
}

TEST_F(ConventionalTest, GivenPassPhrasesAreUsedInOrder) {
    // Two encryptions in one run take the first, then the second pass phrase.
    write_file(dir.file("plain"), "two runs");
    give("first");
    give("second");
    digest_handoff h;
    // This run must take "first" and the next one "second"; the decryptions below prove it, as c2
    // opens with "second" and c1 with "first".
    ASSERT_EQ(pktest::idea_encrypt_named(dir.file("plain"), dir.file("c1"), false, h), 0);
    ASSERT_EQ(pktest::idea_encrypt_named(dir.file("plain"), dir.file("c2"), false, h), 0);
    EXPECT_EQ(given_count(), 0);

    // A wrong given pass phrase and then the right one: no question asked,
    // the right one is used up and the wrong one stays.
    settings().BATCHMODE = true;
    give("wrong");
    give("second");
    MessageCapture cap;
    ASSERT_EQ(idea_decryptfile(dir.file("c2"), dir.file("out")), 1);
    EXPECT_EQ(read_file(dir.file("out")), "two runs");
    EXPECT_EQ(cap.text().find("You need a pass phrase"), std::string::npos);
    // ASSERT, because the head of the list is dereferenced below and would be null if the list
    // were empty.
    ASSERT_EQ(given_count(), 1);
    uint8_t wrong[16];
    pass_key("wrong", wrong);
    EXPECT_EQ(memcmp(given_pass_list()->key, wrong, 16), 0);

    // "wrong" is still on the list, so this decryption too has to get past a phrase that does not
    // fit.
    give("first");
    ASSERT_EQ(idea_decryptfile(dir.file("c1"), dir.file("out")), 1);
    EXPECT_EQ(read_file(dir.file("out")), "two runs");
}

TEST_F(ConventionalTest, BatchModeWithoutPassPhraseFails) {
    settings().BATCHMODE = true;
    settings().quiet = false;
    write_file(dir.file("plain"), "x");
    MessageCapture cap;
    digest_handoff h;
    EXPECT_EQ(pktest::idea_encrypt_named(dir.file("plain"), dir.file("c"), false, h), -1);
    // The whole text is compared: the question is still printed in batch mode, and the error
    // follows it instead of a wait for an answer.
    EXPECT_EQ(cap.text(),
              "\nYou need a pass phrase to encrypt the file. "
              "\n\aError: no pass phrase was given, and batch mode asks for none.\n"
              "Give it on a line of the descriptor named by ZUKPASSFD, or with -z\n"
              "(ZUKPASS unlocks secret keys only).\n");

    std::string p = encrypt("x", "known", false);
    // Created after the encryption, so that only the decryption's messages are compared. The
    // encryption has used up "known", which leaves "not it" as the one phrase to try.
    MessageCapture cap2;
    give("not it");
    EXPECT_EQ(idea_decryptfile(dir.file("cke"), dir.file("out")), -1);
    EXPECT_EQ(cap2.text(), "Just a moment...\nYou need a pass phrase to decrypt this file. ");
    EXPECT_FALSE(file_exists(dir.file("out")));
}

TEST_F(ConventionalTest, OtherLengthCodesAreRead) {
    std::string p = encrypt("short message", "codes", false);
    // Cuts off the 5-byte header and keeps prefix and data: 10 + 13 = 23 bytes, which fits even
    // the one-byte length field. Each case puts another header before the same encrypted bytes.
    std::string body = p.substr(5);
    struct Case {
        std::string packet;
    } cases[] = {
        {bytes({0xA4, uint8_t(body.size())}) + body},
        {bytes({0xA5, 0, uint8_t(body.size())}) + body},
        {bytes({0xA7}) + body},  // no length field: to the end of the file
    };
    for (const Case& c : cases) {
        // The trace shows the CTB in decimal, 164 for 0xA4. The cast to uint8_t keeps it from
        // turning negative where char is signed.
        SCOPED_TRACE(int(uint8_t(c.packet[0])));
        write_file(dir.file("alt"), c.packet);
        give("codes");
        ASSERT_EQ(idea_decryptfile(dir.file("alt"), dir.file("out")), 1);
        EXPECT_EQ(read_file(dir.file("out")), "short message");
    }
}

TEST_F(ConventionalTest, BadInputLeavesNoOutput) {
    std::string p = encrypt(random_bytes(5000, 4), "right", false);
    const std::string bad_ctb = "\a\nBad or missing CTB_CKE byte.\n";
    // The cases fail at successive points: a wrong CTB gives -1 and a message, while a length that
    // does not agree with the bytes present gives -3 silently. For example, 0x2000 promises 8192
    // bytes where 5010 follow, and a length of 4 cannot hold the 10-byte prefix. The random data
    // has a correct length, 0x1000 = 4096, so it gets as far as the check bytes.
    struct Case {
        const char* what;
        std::string file;
        // The value -2 is a mark of this table, not a status to expect: the loop below turns it
        // into -1 together with the question.
        int status;
        std::string message;
    } cases[] = {
        {"empty file", "", -1, bad_ctb},
        {"literal packet", bytes({0xAC, 6, 'b', 0, 0, 0, 0, 0}), -1, bad_ctb},
        {"compressed packet", bytes({0xA3, 1, 3, 0}), -1, bad_ctb},
        {"plain text", "hello\n", -1, bad_ctb},
        {"header only", p.substr(0, 5), -3, ""},
        {"prefix cut short", p.substr(0, 12), -3, ""},
        {"data cut short", p.substr(0, 3000), -3, ""},
        {"length larger than the file", p.substr(0, 1) + bytes({0, 0, 0x20, 0}) + p.substr(5), -3, ""},
        {"length shorter than the prefix", bytes({0xA4, 4}) + p.substr(5, 4), -3, ""},
        {"random data", bytes({0xA6, 0, 0, 0x10, 0}) + random_bytes(4096, 9), -2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("bad"), c.file);
        // Cases that fail leave "right" on the list; without the wipe the entries would pile up
        // from case to case.
        wipe_pass_lists();
        give("right");
        settings().BATCHMODE = true;
        MessageCapture cap;
        int rc = idea_decryptfile(dir.file("bad"), dir.file("out"));
        if (c.status == -2) {
            // The only given pass phrase did not fit; batch mode asks no one.
            EXPECT_EQ(rc, -1);
            EXPECT_NE(cap.text().find("You need a pass phrase to decrypt this file."), std::string::npos);
        } else {
            EXPECT_EQ(rc, c.status);
            EXPECT_EQ(cap.text(), c.message);
        }
        // Holds even for "data cut short", where 3000 - 15 = 2985 bytes of data did arrive: the
        // wrapper collects output in memory and drops it when the status is negative.
        EXPECT_FALSE(file_exists(dir.file("out")));
    }
}

TEST_F(ConventionalTest, FileCipherStatuses) {
    uint8_t kb[KEY_BLOCK_SIZE];
    for (int i = 0; i < KEY_BLOCK_SIZE; i++) kb[i] = uint8_t(i * 7 + 1);
    std::string data = random_bytes(9000, 21);
    FILE* in = file_of(data);
    FILE* ct = tmpfile();
    // Writes prefix and data only, with no CTB or length field, hence 10 + 9000 = 9010 bytes
    // below.
    ASSERT_EQ(encipher_body(kb, file_source(in), file_sink(ct), false), 0);
    long ct_len = ftell(ct);
    ASSERT_EQ(ct_len, long(10 + data.size()));

    FILE* out = tmpfile();
    // The stream was just written, and C requires a repositioning before it is read. Each later
    // attempt also has to start again at the prefix.
    rewind(ct);
    cke_inflate inner;
    EXPECT_EQ(cfb_decipher(kb, ct, file_sink(out), ct_len, inner), 0);
    EXPECT_FALSE(inner.inflated);
    rewind(out);
    // One byte more than the data, so that surplus output would show up as a larger fread count.
    std::string back(data.size() + 1, '\0');
    EXPECT_EQ(fread(back.data(), 1, back.size(), out), data.size());
    back.resize(data.size());
    EXPECT_TRUE(back == data);

    uint8_t wrong[KEY_BLOCK_SIZE];
    memcpy(wrong, kb, sizeof wrong);
    // A single changed key bit must be enough to fail the check bytes.
    wrong[0] ^= 1;
    rewind(ct);
    EXPECT_EQ(cfb_decipher(wrong, ct, file_sink(out), ct_len, inner), CFB_BAD_CHECK_BYTES);
    rewind(ct);
    // Asks for 9011 bytes of 9010 under the right key, so the check bytes pass and the shortage
    // has a status of its own.
    EXPECT_EQ(cfb_decipher(kb, ct, file_sink(out), ct_len + 1, inner), CFB_INPUT_ENDED);
    fclose(in);
    fclose(ct);
    fclose(out);
}

TEST_F(ConventionalTest, SessionKeyFillsOnlyTheAskedBytesAndWipesTheDigest) {
    uint8_t kb[KEY_BLOCK_SIZE];
    // A known filler shows which bytes the call replaces. The 16 passed below is the number of
    // leading bytes to keep; those after them are filled.
    memset(kb, 0x55, sizeof kb);
    digest_handoff h;
    memset(h.message_digest, 0xAB, sizeof h.message_digest);
    h.digest_ready = true;
    EXPECT_EQ(make_session_key(kb, 16, h), 16);
    for (int i = 0; i < 16; i++) EXPECT_EQ(kb[i], 0x55);
    // A random byte may happen to be 0x55, so the test only demands that not all eight are.
    int same = 0;
    for (int i = 16; i < 24; i++) same += kb[i] == 0x55;
    EXPECT_LT(same, 8);
    for (uint8_t b : h.message_digest) EXPECT_EQ(b, 0);
    EXPECT_FALSE(h.digest_ready);
    EXPECT_TRUE(file_exists(dir.file("randseed.bin")));

    // With 0 bytes to keep, the whole block is made, this time from a handoff whose digest has
    // already been wiped.
    uint8_t kb2[KEY_BLOCK_SIZE] = {};
    make_session_key(kb2, 0, h);
    EXPECT_NE(memcmp(kb2, kb, KEY_BLOCK_SIZE), 0);
}

TEST_F(ConventionalTest, CompressionNeedsNoWorkingFile) {
    // Every working-file row taken: the data is still compressed, since the
    // deflate output goes straight into the cipher.
    std::vector<std::string> taken;
    for (int i = 0; i < MAX_TEMP_FILES; i++) taken.push_back(zuktest::made_tempfile(TMP_SCRATCH));
    std::string data(50000, 'a');
    std::string p = encrypt(data, "no room", true);
    // Stored uncompressed, the packet would be 50015 bytes, so a size below 1000 proves that
    // compression was not skipped for want of a working file.
    EXPECT_LT(p.size(), 1000u);
    give("no room");
    ASSERT_EQ(idea_decryptfile(dir.file("cke"), dir.file("out")), 1);
    EXPECT_TRUE(read_file(dir.file("out")) == data);
    // Gives the rows back, so that later tests in the same process can make working files.
    for (const std::string& t : taken) rmtemp(t);
}
