// Checking key signatures: results shown and recorded in trust bytes,
// removal of bad signatures through a working file, mode 1.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keyring/keyring_builder.h"
#include "keycmds/keycheck.h"
#include "keyring/keyring_test_util.h"
#include "support/console.h"
#include "support/settings.h"
#include "support/tempfiles.h"

using namespace zuk;
using namespace zuktest;

namespace {

constexpr long BOB_KEY = 185;                  // offset of Bob's key in pubring.zuk
constexpr long SIG_TRUST = 649 - 1;             // the signature's trust byte (the file's last byte)

struct Check {
    int result;
    std::string out;  // the listing
    std::string err;  // the messages and questions
};

class KeyCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ring = env.dir.file("pubring.zuk");
        fixture = read_file(vector_path("pubring.zuk"));
        write_file(ring, fixture);
    }
    Check check(const std::string& select, int mode) {
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int r = dokeycheck(select, ring, mode);
        fflush(stdout);
        std::string err = ::testing::internal::GetCapturedStderr();
        return {r, ::testing::internal::GetCapturedStdout(), err};
    }
    void type(const std::string& keys) { console.type(keys); }
    // Bob's user ID with one letter changed: Alice's certification no longer fits.
    Bytes tampered() {
        Bytes b = fixture;
        size_t at = b.find("Bob Example");
        b[at + 4] = 'F';
        return b;
    }
    KeyringEnv env;
    std::string ring, fixture;
    TypedKeys console;
};

TEST_F(KeyCheckTest, GoodCertificationLeavesTheKeyringAlone) {
    Check c = check("", 0);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.out,
              "\nKey ring: '" + ring + "'\n"
              "Type Bits/KeyID    Date       User ID\n"
              "pub  1024/6FD7EF8D 2024/03/01 Alice Example <alice@example.org>\n"
              "pub  2048/BFA74DED 2024/03/02 Bob Example <bob@example.org>\n"
              "sig!      6FD7EF8D 2024/03/05  Alice Example <alice@example.org>\n"
              "\n");
    EXPECT_EQ(read_file(ring), fixture);
    EXPECT_EQ(env.dir.list(), std::vector<std::string>{"pubring.zuk"});
}

TEST_F(KeyCheckTest, UncheckedGoodSignatureGetsItsCheckedBit) {
    Bytes b = fixture;
    b[SIG_TRUST] = '\x07';
    write_file(ring, b);
    check("bob", 0);
    EXPECT_EQ(uint8_t(read_file(ring)[SIG_TRUST]), 0x47);
}

TEST_F(KeyCheckTest, BadSignatureKeptOnNoWithTrustUpdated) {
    Bytes bad = tampered();
    write_file(ring, bad);
    type("n\n");
    Check c = check("bob", 0);
    EXPECT_EQ(c.result, 0);
    EXPECT_NE(c.out.find("sig*      6FD7EF8D 2024/03/05  Alice Example <alice@example.org>\n"
                         "                               **** BAD SIGNATURE! ****\n"),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.err.find("Remove bad signatures (Y/n)? "), std::string::npos);
    Bytes after = read_file(ring);
    ASSERT_EQ(after.size(), bad.size());
    EXPECT_EQ(uint8_t(after[SIG_TRUST]), (0xC7 & ~0x47) | 2);
    after[SIG_TRUST] = bad[SIG_TRUST];
    EXPECT_EQ(after, bad);  // only the trust byte changed
    EXPECT_TRUE(env.dir.list() == std::vector<std::string>{"pubring.zuk"});
}

TEST_F(KeyCheckTest, BatchModeRemovesBadSignaturesKeepingABackup) {
    Bytes bad = tampered();
    write_file(ring, bad);
    settings().BATCHMODE = true;
    Check c = check("", 0);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.out.find("Remove bad signatures"), std::string::npos);
    size_t sig_at = 649 - 3 - 152;
    EXPECT_EQ(read_file(ring), bad.substr(0, sig_at));  // signature and its trust packet gone
    Bytes backup = read_file(env.dir.file("pubring.bak"));
    EXPECT_EQ(backup.size(), bad.size());
    EXPECT_EQ(env.dir.list(), (std::vector<std::string>{"pubring.bak", "pubring.zuk"}));
}

// The lock file at the moment the keyring is replaced: its inode.
ino_t lock_inode_at_replacement = 0;
std::string lock_file_watched;

void note_lock_inode() {
    struct stat st {};
    lock_inode_at_replacement = ::stat(lock_file_watched.c_str(), &st) == 0 ? st.st_ino : 0;
}

// In batch mode nothing waits for a person between the walk and the
// removal, so the lock is never let go in between, where another run could
// change the keyring and make this one give up with 8. A lock file left by
// a run killed outright is the one the walk locks; the test keeps it open,
// so that no new lock file can take its inode.
TEST_F(KeyCheckTest, BatchModeHoldsTheLockFromTheWalkToTheRemoval) {
    write_file(ring, tampered());
    settings().BATCHMODE = true;
    lock_file_watched = ring + ".lock";
    write_file(lock_file_watched, "");
    const int kept = ::open(lock_file_watched.c_str(), O_RDONLY);
    struct stat walked {};
    ASSERT_EQ(::fstat(kept, &walked), 0);
    set_replacement_seam(note_lock_inode);
    Check c = check("", 0);
    set_replacement_seam(nullptr);
    ::close(kept);
    EXPECT_EQ(c.result, 0) << c.err;
    EXPECT_EQ(lock_inode_at_replacement, walked.st_ino);
}

TEST_F(KeyCheckTest, UnknownSignerIsReportedButKept) {
    Bytes bob_only = fixture.substr(BOB_KEY);
    bob_only[bob_only.size() - 1] = '\x00';
    write_file(ring, bob_only);
    settings().PUBRING = ring;
    settings().BATCHMODE = true;
    Check c = check("", 0);
    EXPECT_EQ(c.result, 0);
    EXPECT_NE(c.out.find("sig?      6FD7EF8D             (Unknown signator, can't be checked)\n"), std::string::npos)
        << c.out;
    Bytes after = read_file(ring);
    EXPECT_EQ(after.size(), bob_only.size());
    EXPECT_EQ(uint8_t(after.back()), 0x40);
}

// A signer missing from the keyring checked is looked up in the public
// keyring, each through its own index, for every signature met.
TEST_F(KeyCheckTest, SignerFoundInThePublicKeyring) {
    std::string other = env.dir.file("other.zuk");
    Bytes bob = fixture.substr(BOB_KEY);
    write_file(other, bob + bob);
    settings().PUBRING = ring;
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    int r = dokeycheck("", other, 0);
    fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0);
    const std::string good = "sig!      6FD7EF8D 2024/03/05  Alice Example <alice@example.org>\n";
    size_t first = out.find(good);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(good, first + 1), std::string::npos) << out;
    EXPECT_EQ(read_file(other), bob + bob);
}

TEST_F(KeyCheckTest, ModeOneChecksOnlyUncheckedSignatures) {
    // The one line of the check after adding keys is a message.
    Check c = check("", 1);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "\nChecking signatures...\n\n");
    Bytes b = fixture;
    b[SIG_TRUST] = '\x00';
    write_file(ring, b);
    c = check("", 1);
    EXPECT_EQ(c.err,
              "\nChecking signatures...\n"
              "pub  2048/BFA74DED 2024/03/02 Bob Example <bob@example.org>\n"
              "sig!      6FD7EF8D 2024/03/05  Alice Example <alice@example.org>\n"
              "\n");
    EXPECT_EQ(uint8_t(read_file(ring)[SIG_TRUST]), 0x40);
}

TEST_F(KeyCheckTest, RevokedKeyAndCompromiseCertificate) {
    Bytes carol = read_file(vector_path("carol-revoked.zuk"));
    // Give the key and its user ID their trust packets, as a keyring holds them.
    size_t key_len = 3 + ((uint8_t(carol[1]) << 8) | uint8_t(carol[2]));
    size_t uid_at = carol.find('\xB4', key_len);
    write_file(ring, carol.substr(0, key_len) + trust(0) + carol.substr(key_len, uid_at - key_len) +
                         carol.substr(uid_at) + trust(0));
    Check c = check("", 0);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.out,
              "\nKey ring: '" + ring + "'\n"
              "Type Bits/KeyID    Date       User ID\n"
              "pub   512/EB748629 2024/03/03 *** KEY REVOKED ***\n"
              "                                Carol Revoked <carol@example.org>\n"
              "\n");
}

// A keyring that cannot be read through is refused before anything in it
// changes, even where earlier signatures would have had trust bytes rewritten.
TEST_F(KeyCheckTest, UnreadableKeyringIsNeverRewritten) {
    // The signature's trust byte without its checked bit: a check that got
    // as far as the signature would rewrite it.
    Bytes unchecked = fixture;
    unchecked[SIG_TRUST] = '\x87';
    struct Case {
        const char* name;
        Bytes ring;
    } cases[] = {
        {"bad type byte after a bad signature", tampered() + Bytes{'\x07', '\x07'}},
        {"trust packet of length 2 at the end", unchecked + Bytes{'\xB0', '\x02', '\x00', '\x00'}},
        {"trust packet of length 0 at the end", unchecked + Bytes{'\xB0', '\x00'}},
    };
    settings().BATCHMODE = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        write_file(ring, k.ring);
        MsgCapture cap;
        Check c = check("", 0);
        EXPECT_EQ(c.result, -1);
        EXPECT_EQ(read_file(ring), k.ring);
        EXPECT_NE(cap.text().find("Could not read key from file"), std::string::npos);
        EXPECT_EQ(env.dir.list(), std::vector<std::string>{"pubring.zuk"});
    }
}

}  // namespace
