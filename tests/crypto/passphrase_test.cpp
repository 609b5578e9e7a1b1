// Pass phrases: the three modes and SHOWPASS on a fed console, the length
// cut, empty entries, and the two lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "crypto/idea_cfb.h"
#include "crypto/md5.h"
#include "crypto/passphrase.h"
#include "md5_vector_file.h"
#include "support/console.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "driver/run_reset.h"

using namespace zuk;

namespace {

// Feeds typed text to the pass-phrase prompt through a pipe that stands in for the console, then
// compares the key, the message stream and the echo with what is expected. The whole input is
// written and the write end closed before the prompt runs, so no test waits for a person. The
// expected key is the MD5 of the phrase without its newline. Later tests work on the two key lists
// directly, and the last one hashes a phrase and uses it to decipher a stored packet.
std::string md5_hex(const std::string& s) {
    uint8_t d[16];
    md5_buffer(reinterpret_cast<const uint8_t*>(s.data()), s.size(), d);
    return zuktest::tohex(d, 16);
}

std::string slurp(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s += char(c);
    return s;
}

// Feeds typed text to the console through a pipe and captures the message
// stream and the echo.
class PassPhraseTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        msgs = std::tmpfile();
        echo = std::tmpfile();
        set_msg_stream(msgs);
    }
    void TearDown() override {
        // The console and the message stream are pointed elsewhere before their files are closed,
        // so nothing keeps using a closed stream or descriptor.
        set_console_for_test(-1, nullptr);
        set_msg_stream(stderr);
        std::fclose(msgs);
        std::fclose(echo);
        if (fd >= 0) close(fd);
        reset_run_state();
    }
    // Returns get_pass_phrase_key's result; key receives the key.
    int ask(const std::string& typed, int mode, std::string& key_hex) {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        // Writing before anything reads works because the input, at most 301 bytes here, fits in
        // the pipe's buffer; a much longer text would block.
        EXPECT_EQ(write(p[1], typed.data(), typed.size()), ssize_t(typed.size()));
        close(p[1]);
        // TearDown closes the last descriptor. A test that asks again must close the previous one
        // itself, since this assignment overwrites it.
        fd = p[0];
        set_console_for_test(fd, echo);
        uint8_t key[16];
        // The fill makes an untouched key recognisable: it reads back as 32 'e' digits.
        std::memset(key, 0xee, sizeof key);
        int r = get_pass_phrase_key(key, mode);
        key_hex = zuktest::tohex(key, 16);
        return r;
    }
    FILE* msgs = nullptr;
    FILE* echo = nullptr;
    int fd = -1;
};

TEST_F(PassPhraseTest, ModesPromptEchoAndHash) {
    struct Case {
        const char* typed;
        int mode;
        bool showpass;
        const char* phrase;       // whose MD5 is the key
        const char* messages;
        const char* echo;
    };
    const Case cases[] = {
        {"open sesame\n", 0, false, "open sesame", "\nEnter pass phrase: ", "open sesame\n"},
        {"open sesame\n", 1, false, "open sesame", "\nEnter pass phrase: ", ""},
        {"same\nsame\n", 2, false, "same", "\nEnter pass phrase: \nEnter same pass phrase again: ", ""},
        {"one\ntwo\nok\nok\n", 2, false, "ok",
         "\nEnter pass phrase: \nEnter same pass phrase again: "
         "\n\aError: Pass phrases were different.  Try again."
         "\nEnter pass phrase: \nEnter same pass phrase again: ", ""},
        // SHOWPASS: mode 2 asks once and echoes.
        {"shown\n", 2, true, "shown", "\nEnter pass phrase: ", "shown\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        settings().SHOWPASS = c.showpass;
        // Both streams are emptied for each case. Without the truncation, the short output of the
        // SHOWPASS case would be followed by the tail of the longer retry messages before it.
        std::rewind(msgs);
        ftruncate(fileno(msgs), 0);
        std::rewind(echo);
        ftruncate(fileno(echo), 0);
        std::string key;
        EXPECT_EQ(ask(c.typed, c.mode, key), 1);
        EXPECT_EQ(key, md5_hex(c.phrase));
        EXPECT_EQ(slurp(msgs), c.messages);
        EXPECT_EQ(slurp(echo), c.echo);
        close(fd);
        // Marks the descriptor as closed, so TearDown does not close the same number again.
        fd = -1;
    }
}

TEST_F(PassPhraseTest, EmptyEntriesGiveNoKey) {
    std::string key;
    EXPECT_EQ(ask("\n", 1, key), 0);
    EXPECT_EQ(key, std::string(32, 'e'));  // left untouched
    close(fd);
    EXPECT_EQ(ask("\n\n", 2, key), 0);
    EXPECT_EQ(key, std::string(32, 'e'));
}

TEST_F(PassPhraseTest, The253rdCharacterEndsTheEntry) {
    std::string typed(300, 'x');
    std::string key;
    EXPECT_EQ(ask(typed + "\n", 1, key), 1);
    // Of the 300 characters typed, the first 253 make the phrase; the other 47 do not reach the
    // hash.
    EXPECT_EQ(key, md5_hex(std::string(253, 'x')));
    // Mode 1 does not echo the characters, so what is left is the bell, star and newline written
    // when the limit is reached.
    EXPECT_EQ(slurp(echo), "\a*\n");
}

TEST_F(PassPhraseTest, FilterModeEndsTheSilentLine) {
    run_flags().filter_mode = true;
    std::string key;
    EXPECT_EQ(ask("abc\n", 1, key), 1);
    // The newline after the prompt comes from filter mode; the same mode 1 entry in the table
    // above leaves the message stream without one.
    EXPECT_EQ(slurp(msgs), "\nEnter pass phrase: \n");
}

TEST_F(PassPhraseTest, ListsKeepOrderMoveAndWipe) {
    uint8_t k[4][16];
    // Key i is filled with the byte i + 1, so key[0] alone tells which entry is at a given place.
    for (int i = 0; i < 4; ++i) std::memset(k[i], i + 1, 16);
    given_pass_append(k[0]);
    given_pass_append(k[1]);
    good_pass_push(k[2]);
    good_pass_push(k[3]);
    ASSERT_NE(given_pass_list(), nullptr);
    EXPECT_EQ(given_pass_list()->key[0], 1);           // given: in order
    EXPECT_EQ(given_pass_list()->next->key[0], 2);
    EXPECT_EQ(good_pass_list()->key[0], 4);            // good: newest first
    EXPECT_EQ(good_pass_list()->next->key[0], 3);

    pass_entry* second = given_pass_list()->next;
    // The entry itself is relinked rather than copied: the same pointer becomes the head of the
    // good list.
    EXPECT_EQ(pass_move_to_good(second), 0);
    EXPECT_EQ(given_pass_list()->next, nullptr);
    EXPECT_EQ(good_pass_list(), second);
    EXPECT_EQ(pass_move_to_good(second), -1);          // no longer a given entry
    // The search covers both lists, as k[1] is by now only in the good one.
    EXPECT_TRUE(pass_list_contains(k[1]));

    EXPECT_EQ(pass_remove(given_pass_list()), 0);
    EXPECT_EQ(given_pass_list(), nullptr);
    EXPECT_FALSE(pass_list_contains(k[0]));

    pass_entry* keep = good_pass_list();
    // This clears the key bytes but leaves the entries in place, so keep can still be read; it
    // must not be used once wipe_pass_lists has run.
    wipe_pass_keys();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(keep->key[i], 0);
    wipe_pass_lists();
    EXPECT_EQ(good_pass_list(), nullptr);
    EXPECT_EQ(given_pass_list(), nullptr);
}

// The fixture made by an independent implementation: a conventionally
// encrypted packet under "secret words" holding a binary literal of
// plain.txt. Deciphering it checks the pass-phrase key, IDEA, CFB and the
// sync after the 10-byte check prefix together.
TEST(PassPhraseFixtureTest, OpensTheIndependentConventionalPacket) {
    std::string file = zuktest::read_file(zuktest::vector_path("conv-nocomp.zuk"));
    std::string plain = zuktest::read_file(zuktest::vector_path("plain.txt"));
    // Five header bytes and the 10-byte check prefix come to 15, and something must follow them.
    ASSERT_GT(file.size(), 15u);
    ASSERT_EQ(uint8_t(file[0]), 0xa6);
    size_t len = size_t(uint8_t(file[1])) << 24 | size_t(uint8_t(file[2])) << 16 |
                 size_t(uint8_t(file[3])) << 8 | uint8_t(file[4]);
    ASSERT_EQ(len, file.size() - 5);
    std::vector<uint8_t> body(file.begin() + 5, file.end());

    struct Case { const char* phrase; bool opens; };
    for (const Case& c : {Case{"secret words", true}, Case{"secret word", false}}) {
        uint8_t key[16];
        hash_pass_phrase(c.phrase, std::strlen(c.phrase), key);
        idea_cfb_context ctx;
        idea_cfb_init(&ctx, key);
        std::vector<uint8_t> out(body.size());
        idea_cfb_decrypt(&ctx, body.data(), out.data(), 10);
        // Bytes 8 and 9 of the deciphered prefix repeat bytes 6 and 7. With the wrong phrase the
        // two pairs differ, which is how a bad key is noticed before the rest is deciphered.
        bool check = out[6] == out[8] && out[7] == out[9];
        EXPECT_EQ(check, c.opens) << c.phrase;
        if (!c.opens) continue;
        // The sync belongs exactly here, after 10 bytes; at another position, or left out, the
        // following bytes would decipher wrongly.
        idea_cfb_sync(&ctx);
        // The rest in uneven pieces, to cross the decryption batches.
        size_t at = 10;
        for (size_t piece : {size_t(3), size_t(100), body.size()}) {
            // The last piece is cut to what remains: a 200-byte body would go from 10 to 13, to
            // 113, then to 200.
            size_t n = std::min(piece, body.size() - at);
            idea_cfb_decrypt(&ctx, body.data() + at, out.data() + at, n);
            at += n;
        }
        idea_cfb_destroy(&ctx);
        std::string literal(out.begin() + 10, out.end());
        EXPECT_NE(literal.find("plain.txt"), std::string::npos);
        ASSERT_GE(literal.size(), plain.size());
        // The file's text ends the literal, so comparing the tail avoids parsing the header in
        // front of it.
        EXPECT_EQ(literal.substr(literal.size() - plain.size()), plain);
    }
}

}  // namespace
