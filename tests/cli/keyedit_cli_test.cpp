// Editing, disabling and revoking keys through the real binary at a
// terminal: the dialogues of -ke and -kd, what the changed keyrings then do
// for the other commands, and the refusals with their exit codes.
#include <gtest/gtest.h>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

// Drives the key editing commands through terminal dialogues, then runs other commands on the same
// workspace to see what the edited keyrings allow. Each test starts from fresh copies of both
// fixture keyrings, so a comparison with the fixture tells whether a keyring was changed. Pass
// phrases come either from the environment, which keeps their prompt out of the dialogue, or from
// typed replies. Keyrings are compared inside EXPECT_TRUE, so a failure does not print their
// binary contents.
std::string fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A workspace holding Alice's and Bob's public and secret keys, plus a small text file for the
// encryption and signing runs.
struct KeyWorkspace : Workspace {
    KeyWorkspace() {
        add_fixture("pubring.zuk");
        add_fixture("secring.zuk");
        write("letter.txt", "a letter\n");
    }
    RunOptions with_pass(const std::string& pass) const {
        RunOptions o;
        // Without a pass phrase the variable is not set at all, which differs from setting it to
        // nothing.
        if (!pass.empty()) o.env["ZUKPASS"] = pass;
        return o;
    }
};

}  // namespace

// The owner revokes Bob's key: it then lists as revoked, its certificate
// passes the key check, and it can no longer be encrypted to.
TEST(KeyeditCli, RevokedKeyListsAsRevokedAndIsRefused) {
    KeyWorkspace ws;
    // Making the certificate takes Bob's secret key, whose pass phrase comes from ZUKPASS, so the
    // dialogue has no step for it.
    auto r = ws.run_pty({"-kd", "bob"}, {{"for \"Bob Example <bob@example.org>\" (y/N)? ", "y\r"},
                                         {"Key compromise certificate created.", ""}},
                        ws.with_pass("bob pass"));
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(ws.read("pubring.bak") == fixture("pubring.zuk"));
    EXPECT_TRUE(ws.working_files().empty());

    auto v = ws.run({"-kv"});
    // The revocation notice takes the place of the user ID on the key line, and the user ID moves
    // to a line of its own.
    EXPECT_TRUE(has(v.out, "pub  2048/BFA74DED 2024/03/02 *** KEY REVOKED ***\n"
                           "                              Bob Example <bob@example.org>\n"))
        << v.out;
    auto c = ws.run({"-kc", "+batchmode"});
    EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
    EXPECT_TRUE(has(c.out, "*** KEY REVOKED ***")) << c.out;
    EXPECT_FALSE(has(c.out, "Bad")) << c.out;
    EXPECT_TRUE(has(c.out, "# BFA74DED")) << c.out;

    auto e = ws.run({"-e", "letter.txt", "bob", "+batchmode"});
    EXPECT_NE(e.exit_code, 0) << e.out << e.err;
    EXPECT_TRUE(has(e.out + e.err, "Sorry, this key has been revoked by its owner.")) << e.out << e.err;
    // The refusal must come before any output file is made.
    EXPECT_FALSE(ws.exists("letter.zuk"));

    // A revoked key cannot be edited: refused before any question.
    std::string revoked = ws.read("pubring.zuk");
    auto k = ws.run_pty({"-ke", "bob"}, {{"Keyring edit error.", ""}});
    ASSERT_FALSE(k.timed_out) << k.screen;
    EXPECT_EQ(k.exit_code, 14) << k.screen;
    EXPECT_TRUE(has(k.screen, "This key has been revoked by its owner.")) << k.screen;
    EXPECT_FALSE(has(k.screen, "(y/N)")) << k.screen;
    // Compared with the keyring as read after the revocation, since by now it differs from the
    // fixture.
    EXPECT_TRUE(ws.read("pubring.zuk") == revoked);
}

// Declining the revocation leads to the disable question; a disabled key is
// passed over for encryption, and enabling it again restores the keyring.
TEST(KeyeditCli, DisabledKeyIsRefusedForEncryptionUntilEnabled) {
    KeyWorkspace ws;
    // The first reply declines the revocation and the second disables the key. No pass phrase is
    // supplied, as disabling does not need one.
    auto r = ws.run_pty({"-kd", "bob"}, {{"(y/N)? ", "n\r"}, {"Disable this key (y/N)? ", "y\r"}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(ws.read("pubring.zuk") != fixture("pubring.zuk"));
    auto v = ws.run({"-kvv", "bob"});
    // The minus sign right after pub marks the disabled key.
    EXPECT_TRUE(has(v.out, "pub- 2048/BFA74DED 2024/03/02 Bob Example <bob@example.org>\n")) << v.out;

    auto e = ws.run({"-e", "letter.txt", "bob", "+batchmode"});
    EXPECT_NE(e.exit_code, 0) << e.out << e.err;
    EXPECT_TRUE(has(e.out + e.err, "Key matching userid 'bob' is disabled in file '")) << e.out << e.err;
    // The key must be reported as disabled and not as missing, which would send the user looking
    // for a key that is there.
    EXPECT_FALSE(has(e.out + e.err, "not found")) << e.out << e.err;
    EXPECT_FALSE(ws.exists("letter.zuk"));

    // The same command works in both directions: for a key already disabled, the second question
    // offers to enable it.
    r = ws.run_pty({"-kd", "bob"},
                   {{"(y/N)? ", "n\r"}, {"Do you want to enable this key again (y/N)? ", "y\r"}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    // Disabling must be fully reversible, so the keyring has to match the fixture byte for byte
    // again.
    EXPECT_TRUE(ws.read("pubring.zuk") == fixture("pubring.zuk"));
    e = ws.run({"-e", "letter.txt", "bob", "+batchmode"});
    EXPECT_EQ(e.exit_code, 0) << e.out << e.err;
    EXPECT_TRUE(ws.exists("letter.zuk"));
}

// -ke without a user ID asks for one; the new pass phrase then unlocks the
// key and the old one no longer does.
TEST(KeyeditCli, ChangedPassPhraseUnlocksAndTheOldOneDoesNot) {
    KeyWorkspace ws;
    // The same pass phrase prompt appears twice with different meanings: first it unlocks the key
    // with the old phrase, later it takes the new one, which is then repeated. The order of the
    // steps is what tells them apart.
    auto r = ws.run_pty({"-ke"}, {{"\nA user ID is required to select the key you want to edit. ", ""},
                                  {"\nEnter the key's user ID: ", "alice\r"},
                                  {"Enter pass phrase: ", "alice pass\r"},
                                  {"Do you want to add a new user ID (y/N)? ", "n\r"},
                                  {"Do you want to change your pass phrase (y/N)? ", "y\r"},
                                  {"Enter pass phrase: ", "fresh words\r"},
                                  {"Enter same pass phrase again: ", "fresh words\r"},
                                  {"(No need to update public key ring)", ""}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    // The typed pass phrase must not be echoed to the screen.
    EXPECT_FALSE(has(r.screen, "fresh words")) << r.screen;
    // The pass phrase protects only the secret key, so the public keyring stays the same while the
    // secret one is rewritten with a backup.
    EXPECT_TRUE(ws.read("pubring.zuk") == fixture("pubring.zuk"));
    EXPECT_TRUE(ws.read("secring.bak") == fixture("secring.zuk"));
    EXPECT_TRUE(ws.working_files().empty());

    // The old pass phrase is tried first, because the successful run below creates letter.zuk and
    // the check that no output exists would then fail.
    auto old = ws.run({"-s", "letter.txt", "-u", "alice", "+batchmode"}, ws.with_pass("alice pass"));
    EXPECT_NE(old.exit_code, 0) << old.out << old.err;
    EXPECT_FALSE(ws.exists("letter.zuk"));
    auto fresh = ws.run({"-s", "letter.txt", "-u", "alice", "+batchmode"}, ws.with_pass("fresh words"));
    EXPECT_EQ(fresh.exit_code, 0) << fresh.out << fresh.err;
    EXPECT_TRUE(ws.exists("letter.zuk"));
}

// A user ID added at the terminal becomes the key's primary one, certified
// by the key itself (AUTOSIGN), and the listing shows it first.
TEST(KeyeditCli, AddedPrimaryUserIdListsFirst) {
    KeyWorkspace ws;
    // With autosign on, the new user ID is signed by Alice's own key, so her pass phrase is
    // supplied through ZUKPASS.
    auto r = ws.run_pty({"-ke", "alice", "+autosign=on"},
                        {{"Do you want to add a new user ID (y/N)? ", "y\r"},
                         {"Enter the new user ID: ", "Alice New <new@example.org>\r"},
                         {"primary user ID for this key (y/N)? ", "y\r"},
                         {"Do you want to change your pass phrase (y/N)? ", "n\r"},
                         {"Public key ring updated.", ""}},
                        ws.with_pass("alice pass"));
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    auto v = ws.run({"-kvv", "alice"});
    // The new user ID has moved up to the key line. The signature under it carries the key's own
    // ID, 6FD7EF8D, and the old user ID follows without one.
    EXPECT_TRUE(has(v.out, "pub  1024/6FD7EF8D 2024/03/01 Alice New <new@example.org>\n"
                           "sig       6FD7EF8D             Alice New <new@example.org>\n"
                           "                              Alice Example <alice@example.org>\n"))
        << v.out;
    // The listing shows only that a signature is present; this run checks that it is also valid.
    auto c = ws.run({"-kc", "+batchmode"});
    EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
    EXPECT_FALSE(has(c.out, "Bad")) << c.out;
}

TEST(KeyeditCli, RefusalsAndFailuresKeepTheKeyrings) {
    // Each case gives a command, its dialogue and the expected exit code. For an unknown key -kd
    // first asks for another keyring file, and only after a bare Enter does it end with 67.
    // Declining both questions counts as a failure too, with exit code 18.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<zuktest::PtyStep> steps;
        int exit_code;
        const char* message;
    } cases[] = {
        {"-kd in batch mode", {"-kd", "bob", "+batchmode"}, {}, 4, "Invalid arguments."},
        {"-ke in filter mode", {"-ke", "alice", "-f"}, {}, 4, "Invalid arguments."},
        {"-ke unknown key", {"-ke", "nobody"}, {}, 67, "Key not found in key ring"},
        {"-kd unknown key", {"-kd", "nobody"}, {{"Enter public key filename: ", "\r"}}, 67, "not found in file"},
        {"-kd declined", {"-kd", "bob"}, {{"(y/N)? ", "n\r"}, {"Disable this key (y/N)? ", "\r"}}, 18, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyWorkspace ws;
        auto r = ws.run_pty(c.args, c.steps);
        ASSERT_FALSE(r.timed_out) << r.screen;
        EXPECT_EQ(r.exit_code, c.exit_code) << r.screen;
        EXPECT_TRUE(has(r.screen, c.message)) << r.screen;
        EXPECT_TRUE(ws.read("pubring.zuk") == fixture("pubring.zuk"));
        EXPECT_TRUE(ws.read("secring.zuk") == fixture("secring.zuk"));
        // A backup would show that the keyring had been rewritten, even if its bytes came out the
        // same.
        EXPECT_FALSE(ws.exists("pubring.bak"));
        EXPECT_TRUE(ws.working_files().empty());
    }
}
