// Selecting keys, the compromise test, and unlocking secret keys with the
// pass-phrase lists and the prompt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "crypto/passphrase.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_builder.h"
#include "keyring/keyring_test_util.h"
#include "support/console.h"
#include "support/settings.h"
#include "trust/keymaint.h"

using namespace zuk;
using namespace zuktest;

namespace {

TEST(FindKeyTest, UseridMatchingRules) {
    mpr_set_precision(2);
    mp_register n = {0}, e = {0};
    n[0] = 0x6FD7EF8D;
    n[1] = 0xBD4BF39A;
    e[0] = 17;
    struct Case {
        const char* userid;
        const char* select;
        bool with_n;
        bool expected;
    } cases[] = {
        {"Alice Example <alice@example.org>", "", true, true},
        {"", "", true, true},
        {"", "a", true, false},
        {"Alice Example <alice@example.org>", "EXAMPLE.ORG", true, true},
        {"Alice Example <alice@example.org>", "bob", true, false},
        {"Alice", "Alice Example", true, false},  // shorter than the text
        {"Alice", "alice", false, true},          // whole-text match without n
        {"Alice Example", "alice", false, false},
        {"anyone", "0x6fd7", true, true},
        {"anyone", "0XEF8D", true, true},
        {"anyone", "0x", true, true},
        {"anyone", "0xBD4B", true, false},  // only the printed low four bytes count
        {"0x6fd7", "0x6FD7", false, true},  // without n, "0x" is plain text
        {"anyone", "0xbd4bf39a6fd7ef8d", true, true},  // the whole key ID
        {"anyone", "0xBD4BF39B6FD7EF8D", true, false},  // differs above the printed digits
        {"anyone", "0xBD4BF39A6FD7EF8D0", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.userid) + " / " + c.select);
        EXPECT_EQ(userid_matches(c.userid, c.select, c.with_n ? n : nullptr, e), c.expected);
    }
}

// A keyring of three keys: Ann (disabled), Ann Two (revoked), Ann Three.
class FindKeyRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ring = env.dir.file("ring.zuk");
        Bytes b;
        b += public_key(1) + trust(0x20) + user_id("Ann One <one@x>") + trust(0);
        // The size before a key is added is its offset, so offsets[1] is Ann Two and offsets[2]
        // Ann Three; offsets[0] is preset to 0.
        offsets.push_back(b.size());
        b += public_key(2) + trust(0) + signature(fake_keyid(2), 0x20) + user_id("Ann Two <two@x>") + trust(0) +
             user_id("Second Name <second@x>") + trust(0);
        offsets.push_back(b.size());
        b += public_key(3) + trust(0) + user_id("Ann Three <three@x>") + trust(0);
        write_file(ring, b);
        settings().BATCHMODE = true;
    }
    // find_key may change the name it is given, so it gets a copy and ring stays fit for the next
    // call. p starts at -1, which is no valid offset, so a position that was never set shows up.
    int find(int flags, const std::string& select, std::string* found_uid = nullptr, long* pos = nullptr,
             const uint8_t* keyid = nullptr) {
        uint8_t uid[256];
        set_userid(uid, select);
        std::string name = ring;
        mp_register n, e;
        long p = -1;
        int len = 0;
        int st = find_key(flags, name, &p, &len, keyid, nullptr, uid, n, e);
        if (found_uid) *found_uid = userid_text(uid);
        if (pos) *pos = p;
        return st;
    }
    KeyringEnv env;
    std::string ring;
    std::vector<size_t> offsets{0};
};

TEST_F(FindKeyRingTest, DisabledAndRevokedKeysAndSecondUserIds) {
    MsgCapture cap;
    std::string uid;
    long pos;
    // The disabled first key is passed over.
    EXPECT_EQ(find(FIND_QUIET, "ann", &uid, &pos), 0);
    EXPECT_EQ(uid, "Ann Two <two@x>");
    EXPECT_EQ(pos, long(offsets[1]));
    EXPECT_EQ(find(FIND_QUIET | FIND_INCLUDE_DISABLED, "ANN", &uid, &pos), 0);
    EXPECT_EQ(pos, 0);
    // Refusing revoked keys goes on to the next match.
    EXPECT_EQ(find(FIND_QUIET | FIND_CHECK_REVOKED, "ann", &uid, &pos), 0);
    EXPECT_EQ(pos, long(offsets[2]));
    EXPECT_NE(cap.text().find("has been revoked.  You cannot use this key."), std::string::npos);
    // A fragment of the second user ID finds the key with that user ID.
    EXPECT_EQ(find(FIND_QUIET, "second@", &uid, &pos), 0);
    EXPECT_EQ(uid, "Second Name <second@x>");
    EXPECT_EQ(pos, long(offsets[1]));
    EXPECT_EQ(find(FIND_QUIET, "nobody"), -1);
}

// FIND_UNIQUE counts the keys the search would take, each once however
// many of its user IDs fit: disabled keys only with FIND_INCLUDE_DISABLED,
// revoked keys not with FIND_CHECK_REVOKED. An empty text and a key ID
// search are never refused.
TEST_F(FindKeyRingTest, UniqueRefusesATextThatFitsSeveralKeys) {
    struct Case {
        int flags;
        const char* select;
        int expected;
        long pos_index;       // the key found, when expected is 0
        const char* message;  // in the messages ("" none expected)
    } cases[] = {
        {0, "ann", KEY_AMBIGUOUS, -1, "User ID \"ann\" matches 2 keys in key ring '"},
        {FIND_INCLUDE_DISABLED, "ann", KEY_AMBIGUOUS, -1, "matches 3 keys"},
        {FIND_CHECK_REVOKED, "ann", 0, 2, ""},
        {0, "o", 0, 1, ""},  // both user IDs of the second key
        {FIND_INCLUDE_DISABLED, "o", KEY_AMBIGUOUS, -1, "matches 2 keys"},
        {0, "", 0, 1, ""},
        {0, "0x0000000", KEY_AMBIGUOUS, -1, "\nName one of them: "},
        {0, "0x1122334400000003", 0, 2, ""},
        {0, "0x1122334500000003", -1, -1, ""},  // differs above the printed digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.select) + " flags " + std::to_string(c.flags));
        MsgCapture cap;
        long pos = -1;
        EXPECT_EQ(find(FIND_QUIET | FIND_UNIQUE | c.flags, c.select, nullptr, &pos), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(pos, long(offsets[size_t(c.pos_index)]));
            EXPECT_EQ(cap.text().find("matches"), std::string::npos) << cap.text();
        }
        if (*c.message) {
            EXPECT_NE(cap.text().find(c.message), std::string::npos) << cap.text();
        }
    }
    Bytes id2 = fake_keyid(2);
    EXPECT_EQ(find(FIND_QUIET | FIND_UNIQUE, "", nullptr, nullptr, reinterpret_cast<const uint8_t*>(id2.data())), 0);
}

// The refusal lists the user IDs of other people's keys: a control byte in
// one reaches the terminal escaped, never raw.
TEST_F(FindKeyRingTest, AmbiguityListShowsUserIdsEscaped) {
    Bytes b = public_key(1) + trust(0) + user_id("Eve \x1b[2J One") + trust(0) + public_key(2) + trust(0) +
              user_id("Eve \x1b[2J Two") + trust(0);
    write_file(ring, b);
    MsgCapture cap;
    EXPECT_EQ(find(FIND_QUIET | FIND_UNIQUE, "eve"), KEY_AMBIGUOUS);
    EXPECT_EQ(cap.text().find('\x1b'), std::string::npos) << cap.text();
    EXPECT_NE(cap.text().find("Eve \\x1B[2J Two"), std::string::npos) << cap.text();
}

// A text that fits only a disabled key says so, instead of "not found",
// and asks for no other keyring; quietly it is just not found.
TEST_F(FindKeyRingTest, OnlyADisabledKeyFits) {
    MsgCapture cap;
    settings().BATCHMODE = false;
    EXPECT_EQ(find(0, "one@"), KEY_DISABLED);
    EXPECT_NE(cap.text().find("Key matching userid 'one@' is disabled in file '"), std::string::npos) << cap.text();
    EXPECT_EQ(cap.text().find("not found"), std::string::npos) << cap.text();
    EXPECT_EQ(cap.text().find("Enter public key filename"), std::string::npos) << cap.text();
    EXPECT_EQ(find(FIND_QUIET, "one@"), -1);
}

TEST_F(FindKeyRingTest, ByKeyIdIncludesDisabledKeysAndGivesTheFirstUserId) {
    Bytes id1 = fake_keyid(1);
    std::string uid;
    long pos;
    // The select text is empty here, so the key ID alone chooses the key, and Ann One is found
    // without FIND_INCLUDE_DISABLED.
    EXPECT_EQ(find(FIND_QUIET, "", &uid, &pos, reinterpret_cast<const uint8_t*>(id1.data())), 0);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(uid, "Ann One <one@x>");
    Bytes id2 = fake_keyid(2);
    EXPECT_EQ(find(FIND_QUIET, "", &uid, &pos, reinterpret_cast<const uint8_t*>(id2.data())), 0);
    EXPECT_EQ(uid, "Ann Two <two@x>");
    // "0x" and digits of the printed key ID, in either case.
    EXPECT_EQ(find(FIND_QUIET, "0x00000003", &uid, &pos), 0);
    EXPECT_EQ(pos, long(offsets[2]));
}

TEST_F(FindKeyRingTest, MissingFileAndBatchModeFailWithoutPrompt) {
    MsgCapture cap;
    uint8_t uid[256];
    set_userid(uid, "Ann Three");
    // A name without extension is retried with ".zuk".
    std::string name = env.dir.file("ring");
    long pos = -1;
    EXPECT_EQ(find_key(0, name, &pos, nullptr, nullptr, nullptr, uid, nullptr, nullptr), 0);
    EXPECT_EQ(name, ring);
    EXPECT_EQ(pos, long(offsets[2]));
    // A name with an extension is never changed.
    name = env.dir.file("ring.other");
    // The search before replaced uid with the full user ID, so the wanted text has to be set
    // again; otherwise the message below would name 'Ann Three <three@x>'.
    set_userid(uid, "Ann Three");
    EXPECT_EQ(find_key(0, name, &pos, nullptr, nullptr, nullptr, uid, nullptr, nullptr), -1);
    EXPECT_EQ(name, env.dir.file("ring.other"));
    std::string text = cap.text();
    EXPECT_NE(text.find("Keyring file '" + name + "' does not exist."), std::string::npos);
    EXPECT_NE(text.find("Key matching userid 'Ann Three' not found in file"), std::string::npos);
    EXPECT_EQ(text.find("Enter public key filename"), std::string::npos);
}

TEST_F(FindKeyRingTest, NotFoundAsksForAnotherKeyring) {
    settings().BATCHMODE = false;
    TypedKeys console;
    console.type(vector_path("pubring.zuk") + "\n");
    MsgCapture cap;
    uint8_t uid[256];
    set_userid(uid, "bob");
    std::string name = ring;
    // The ring has no Bob, so the typed path is searched next. FIND_SECRET_PROMPT words the
    // question for a secret keyring, yet a public one is accepted as the answer.
    EXPECT_EQ(find_key(FIND_SECRET_PROMPT, name, nullptr, nullptr, nullptr, nullptr, uid, nullptr, nullptr), 0);
    EXPECT_EQ(name, vector_path("pubring.zuk"));
    EXPECT_EQ(userid_text(uid), "Bob Example <bob@example.org>");
    EXPECT_NE(cap.text().find("Enter secret key filename: "), std::string::npos);
    // An empty answer gives up.
    console.type("\n");
    set_userid(uid, "bob");
    name = ring;
    EXPECT_EQ(find_key(0, name, nullptr, nullptr, nullptr, nullptr, uid, nullptr, nullptr), -1);
    // cap still holds the first question, but that one said secret, so only the second search can
    // satisfy this.
    EXPECT_NE(cap.text().find("Enter public key filename: "), std::string::npos);
}

TEST(KeyCompromiseTest, FixtureKeys) {
    struct Case {
        const char* file;
        int expected;
    } cases[] = {{"carol-revoked.zuk", 1}, {"alice.zuk", 0}, {"pubring.zuk", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        zuk::BufferedFileHandle f = zuk::open_buffered_reader(vector_path(c.file), false);
        ASSERT_TRUE(f);
        EXPECT_EQ(key_is_compromised(*f), c.expected);
        EXPECT_EQ(zuk::buffered_tell(*f), 0);
        f.reset();
    }
}

// --- Unlocking --------------------------------------------------------------

class UnlockTest : public ::testing::Test {
protected:
    void SetUp() override { settings().SECRING = vector_path("secring.zuk"); }
    // The empty file name makes unlock_secret_key use the SECRING setting, which is how the tests
    // choose the keyring. The key itself is dropped on return; last_d_zero keeps just whether its
    // secret exponent d was filled in.
    int unlock(const std::string& who, int flags = 0, bool* used = nullptr, uint8_t* passkey = nullptr) {
        uint8_t uid[256];
        set_userid(uid, who);
        rsa_secret_key key;
        uint32_t ts;
        int st = unlock_secret_key(flags, "", nullptr, &ts, passkey, used, uid, key);
        last_d_zero = mpr_is_zero(key.d);
        return st;
    }
    void type(const std::string& keys) { console.type(keys); }
    static int list_size(pass_entry* e) {
        int n = 0;
        for (; e; e = e->next) ++n;
        return n;
    }
    KeyringEnv env;
    TypedKeys console;
    bool last_d_zero = true;
};

TEST_F(UnlockTest, GivenPassPhraseUnlocksAndMovesToTheGoodList) {
    settings().BATCHMODE = true;
    add_given_pass("wrong words");
    add_given_pass("bob pass");
    MsgCapture cap;
    bool used = false;
    uint8_t passkey[16] = {0}, expected[16];
    // The 8 is the length of "bob pass" without its terminating zero; the passkey handed back must
    // be this hash.
    hash_pass_phrase("bob pass", 8, expected);
    EXPECT_EQ(unlock("bob", 0, &used, passkey), 0);
    EXPECT_TRUE(used);
    EXPECT_FALSE(last_d_zero);
    EXPECT_EQ(memcmp(passkey, expected, 16), 0);
    // Only the phrase that worked has moved; "wrong words" stays on the given list.
    EXPECT_EQ(list_size(given_pass_list()), 1);
    ASSERT_EQ(list_size(good_pass_list()), 1);
    EXPECT_EQ(memcmp(good_pass_list()->key, expected, 16), 0);
    // Again: from the good list.
    EXPECT_EQ(unlock("bob"), 0);
    EXPECT_EQ(list_size(good_pass_list()), 1);
    EXPECT_NE(cap.text().find("Pass phrase is good."), std::string::npos);
    // Alice's pass phrase is known to neither list: batch mode gives up.
    EXPECT_EQ(unlock("alice"), zuk::KR_BAD_PASSPHRASE);
    EXPECT_NE(cap.text().find("Error:  Bad pass phrase."), std::string::npos);
    EXPECT_EQ(cap.text().find("You need a pass phrase"), std::string::npos);
}

TEST_F(UnlockTest, TypedPassPhraseAfterOneWrongTry) {
    type("nope\nalice pass\n");
    MsgCapture cap;
    bool used = false;
    EXPECT_EQ(unlock("alice", 0, &used), 0);
    EXPECT_TRUE(used);
    std::string text = cap.text();
    EXPECT_NE(text.find("You need a pass phrase to unlock your RSA secret key."), std::string::npos);
    EXPECT_NE(text.find("Key for user ID: Alice Example <alice@example.org>\n1024-bit key, key ID 6FD7EF8D, created 2024/03/01"),
              std::string::npos);
    EXPECT_NE(text.find("Error:  Bad pass phrase."), std::string::npos);
    EXPECT_EQ(list_size(good_pass_list()), 1);
}

TEST_F(UnlockTest, ThreeWrongPassPhrasesGiveUp) {
    // The right phrase comes fourth and must stay unread, since the third failure ends the asking.
    type("one\ntwo\nthree\nalice pass\n");
    MsgCapture cap;
    // Starts true so that the false below must have been written by the call.
    bool used = true;
    EXPECT_EQ(unlock("alice", 0, &used), KR_BAD_PASSPHRASE);
    EXPECT_FALSE(used);
    std::string text = cap.text();
    size_t count = 0;
    for (size_t at = 0; (at = text.find("Error:  Bad pass phrase.", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 3u);
    EXPECT_NE(text.find("No passphrase; secret key unavailable.\n"), std::string::npos);
    EXPECT_EQ(list_size(good_pass_list()), 0);
}

TEST_F(UnlockTest, UnprotectedKeyAndPublicKeyFile) {
    // An unprotected secret key: no prompt, the advisory warning.
    std::string sec = env.dir.file("clear.zuk");
    // A consistent key in clear, tiny: n = 15 = 3 x 5.
    Bytes body = key_body(Bytes{15}, Bytes{3}, 0) + Bytes{0};
    // In order d, p, q and u, for e = 3: d x e = 9 leaves 1 modulo (3 - 1) x (5 - 1) = 8, and u =
    // 2 is the inverse of p modulo q, as 3 x 2 = 6 leaves 1 modulo 5.
    Bytes comps = mpi(Bytes{3}) + mpi(Bytes{3}) + mpi(Bytes{5}) + mpi(Bytes{2});
    unsigned sum = 0;
    for (char c : comps) sum += uint8_t(c);
    body += comps + be16(sum);
    // Type byte 0x95 announces a secret key packet with a two-byte length, so the length written
    // must count the checksum too.
    write_file(sec, Bytes{'\x95'} + be16(unsigned(body.size())) + body + user_id("Tiny <t@x>"));
    settings().SECRING = sec;
    settings().BATCHMODE = true;
    MsgCapture cap;
    bool used = true;
    EXPECT_EQ(unlock("tiny", 0, &used), 0);
    EXPECT_FALSE(used);
    EXPECT_NE(cap.text().find("Advisory warning: This RSA secret key is not protected by a passphrase."),
              std::string::npos);
    // A public key where a secret one is wanted.
    settings().SECRING = vector_path("alice.zuk");
    EXPECT_EQ(unlock("alice"), -1);
    EXPECT_NE(cap.text().find("is not a secret key file."), std::string::npos);
    settings().quiet = true;
    settings().SECRING = sec;
    // A second capture, so the advisory warning caught earlier in cap does not count against the
    // silence expected here.
    MsgCapture quiet;
    EXPECT_EQ(unlock("tiny"), 0);
    EXPECT_EQ(quiet.text(), "");
}

}  // namespace
