// The key listing, check and maintenance commands run through the binary.
#include <gtest/gtest.h>

#include "common/test_util.h"
#include "keyring/keyring_builder.h"

using namespace zuktest;

namespace {

// Runs the listing, check and maintenance commands on keyrings in a scratch directory, often after
// damaging a fixture in a known place. The googletest framework builds a new fixture object for
// each test, so every test gets its own directory with intact copies of both keyrings. A test then
// overwrites or adds files, runs the program there and compares exit code, messages, file bytes
// and sometimes the full directory list, which also reveals stray backups or working files.
class KeyringCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir.file("pubring.zuk"), read_file(vector_path("pubring.zuk")));
        write_file(dir.file("secring.zuk"), read_file(vector_path("secring.zuk")));
        // Running inside the scratch directory lets the program find the default keyrings there
        // and resolves the bare file names in the arguments.
        opts.cwd = dir.path();
    }
    RunResult zuk(const std::vector<std::string>& args) { return run_zuk(args, opts); }
    ScratchDir dir;
    RunOptions opts;
};

TEST_F(KeyringCliTest, ListingOfTheFixturesWithFingerprints) {
    // A keyring is a plain sequence of packets, so joining two files gives one valid keyring with
    // three keys.
    write_file(dir.file("three.zuk"), read_file(vector_path("pubring.zuk")) + read_file(vector_path("carol-revoked.zuk")));
    RunResult r = zuk({"-kvc", "three.zuk"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find(FIXTURE_FINGERPRINT_LISTING), std::string::npos)
        << r.out;
}

TEST_F(KeyringCliTest, ViewExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {{"-kv", "alice"}, 0},
        {{"-kv", "example"}, 1},
        {{"-kv", "nobody"}, 67},
        {{"-kvv", "*"}, 0},
        {{"-kv", "alice", "missing"}, 15},
    };
    // Viewing changes nothing, so the cases can share one directory.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        RunResult r = zuk(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    }
    RunResult r = zuk({"-kv", "alice", "missing"});
    EXPECT_NE((r.out + r.err).find("Keyring view error."), std::string::npos);
}

TEST_F(KeyringCliTest, CheckInBatchModeRemovesABadSignature) {
    std::string ring = read_file(vector_path("pubring.zuk"));
    // Turns the E of Example into F, giving "Bob Fxample". Alice's certification covers the user
    // ID text and so no longer verifies, while all packet lengths stay right.
    ring[ring.find("Bob Example") + 4] = 'F';
    write_file(dir.file("pubring.zuk"), ring);
    RunResult r = zuk({"-kc", "+batchmode"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("**** BAD SIGNATURE! ****"), std::string::npos);
    // The 155 bytes that go are the 152-byte signature and the 3-byte trust packet behind it.
    EXPECT_EQ(read_file(dir.file("pubring.zuk")).size(), ring.size() - 155);
    EXPECT_TRUE(file_exists(dir.file("pubring.bak")));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"pubring.bak", "pubring.zuk", "secring.zuk"}));
}

TEST_F(KeyringCliTest, UnreadableKeyringIsLeftAsItWas) {
    // Two stray bytes after the last packet make the keyring unreadable, although the keys before
    // them are intact.
    std::string ring = read_file(vector_path("pubring.zuk")) + std::string("\x07\x07", 2);
    write_file(dir.file("pubring.zuk"), ring);
    for (const char* cmd : {"-kc", "-km"}) {
        SCOPED_TRACE(cmd);
        RunResult r = zuk({cmd, "+batchmode"});
        EXPECT_EQ(r.exit_code, 17) << r.out << r.err;
        EXPECT_EQ(read_file(dir.file("pubring.zuk")), ring);
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"pubring.zuk", "secring.zuk"}));
    }
}

// A check that updates trust bytes has done its job: exit code 0, the
// keyring updated and the old one kept as the backup.
TEST_F(KeyringCliTest, TrustUpdateInBatchModeEndsWithZero) {
    std::string ring = read_file(vector_path("pubring.zuk"));
    // Finds the trust packet B0 01 03 that follows Alice's user ID; adding 2 reaches its last
    // byte, the trust value 3. Searching from the name on skips the trust packet of the key
    // itself.
    size_t uid_trust = ring.find(std::string("\xB0\x01\x03", 3), ring.find("Alice Example")) + 2;
    ring[uid_trust] = 0;   // Alice's own user ID shown as of unknown validity
    for (const char* cmd : {"-km", "-kc"}) {
        SCOPED_TRACE(cmd);
        // Written anew for each command, since the run before has already repaired the trust byte.
        write_file(dir.file("pubring.zuk"), ring);
        RunResult r = zuk({cmd, "+batchmode"});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("1 \"trust parameter(s)\" changed."), std::string::npos) << r.err;
        // The recomputed trust byte is 3 again, so the result equals the untouched fixture.
        EXPECT_EQ(read_file(dir.file("pubring.zuk")), read_file(vector_path("pubring.zuk")));
        EXPECT_EQ(read_file(dir.file("pubring.bak")), ring);
    }
}

TEST_F(KeyringCliTest, MaintenanceOfAKeyFileWithoutTrustPackets) {
    write_file(dir.file("alice.zuk"), read_file(vector_path("alice.zuk")));
    RunResult r = zuk({"-km", "alice.zuk", "+batchmode"});
    // An extracted key file has no trust packets to maintain, so it is refused as not being a
    // public keyring.
    EXPECT_EQ(r.exit_code, 17);
    EXPECT_NE((r.out + r.err).find("File 'alice.zuk' is not a public keyring"), std::string::npos) << r.out << r.err;
}

}  // namespace

namespace {

// A keyring that -kc cannot read to its end fails the command and stays
// exactly as it was: no trust byte rewritten, no backup made.
TEST_F(KeyringCliTest, CheckOfAnUnreadableKeyringFailsAndLeavesIt) {
    const std::string whole = read_file(vector_path("pubring.zuk"));
    // The first cut loses the last trust packet and two bytes of the signature before it, the
    // second ends halfway through the file, and the third leaves only 10 bytes.
    for (size_t cut : {whole.size() - 5, whole.size() / 2, size_t(10)}) {
        SCOPED_TRACE(cut);
        write_file(dir.file("cut.zuk"), whole.substr(0, cut));
        // The user ID comes before the file name, so "*" is given to select every key.
        RunResult r = zuk({"-kc", "*", "cut.zuk", "+batchmode"});
        EXPECT_EQ(r.exit_code, 17) << r.out << r.err;
        EXPECT_EQ(read_file(dir.file("cut.zuk")), whole.substr(0, cut));
        EXPECT_FALSE(file_exists(dir.file("cut.bak")));
    }
}

}  // namespace
