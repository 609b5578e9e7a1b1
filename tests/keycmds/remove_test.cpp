// Removing keys, user IDs and key signatures: the rest of the keyring stays
// byte for byte, the old keyring is the backup, a refusal changes nothing.
#include <gtest/gtest.h>

#include "keyring/keyring_builder.h"
#include "keyring/keyring_test_util.h"
#include "keyring/find_key.h"
#include "keycmds/remove_key.h"

using namespace zuk;
using namespace zuktest;

namespace {

constexpr size_t BOB_KEY = 185;   // Bob's key block in the fixture keyring
constexpr size_t BOB_SIG = 494;   // Alice's certification of Bob, then its trust packet

class RemoveKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ring = env.dir.file("pubring.zuk");
        pubring = read_file(vector_path("pubring.zuk"));
        write_file(ring, pubring);
    }
    int remove(const std::string& select, const std::string& answers, bool also_secret = false) {
        keys.type(answers);
        MsgCapture cap;
        int r = remove_key(select, ring, also_secret);
        out = cap.text();
        return r;
    }
    int remove_sigs(const std::string& select, const std::string& answers) {
        keys.type(answers);
        MsgCapture cap;
        int r = remove_signatures(select, ring);
        out = cap.text();
        return r;
    }
    KeyringEnv env;
    TypedKeys keys;
    std::string ring, pubring, out;
};

TEST_F(RemoveKeyTest, RemovesWholeKeyLeavingRestIdentical) {
    ASSERT_EQ(remove("bob", "y\n"), 0) << out;
    EXPECT_EQ(read_file(ring), pubring.substr(0, BOB_KEY));
    EXPECT_EQ(read_file(env.dir.file("pubring.bak")), pubring);
    EXPECT_NE(out.find("Key removed from key ring."), std::string::npos);
    ASSERT_EQ(remove("alice", "y\n"), 0) << out;
    EXPECT_EQ(read_file(ring), "");
    EXPECT_EQ(read_file(env.dir.file("pubring.bak")), pubring);  // the file as the run found it
}

TEST_F(RemoveKeyTest, DeclinedOrNotFoundChangesNothing) {
    EXPECT_EQ(remove("bob", "n\n"), -1);
    EXPECT_EQ(remove("nobody", ""), KEY_NOT_FOUND);
    EXPECT_NE(out.find("Key not found in key ring"), std::string::npos);
    EXPECT_EQ(remove("", ""), -1);
    EXPECT_EQ(read_file(ring), pubring);
    EXPECT_EQ(env.dir.list(), (std::vector<std::string>{"pubring.zuk"}));
}

// A keyring that cannot be read is never rewritten, whether the damage lies
// before or after the key selected.
TEST_F(RemoveKeyTest, UnreadableKeyringIsNotRewritten) {
    settings().FORCE = true;
    // Truncated inside Bob's key: his key ends the file early and is not
    // found. Alice's key cut short: the keyring cannot be read past it.
    struct Damage {
        std::string bytes;
        int expected;
    };
    for (const Damage& d : {Damage{pubring.substr(0, 300), KEY_NOT_FOUND},
                            Damage{pubring.substr(0, 100) + pubring.substr(185), -1}}) {
        write_file(ring, d.bytes);
        EXPECT_EQ(remove("bob", "y\n"), d.expected) << out;
        EXPECT_EQ(remove("alice", "y\n"), -1) << out;
        EXPECT_EQ(remove_sigs("bob", "y\n"), d.expected) << out;
        EXPECT_EQ(read_file(ring), d.bytes);
        EXPECT_EQ(env.dir.list(), (std::vector<std::string>{"pubring.zuk"}));
    }
}

TEST_F(RemoveKeyTest, RemovesOneOfTwoUserIds) {
    std::string first = public_key(1) + trust(0) + user_id("one") + trust(3);
    std::string second = user_id("two") + trust(3) + signature(fake_keyid(2)) + trust(0);
    std::string third = user_id("three") + trust(3) + signature(fake_keyid(3)) + trust(0);
    write_file(ring, first + second + third + public_key(9) + trust(0) + user_id("nine") + trust(0));
    // Not the whole key; not "one"; yes "two".
    ASSERT_EQ(remove("two", "n\nn\ny\n"), 0) << out;
    EXPECT_NE(out.find("User ID removed from key ring."), std::string::npos) << out;
    EXPECT_EQ(read_file(ring), first + third + public_key(9) + trust(0) + user_id("nine") + trust(0));
    // Declining every user ID.
    std::string before = read_file(ring);
    EXPECT_EQ(remove("one", "n\nn\nn\n"), -1);
    EXPECT_NE(out.find("No more user ID's"), std::string::npos);
    EXPECT_EQ(read_file(ring), before);
}

TEST_F(RemoveKeyTest, OffersSecretKeyringToo) {
    write_file(settings().SECRING, read_file(vector_path("secring.zuk")));
    std::string secring = read_file(vector_path("secring.zuk"));
    ASSERT_EQ(remove("bob", "y\ny\ny\n", true), 0) << out;
    EXPECT_NE(out.find("also present in secret keyring"), std::string::npos) << out;
    EXPECT_EQ(read_file(ring).substr(0, BOB_KEY), pubring.substr(0, BOB_KEY));
    EXPECT_EQ(read_file(ring).size(), BOB_KEY);
    std::string now = read_file(settings().SECRING);
    EXPECT_LT(now.size(), secring.size());
    EXPECT_EQ(secring.substr(0, now.size()), now);  // Alice's secret key stays
}

TEST_F(RemoveKeyTest, RemovesChosenSignatureOnly) {
    ASSERT_EQ(remove_sigs("bob", "y\n"), 0) << out;
    EXPECT_NE(out.find("Key has 1 signature(s):"), std::string::npos) << out;
    EXPECT_NE(out.find("Alice Example <alice@example.org>"), std::string::npos);
    EXPECT_NE(out.find("1 key signature(s) removed."), std::string::npos);
    EXPECT_EQ(read_file(ring), pubring.substr(0, BOB_SIG));
}

TEST_F(RemoveKeyTest, DecliningEverySignatureRewritesSameBytes) {
    ASSERT_EQ(remove_sigs("bob", "n\n"), 0) << out;
    EXPECT_NE(out.find("No key signatures removed."), std::string::npos);
    EXPECT_EQ(read_file(ring), pubring);
    EXPECT_TRUE(file_exists(env.dir.file("pubring.bak")));
    EXPECT_EQ(remove_sigs("alice", ""), 0);
    EXPECT_NE(out.find("Key has no signatures to remove."), std::string::npos);
    EXPECT_EQ(remove_sigs("", ""), -1);
}

}  // namespace
