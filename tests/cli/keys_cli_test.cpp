// Public-key messages and key commands through the real binary, with a
// copy of the fixture keyrings in the scratch directory: the fixtures of the
// independent implementation read to their plaintext, what zuk sends to
// the fixture keys reads back, and the key sub-commands' exit codes.
#include <gtest/gtest.h>

#include <ostream>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

// Runs the real zuk binary in a scratch workspace and checks the exit code, the messages, the
// stored file and often that no working file is left. Three tables of cases, for reading fixtures,
// for sending and reading back, and for key commands, each drive one parameterised test; single
// tests cover the rest. Every test builds its own workspace, so nothing carries over between
// tests, but the runs inside a test are in order, because a later one may read the file an earlier
// one left.
std::string fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }

// Puts both fixture keyrings in place, so a test can act as Alice or Bob without generating keys
// first.
struct KeyWorkspace : Workspace {
    KeyWorkspace() {
        add_fixture("pubring.zuk");
        add_fixture("secring.zuk");
    }
    // Hands the pass phrase over in the environment, so the run need not ask for it. An empty
    // string still makes the entry: cases without a pass phrase have ZUKPASS set to nothing in
    // their options, not left out.
    RunOptions as(const std::string& pass) const {
        RunOptions o;
        o.env["ZUKPASS"] = pass;
        return o;
    }
};

// The label becomes the last part of the test's name, so it must be unique in its table and hold
// only letters, digits and underscores. The label clearsigned also switches how the text is
// compared.
struct ReadCase {
    const char* label;
    // Every entry is copied in as a fixture as well as passed on the command line, so an option
    // placed here would be looked up as a fixture file.
    std::vector<std::string> args;  // the first is the fixture read
    const char* pass;
    // The name of a fixture file holding the expected bytes, not the text itself.
    const char* plaintext;          // "" when the run stores nothing
    const char* report;             // expected in the messages
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of its type. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class KeysCliFixture : public ::testing::TestWithParam<ReadCase> {};

TEST_P(KeysCliFixture, ReadsTheFixture) {
    const ReadCase& c = GetParam();
    KeyWorkspace ws;
    for (const auto& a : c.args) ws.add_fixture(a);
    std::vector<std::string> args = c.args;
    // A fixed output name lets one check serve the whole table; without -o the name follows the
    // input, as to-alice.zuk gives to-alice in the batch mode test.
    args.insert(args.end(), {"-o", "out"});
    auto r = ws.run(args, ws.as(c.pass));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
    if (*c.plaintext) {
        std::string want = fixture(c.plaintext);
        if (std::string(c.label) == "clearsigned") want = zuktest::without_trailing_spaces(want);
        EXPECT_EQ(ws.read("out"), want);
    } else {
        EXPECT_FALSE(ws.exists("out"));
    }
    EXPECT_TRUE(ws.working_files().empty());
    EXPECT_EQ(ws.read("pubring.zuk"), fixture("pubring.zuk"));
}

// The two to_both cases read one message with either recipient's pass phrase, which shows that
// both can open it.
INSTANTIATE_TEST_SUITE_P(
    Vectors, KeysCliFixture,
    ::testing::Values(
        ReadCase{"to_alice", {"to-alice.zuk"}, "alice pass", "data.bin", "Key for user ID: Alice Example"},
        ReadCase{"to_bob_armored", {"to-bob.asc"}, "bob pass", "plain.txt", "Key for user ID: Bob Example"},
        ReadCase{"to_both_as_bob", {"to-both.zuk"}, "bob pass", "plain.txt", "Pass phrase is good."},
        ReadCase{"to_both_as_alice", {"to-both.zuk"}, "alice pass", "plain.txt", "Pass phrase is good."},
        ReadCase{"signed_md5", {"signed-md5.zuk"}, "", "data.bin",
                 "Good signature from user \"Alice Example <alice@example.org>\"."},
        ReadCase{"signed_text_sha1", {"signed-text-sha1.zuk"}, "", "plain.txt",
                 "Signature made using the SHA1 message digest algorithm."},
        ReadCase{"signed_encrypted", {"signed-encrypted.zuk"}, "bob pass", "plain.txt",
                 "Good signature from user \"Alice Example <alice@example.org>\"."},
        ReadCase{"clearsigned", {"clearsigned.asc"}, "", "plain.txt",
                 "Good signature from user \"Alice Example <alice@example.org>\"."},
        ReadCase{"detached", {"data.sig", "data.bin"}, "", "", "Good signature from user \"Alice Example"}),
    [](const auto& info) { return std::string(info.param.label); });

// In batch mode a run without a good signature ends with 1.
TEST(KeysCli, BatchModeWantsAGoodSignature) {
    KeyWorkspace ws;
    ws.add_fixture("to-alice.zuk");
    ws.add_fixture("signed-encrypted.zuk");
    auto r = ws.run({"to-alice.zuk", "+batchmode=on"}, ws.as("alice pass"));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // The 1 above does not mean a failed decryption: the plaintext is stored in full, and only the
    // missing signature sets the code.
    EXPECT_EQ(ws.read("to-alice"), fixture("data.bin"));
    r = ws.run({"signed-encrypted.zuk", "+batchmode=on"}, ws.as("bob pass"));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(KeysCli, WrongPassPhraseFailsWithCode31) {
    KeyWorkspace ws;
    ws.add_fixture("to-alice.zuk");
    auto r = ws.run({"to-alice.zuk", "+batchmode=on"}, ws.as("not alice"));
    EXPECT_EQ(r.exit_code, 31) << r.out << r.err;
    EXPECT_FALSE(ws.exists("to-alice"));
    EXPECT_TRUE(ws.working_files().empty());
}

struct SendCase {
    const char* label;
    std::vector<std::string> options;  // before the file and the recipients
    std::vector<std::string> recipients;
    // The name zuk is expected to choose by itself: letter.asc when the first option group holds
    // the letter a, otherwise letter.zuk.
    const char* output;
    const char* read_pass;             // ZUKPASS when reading back
    // Also decides the exit code wanted: empty means no signature, for which batch mode gives 1
    // even though the text is decrypted.
    const char* report;                // expected when reading back ("" none)
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.label; }

class KeysCliSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(KeysCliSend, ReadsBackWithTheFixtureKeys) {
    const SendCase& c = GetParam();
    KeyWorkspace ws;
    // The three blanks at the end of the second line separate the two outcomes: a clearsigned
    // message loses them, every other form must bring them back.
    const std::string text = "To the fixture keys.\nSecond line   \n";
    ws.write("letter.txt", text);
    std::vector<std::string> args = c.options;
    args.push_back("letter.txt");
    args.insert(args.end(), c.recipients.begin(), c.recipients.end());
    args.push_back("+batchmode=on");
    // Alice's pass phrase serves the cases that sign without -u, where she is the default signer.
    // sign_sha1 signs as Bob, so it brings his pass phrase in its own options with -z.
    auto r = ws.run(args, ws.as("alice pass"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_TRUE(ws.exists(c.output)) << r.out;
    EXPECT_TRUE(ws.working_files().empty());

    r = ws.run({c.output, "-o", "back", "+batchmode=on"}, ws.as(c.read_pass));
    EXPECT_EQ(r.exit_code, *c.report ? 0 : 1) << r.out << r.err;
    if (*c.report) {
        EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
    }
    std::string want = std::string(c.label) == "clearsigned" ? zuktest::without_trailing_spaces(text) : text;
    EXPECT_EQ(ws.read("back"), want);
    EXPECT_TRUE(ws.working_files().empty());
}

// The hexadecimal recipient is Alice's key ID. Reading that message with her pass phrase shows
// that the ID picked her key and that naming Bob after it did not replace her.
INSTANTIATE_TEST_SUITE_P(
    Table, KeysCliSend,
    ::testing::Values(
        SendCase{"encrypt_to_bob", {"-e"}, {"Bob"}, "letter.zuk", "bob pass", ""},
        SendCase{"encrypt_to_both_by_key_id", {"-ea"}, {"0x6FD7EF8D", "Bob"}, "letter.asc", "alice pass", ""},
        SendCase{"sign", {"-s"}, {}, "letter.zuk", "", "Good signature from user \"Alice Example"},
        SendCase{"sign_sha1", {"-sx", "-u", "Bob", "-zbob pass"}, {}, "letter.zuk", "", "SHA1 message digest"},
        SendCase{"clearsigned", {"-sta"}, {}, "letter.asc", "", "Good signature from user \"Alice"},
        SendCase{"sign_and_encrypt", {"-es"}, {"Bob"}, "letter.zuk", "bob pass", "Good signature"},
        SendCase{"sign_and_encrypt_armored_text", {"-esat"}, {"Alice"}, "letter.asc", "alice pass",
                 "Good signature"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(KeysCli, DetachedSignatureFindsItsText) {
    KeyWorkspace ws;
    ws.write("letter.txt", "signed apart\n");
    auto r = ws.run({"-sb", "letter.txt", "+batchmode=on"}, ws.as("alice pass"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_TRUE(ws.exists("letter.sig"));
    r = ws.run({"letter.sig", "letter.txt", "+batchmode=on"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("Good signature from user \"Alice"), std::string::npos) << r.err;
    ws.write("letter.txt", "signed apart, then changed\n");
    r = ws.run({"letter.sig", "letter.txt", "+batchmode=on"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Bad signature"), std::string::npos) << r.err;
}

TEST(KeysCli, ResponseFileBlankLineEndsTheRecipients) {
    KeyWorkspace ws;
    ws.write("letter.txt", "for Alice only\n");
    // The first line is a comment, Alice is taken as a recipient, and the blank line ends the
    // list. If reading went on past it, Bob could decrypt the message below.
    ws.write("list", "# who gets it\nAlice\n\nBob\n");
    auto r = ws.run({"-e", "letter.txt", "-@list", "+batchmode=on"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = ws.run({"letter.zuk", "-o", "back"}, ws.as("bob pass"));
    EXPECT_NE(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(ws.exists("back"));
    r = ws.run({"letter.zuk", "-o", "back"}, ws.as("alice pass"));
    // Alice's success shows that the message is sound and that Bob failed for want of a key to
    // him.
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

struct KeyCommand {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    const char* text;
};

void PrintTo(const KeyCommand& c, std::ostream* os) { *os << c.label; }

class KeysCliCommand : public ::testing::TestWithParam<KeyCommand> {};

// Because the keyring is compared afterwards, the table can hold only commands that fail or leave
// the public keyring as it was. A command that succeeds in changing it needs a test of its own.
TEST_P(KeysCliCommand, ExitCode) {
    const KeyCommand& c = GetParam();
    KeyWorkspace ws;
    ws.add_fixture("carol-revoked.zuk");
    auto r = ws.run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    EXPECT_EQ(ws.read("pubring.zuk"), fixture("pubring.zuk"));
    EXPECT_TRUE(ws.working_files().empty());
}

// The codes of -kv depend on the selecting text as well as on the count: alice finds one key and
// gives 0, example finds two and gives 1, nobody finds none and gives 67, while no text at all
// also lists two keys but gives 0. A lone argument carol-revoked.zuk is taken as a keyring, not as
// a user ID.
INSTANTIATE_TEST_SUITE_P(
    Table, KeysCliCommand,
    ::testing::Values(
        KeyCommand{"view_all", {"-kv"}, 0, "2 matching keys found."},
        KeyCommand{"view_star", {"-kv", "*"}, 0, "Bob Example"},
        KeyCommand{"view_one", {"-kv", "alice"}, 0, "1 matching key found."},
        KeyCommand{"view_several", {"-kv", "example"}, 1, "2 matching keys found."},
        KeyCommand{"view_none", {"-kv", "nobody"}, 67, "0 matching keys found."},
        KeyCommand{"view_keyring_argument", {"-kv", "carol-revoked.zuk"}, 0, "*** KEY REVOKED ***"},
        KeyCommand{"view_keyring_completed", {"-kv", "carol", "carol-revoked"}, 0, "Carol Revoked"},
        KeyCommand{"view_fingerprint", {"-kvc", "bob"}, 0,
                   "Key fingerprint = 86 15 A7 0F 56 9F F5 32  60 9C E0 9B 81 9D 21 89"},
        KeyCommand{"view_verbose", {"-kvv", "bob"}, 0, "Alice Example"},
        KeyCommand{"view_missing_keyring", {"-kv", "x", "nosuchring"}, 15, "Keyring view error."},
        KeyCommand{"extract_batch_no_userid", {"-kx", "+batchmode=on"}, 127,
                   "A user ID is required to select the key you want to extract."},
        KeyCommand{"add_missing_key_file", {"-ka", "nosuchkey"}, 11, "Key file 'nosuchkey.zuk' does not exist."},
        KeyCommand{"add_without_file", {"-ka"}, 5, "Invalid arguments."},
        KeyCommand{"check_signatures", {"-kc", "bob"}, 0, "Alice Example <alice@example.org>"},
        KeyCommand{"check_all", {"-kc"}, 0, "Bob Example"},
        KeyCommand{"maintenance_check", {"-km"}, 0, "Bob Example"},
        KeyCommand{"certify_without_pass_phrase", {"-ks", "alice", "+batchmode=on"}, 18,
                   "Key signature error."},
        KeyCommand{"keygen_bad_size", {"-kg", "abc"}, 10, "Keygen error."},
        KeyCommand{"check_missing_keyring", {"-kc", "x", "nosuchring"}, 17, "Keyring check error."},
        KeyCommand{"maintenance_missing_keyring", {"-km", "nosuchring"}, 17, "Maintenance pass error."},
        KeyCommand{"encrypt_to_unknown_user", {"-e", "pubring.zuk", "nobody", "-o", "out"}, 21,
                   "Encryption error\n"},
        KeyCommand{"sign_with_unknown_key", {"-s", "pubring.zuk", "-u", "nobody", "-o", "out", "+batchmode=on"},
                   20, "Signature error\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

// k, v, v is the verbose listing; a capital V after k is a plain v.
TEST(KeysCli, VerboseListingLetters) {
    KeyWorkspace ws;
    auto verbose = ws.run({"-kvv", "bob"});
    auto capital = ws.run({"-kV", "bob"});
    auto split = ws.run({"-k", "-v", "-v", "bob"});
    EXPECT_NE(verbose.out.find("sig"), std::string::npos) << verbose.out;
    // This relies on the listing having no other lower-case sig in it, in a user ID for example,
    // since the whole output is searched.
    EXPECT_EQ(capital.out.find("sig"), std::string::npos) << capital.out;
    EXPECT_NE(split.out.find("sig"), std::string::npos) << split.out;
    for (const auto* r : {&verbose, &capital, &split}) EXPECT_EQ(r->exit_code, 0);
}

}  // namespace

namespace {

// A received key file is listed, and adding it is only offered.
TEST(KeysCli, ReceivedKeyFileIsListed) {
    for (const char* name : {"alice.zuk", "alice.asc"}) {
        KeyWorkspace ws;
        ws.add_fixture(name);
        auto r = ws.run({name});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("File contains key(s).  Contents follow..."), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("Alice Example <alice@example.org>"), std::string::npos);
        EXPECT_NE(r.err.find("Do you want to add this keyfile to keyring"), std::string::npos);
        EXPECT_FALSE(ws.exists("alice"));
        EXPECT_EQ(ws.read("pubring.zuk"), fixture("pubring.zuk"));
        EXPECT_TRUE(ws.working_files().empty());

        r = ws.run({name, "+batchmode=on"});
        EXPECT_EQ(r.out.find("Do you want to add"), std::string::npos) << r.out;
    }
}

}  // namespace

namespace {

// With option d the signature found after decryption stays in front of the
// data in the stored file.
TEST(KeysCli, DecryptOnlyKeepsTheSignatureAfterDecryption) {
    KeyWorkspace ws;
    ws.add_fixture("signed-encrypted.zuk");
    auto r = ws.run({"-d", "signed-encrypted.zuk", "-o", "kept.zuk"}, ws.as("bob pass"));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("This file has a signature, which will be left in place."), std::string::npos);
    std::string kept = ws.read("kept.zuk");
    ASSERT_FALSE(kept.empty());
    // Plain char may be signed, in which case 0x89 would be read as -119 and not equal 137.
    EXPECT_EQ(static_cast<uint8_t>(kept[0]), 0x89);
    // The kept file is itself a signed message.
    r = ws.run({"kept.zuk", "-o", "back"});
    // No pass phrase is given, so this passes only if the encryption is gone and the signature
    // alone is left to check.
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("back"), fixture("plain.txt"));
    EXPECT_TRUE(ws.working_files().empty());
}

}  // namespace

TEST(KeysCli, SecretKeyWithItsPrimesStoredLargerFirstSignsAndDecrypts) {
    // Dave's key was made elsewhere: its secret packet stores p > q, and the
    // coefficient for that order. The private operation must give the right
    // answer with it, for a message to it as for a signature by it.
    Workspace ws;
    // Stored under the names of the default keyrings, the Dave files take the place of the fixture
    // rings that KeyWorkspace would have put there.
    ws.add_fixture("dave.zuk", "pubring.zuk");
    ws.add_fixture("dave-pq-sec.zuk", "secring.zuk");
    ws.add_fixture("to-dave.zuk");
    RunOptions dave;
    dave.env["ZUKPASS"] = "dave pass";
    auto r = ws.run({"to-dave.zuk", "-o", "out"}, dave);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("out"), fixture("data.bin"));

    ws.write("note.txt", "signed by a key made elsewhere\n");
    r = ws.run({"-s", "note.txt", "-u", "dave", "+batchmode=on"}, dave);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // Batch mode makes 0 depend on a good signature, so a wrong private result when signing cannot
    // pass unnoticed here.
    r = ws.run({"note.zuk", "-o", "back", "+batchmode=on"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Good signature from user \"Dave Elsewhere <dave@example.org>\""),
              std::string::npos) << r.out << r.err;
    EXPECT_EQ(ws.read("back"), "signed by a key made elsewhere\n");
}
