// The key commands -ka, -kx, -kr and -krs end to end: argument rules and
// defaults, exit codes, and the offer to add a received key file.
#include <gtest/gtest.h>

#include "cli/cli_helpers.h"

using namespace zuktest;
using namespace zukcli;

namespace {

// Runs the program in scratch workspaces seeded with fixture keyrings and judges it from outside,
// by exit code, message text and the bytes of the files it leaves. Plain runs cover batch and
// filter mode, while terminal runs answer the questions in the order they appear. Within a test
// the commands share one workspace, so a later step sees the keyring the earlier ones left. Byte
// offsets such as 185 and 494 are tied to the packet layout of the pubring.zuk fixture and must
// change with it.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(KeyaddCliTest, AddExitCodesAndKeyFileNames) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {{"-ka", "nothere"}, 11, "Key file 'nothere.zuk' does not exist."},
        {{"-ka"}, 5, "Invalid arguments."},
        {{"-ka", "notes.txt"}, 12, "Keyring add error."},
        {{"-ka", "bob"}, 0, "1 new key(s)"},  // completed to bob.zuk
    };
    for (const Case& c : cases) {
        // A new workspace for each case, because the check below that no pubring.zuk exists would
        // fail if an earlier successful add had left one.
        Workspace ws;
        ws.add_fixture("bob.zuk");
        ws.write("notes.txt", "no keys in here\n");
        std::vector<std::string> args{"+batchmode"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = ws.run(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back() << r.out << r.err;
        EXPECT_TRUE(has(r.out + r.err, c.message)) << c.args.back() << r.out << r.err;
        EXPECT_TRUE(ws.working_files().empty());
        // A failed add must not leave a newly created keyring behind.
        if (c.exit_code != 0) {
            EXPECT_FALSE(ws.exists("pubring.zuk")) << c.args.back();
        }
    }
}

TEST(KeyaddCliTest, AddChoosesKeyringByFirstByteOrArgument) {
    Workspace ws;
    // The secret keyring is stored under a neutral name, so only its contents can send the keys to
    // secring.zuk.
    ws.add_fixture("secring.zuk", "keys.zuk");
    RunResult r = ws.run({"+batchmode", "-ka", "keys.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("secring.zuk"), ws.read("keys.zuk"));  // secret keys take no trust packets
    EXPECT_FALSE(ws.exists("pubring.zuk"));

    ws.add_fixture("bob.zuk");
    r = ws.run({"+batchmode", "-ka", "bob.zuk", "other"});  // completed always
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(ws.exists("other.zuk"));
    EXPECT_FALSE(ws.exists("pubring.zuk"));
}

TEST(KeyaddCliTest, AddFromStandardInputInFilterMode) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    RunOptions opts;
    opts.stdin_data = zuktest::read_file(vector_path("carol-revoked.zuk"));
    // With f the key file comes from standard input, and the add messages are expected on standard
    // error.
    RunResult r = ws.run({"+batchmode", "-kaf"}, opts);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "1 new key(s)")) << r.err;
    RunResult list = ws.run({"-kv"});
    // The fixture keyring holds two keys, Alice's and Bob's, so adding Carol's gives three.
    EXPECT_TRUE(has(list.out, "3 matching keys found")) << list.out;
    EXPECT_TRUE(ws.working_files().empty());
}

TEST(KeyaddCliTest, ExtractToFileArmorAndStandardOutput) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    RunResult r = ws.run({"-kx", "alice", "a"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The extracted file must equal the fixture byte for byte, so a changed packet order or a
    // trust packet carried over from the keyring would fail here.
    EXPECT_EQ(ws.read("a.zuk"), zuktest::read_file(vector_path("alice.zuk")));
    r = ws.run({"-kxa", "alice", "b"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("b.asc"), zuktest::read_file(vector_path("alice.asc")));
    r = ws.run({"-kxf", "bob"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, zuktest::read_file(vector_path("bob.zuk")));
    r = ws.run({"-kxf", "nobody"});
    EXPECT_EQ(r.exit_code, 67) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ws.working_files().empty());
}

TEST(KeyaddCliTest, ExtractFailures) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    RunResult r = ws.run({"+batchmode", "-kx"});
    EXPECT_EQ(r.exit_code, 127);
    EXPECT_TRUE(has(r.err, "A user ID is required to select the key you want to extract.")) << r.err;
    // The third argument names the keyring to extract from. It does not exist, and the output file
    // must not be created before that is noticed.
    r = ws.run({"+batchmode", "-kx", "alice", "out.zuk", "missing"});
    EXPECT_EQ(r.exit_code, 13) << r.out;
    EXPECT_TRUE(has(r.err, "Keyring extract error.")) << r.err;
    EXPECT_FALSE(ws.exists("out.zuk"));
}

TEST(KeyaddCliTest, RemoveExitCodes) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    const std::string ring = ws.read("pubring.zuk");
    RunResult r = ws.run({"+batchmode", "-kr", "bob"});  // the question defaults to no
    EXPECT_EQ(r.exit_code, 16) << r.out;
    EXPECT_TRUE(has(r.err, "Keyring remove error.")) << r.err;
    r = ws.run({"+batchmode", "-krs", "bob"});
    EXPECT_EQ(r.exit_code, 4) << r.out << r.err;
    r = ws.run({"+batchmode", "-kr", "nobody"});
    EXPECT_EQ(r.exit_code, 67) << r.out;
    // One comparison covers the three refused removals above, so it has to stay before the forced
    // one.
    EXPECT_EQ(ws.read("pubring.zuk"), ring);
    // +force lets the removal go ahead in batch mode, where the same question ended the first run
    // with exit code 16.
    r = ws.run({"+batchmode", "+force", "-kr", "bob", "pubring"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // Alice's key with its user ID and trust packets takes up the first 185 bytes. Bob's entry is
    // all that follows, so removing it leaves exactly that prefix.
    EXPECT_EQ(ws.read("pubring.zuk"), ring.substr(0, 185));
    EXPECT_EQ(ws.read("pubring.bak"), ring);
}

TEST(KeyaddCliTest, RemoveSignatureOnTerminal) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    // This needs a terminal, since -krs is refused with exit code 4 in batch mode.
    PtyResult p = ws.run_pty({"-krs", "bob"}, {{"Remove this signature (y/N)?", "y\n"}});
    EXPECT_EQ(p.exit_code, 0) << p.screen;
    EXPECT_TRUE(has(p.screen, "1 key signature(s) removed.")) << p.screen;
    // Of the 494 bytes kept, 185 are Alice's and 309 are Bob's key and user ID. What goes is the
    // tail: Alice's certification and its trust packet.
    EXPECT_EQ(ws.read("pubring.zuk"), zuktest::read_file(vector_path("pubring.zuk")).substr(0, 494));
}

TEST(KeyaddCliTest, ReceivedKeyFileAddedOnYes) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("carol-revoked.zuk");
    // No command is given: the program has to recognise the file as keys by itself and offer to
    // add them.
    PtyResult p = ws.run_pty({"carol-revoked.zuk"},
                             {{"Do you want to add this keyfile to keyring", "y\n"}});
    EXPECT_EQ(p.exit_code, 0) << p.screen;
    EXPECT_TRUE(has(p.screen, "1 new key(s)")) << p.screen;
    RunResult list = ws.run({"-kv", "carol"});
    EXPECT_EQ(list.exit_code, 0) << list.out;
    EXPECT_TRUE(ws.working_files().empty());
}

// A new key that is not fully valid is offered for certification after it
// is added; the certification lands in the keyring, and only the keyring and
// its backup are left.
TEST(KeyaddCliTest, OffersToCertifyNewKey) {
    Workspace ws;
    ws.add_fixture("secring.zuk");
    // The keyring starts with Alice's key alone, so that Bob's is new. Her secret key in
    // secring.zuk is what makes the certification possible.
    ws.write("pubring.zuk", zuktest::read_file(vector_path("pubring.zuk")).substr(0, 185));
    ws.add_fixture("bob.zuk");
    std::string bob = ws.read("bob.zuk");
    ws.write("bob-only.zuk", bob.substr(0, bob.size() - 152));  // without Alice's certification
    RunOptions opts;
    // The replies decline to make Bob an introducer, agree to certify the key and its user ID,
    // unlock Alice's secret key and choose answer 1 for the trust question.
    PtyResult p = ws.run_pty({"-ka", "bob-only.zuk"},
                             {{"Use this key as an ultimately-trusted introducer (y/N)?", "n\n"},
                              {"Do you want to certify any of these keys yourself (y/N)?", "y\n"},
                              {"Do you want to certify this key yourself (y/N)?", "y\n"},
                              {"above user ID (y/N)?", "y\n"},
                              {"Enter pass phrase:", "alice pass\n"},
                              {"4=Yes, always.) ?", "1\n"}},
                             opts);
    EXPECT_EQ(p.exit_code, 0) << p.screen;
    RunResult list = ws.run({"-kvv", "bob"});
    // The listing is limited to Bob, and his old certification was cut off, so Alice's name can
    // only come from the signature just made.
    EXPECT_TRUE(has(list.out, "Alice Example")) << p.screen << list.out;
    EXPECT_TRUE(ws.working_files().empty());
    std::vector<std::string> names = ws.dir.list();
    EXPECT_EQ(names, (std::vector<std::string>{"bob-only.zuk", "bob.zuk", "pubring.bak", "pubring.zuk",
                                               "secring.zuk"}));
    // The backup must be the keyring from before the whole command, not the state between adding
    // the key and certifying it.
    EXPECT_EQ(ws.read("pubring.bak"), zuktest::read_file(vector_path("pubring.zuk")).substr(0, 185));
}

}  // namespace
