// What batch mode answers to the questions a run would ask, as the README
// and the manual page list them: each case runs a command in batch mode
// and looks at what it did to the keyrings and files.
#include <gtest/gtest.h>

#include "cli_helpers.h"

using zukcli::Workspace;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Alice's and Bob's keyrings, and Dave's key, which nobody has certified.
struct BatchWorkspace : Workspace {
    BatchWorkspace() {
        add_fixture("pubring.zuk");
        add_fixture("secring.zuk");
        add_fixture("dave.zuk");
        write("letter.txt", "Dear Dave,\n");
    }
    zuktest::RunResult batch(std::vector<std::string> args) const {
        args.push_back("+batchmode=on");
        return run(args);
    }
    bool lists(const std::string& userid, const std::string& ring = "pubring.zuk") const {
        return run({"-kv", userid, ring}).exit_code == 0;
    }
};

TEST(BatchAnswers, AnUncertifiedRecipientIsUsedAfterTheWarning) {
    BatchWorkspace ws;
    ASSERT_EQ(ws.batch({"-ka", "dave.zuk"}).exit_code, 0);
    auto r = ws.batch({"-e", "letter.txt", "dave"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "is not certified with a trusted")) << r.err;
    EXPECT_TRUE(ws.exists("letter.zuk"));
}

TEST(BatchAnswers, TheOwnerTrustOfANewKeyIsNotAskedAndStaysUndefined) {
    BatchWorkspace ws;
    auto r = ws.batch({"-ka", "dave.zuk"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(has(r.out + r.err, "Would you trust")) << r.err;
    auto listing = ws.run({"--colons", "-kv", "dave"});
    EXPECT_TRUE(has(listing.out, ":q\n")) << listing.out;
}

TEST(BatchAnswers, ANewUserIdOfAKnownKeyIsAdded) {
    BatchWorkspace ws;
    const std::string extra = "Alice at Work <alice@work.example>";
    ws.write("alice-more.zuk",
             zuktest::read_file(zuktest::vector_path("alice.zuk")) + char(0xB4) + char(extra.size()) + extra);
    auto r = ws.batch({"-ka", "alice-more.zuk"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(ws.lists("alice@work.example"));
}

TEST(BatchAnswers, TheKeysOfAReceivedKeyFileAreListedNotAdded) {
    BatchWorkspace ws;
    const std::string before = ws.read("pubring.zuk");
    auto r = ws.batch({"dave.zuk"});
    // A file of keys alone holds no good signature: batch mode ends with 1.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.out + r.err, "Dave Elsewhere")) << r.out << r.err;
    EXPECT_TRUE(ws.read("pubring.zuk") == before);
}

TEST(BatchAnswers, CertifyingIsDoneWithTheGivenPassPhrase) {
    BatchWorkspace ws;
    ASSERT_EQ(ws.batch({"-ka", "dave.zuk"}).exit_code, 0);
    auto r = ws.batch({"-ks", "dave", "-z", "alice pass"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "Key signature certificate added.")) << r.err;
}

TEST(BatchAnswers, RemovingAKeyIsDeclinedUnlessForced) {
    BatchWorkspace ws;
    auto r = ws.batch({"-kr", "bob"});
    EXPECT_EQ(r.exit_code, 16) << r.err;
    EXPECT_TRUE(ws.lists("bob"));
    r = ws.batch({"-kr", "bob", "+force=on"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(ws.lists("bob"));
    EXPECT_TRUE(ws.lists("bob", "secring.zuk")) << "the secret keyring is asked about apart, and kept";
}

}  // namespace
