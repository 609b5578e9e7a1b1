// Naming keys end to end: a user ID that fits several keys where one is
// needed, the whole key ID and the fingerprint as names, short key IDs
// that collide, key commands that find no key, listings of armored key
// files, and "-" for standard input and output.
#include <gtest/gtest.h>

#include <map>

#include "cli/cli_helpers.h"

using namespace zuktest;
using namespace zukcli;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string fixture(const std::string& name) { return read_file(vector_path(name)); }

// Alice's and Bob's whole key IDs and fingerprints.
constexpr const char ALICE_KEYID[] = "0xBD4BF39A6FD7EF8D";
constexpr const char BOB_KEYID[] = "0x7784D596BFA74DED";
constexpr const char BOB_FINGERPRINT[] = "86 15 A7 0F 56 9F F5 32  60 9C E0 9B 81 9D 21 89";

// Mallory's key: Alice's key packet with the modulus byte just above the
// printed key ID changed, so that the printed key IDs are the same and the
// whole ones differ; its own user ID, no signature.
constexpr const char MALLORY_KEYID[] = "0x424BF39A6FD7EF8D";
std::string mallory_key() {
    std::string key = fixture("alice.zuk").substr(0, 144);  // the key packet
    key[133] = char(key[133] ^ 0xFF);                       // n's eighth byte from the end
    const std::string uid = "Mallory Forger <mallory@forger.test>";
    return key + char(0xB4) + char(uid.size()) + uid;
}

struct KeyWorkspace : Workspace {
    KeyWorkspace() {
        add_fixture("pubring.zuk");
        add_fixture("secring.zuk");
        write("letter.txt", "a letter\n");
    }
    // Every file and its bytes, but the seed file, which every run rewrites.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (const std::string& name : dir.list())
            if (name != "randseed.bin") all[name] = read(name);
        return all;
    }
};

RunOptions with_pass(const std::string& pass) {
    RunOptions o;
    o.env["ZUKPASS"] = pass;
    return o;
}

RunOptions with_stdin(const std::string& data) {
    RunOptions o;
    o.stdin_data = data;
    return o;
}

// A user ID fragment that fits both Alice's and Bob's key is refused where
// one key is needed, with both keys and the ways of naming one; nothing on
// disk changes.
TEST(KeySelectionCli, UserIdFittingSeveralKeysIsRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* pass;
    } cases[] = {
        {{"-e", "letter.txt", "example", "+batchmode"}, ""},
        {{"-e", "letter.txt", "example"}, ""},
        {{"-e", "letter.txt", "alice", "example", "+batchmode"}, ""},
        {{"-e", "letter.txt", "bob", "+encrypttoself=on", "+myname=example", "+batchmode"}, ""},
        {{"-s", "letter.txt", "-u", "example", "+batchmode"}, "alice pass"},
        {{"-esa", "letter.txt", "bob", "-u", "example", "+batchmode"}, "alice pass"},
        {{"-kxa", "example", "out", "+batchmode"}, ""},
        {{"-kx", "example", "out", "+force"}, ""},
        {{"-kr", "example", "+batchmode", "+force"}, ""},
        {{"-krs", "example", "+force"}, ""},
        {{"-ks", "example", "-u", "alice", "+batchmode"}, "alice pass"},
        {{"-ks", "bob", "-u", "example", "+batchmode"}, "alice pass"},
        {{"-kd", "example", "+force"}, ""},
        {{"-ke", "example", "+force"}, ""},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        KeyWorkspace ws;
        const auto before = ws.files();
        RunResult r = ws.run(c.args, *c.pass ? with_pass(c.pass) : RunOptions{});
        const std::string said = r.out + r.err;
        EXPECT_EQ(r.exit_code, 9) << said;
        EXPECT_TRUE(has(said, "User ID \"example\" matches 2 keys in key ring '")) << said;
        EXPECT_TRUE(has(said, "  1024/6FD7EF8D 2024/03/01  0xBD4BF39A6FD7EF8D  Alice Example <alice@example.org>\n"))
            << said;
        EXPECT_TRUE(has(said, "  2048/BFA74DED 2024/03/02  0x7784D596BFA74DED  Bob Example <bob@example.org>\n"))
            << said;
        EXPECT_TRUE(has(said, "Name one of them: with more of its user ID, with \"0x\" and its key ID")) << said;
        EXPECT_TRUE(ws.files() == before) << said;
    }
    // The listings go on showing every key that fits.
    KeyWorkspace ws;
    RunResult r = ws.run({"-kv", "example"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, "2 matching keys found.")) << r.out;
}

// The whole key ID ("0x" and 16 digits, either case) and the fingerprint
// (with or without its spaces) each name exactly one key, for the listing
// and for encryption; one digit off names none.
TEST(KeySelectionCli, WholeKeyIdAndFingerprintNameOneKey) {
    const std::string bob_line = "pub  2048/BFA74DED 2024/03/02 Bob Example <bob@example.org>\n";
    for (const std::string& select : {std::string(BOB_KEYID), std::string("0x7784d596bfa74ded"),
                                      std::string(BOB_FINGERPRINT), std::string("8615a70f569ff532609ce09b819d2189")}) {
        SCOPED_TRACE(select);
        KeyWorkspace ws;
        RunResult v = ws.run({"-kv", select});
        EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
        EXPECT_TRUE(has(v.out, bob_line + "1 matching key found.\n")) << v.out;
        RunResult e = ws.run({"-e", "letter.txt", select, "+batchmode"});
        EXPECT_EQ(e.exit_code, 0) << e.out << e.err;
        if (e.exit_code != 0) continue;
        RunResult d = ws.run({"letter.zuk", "-o", "-"}, with_pass("bob pass"));
        EXPECT_EQ(d.exit_code, 0) << d.err;
        EXPECT_EQ(d.out, "a letter\n");
    }
    for (const char* select : {"0x7784D597BFA74DED", "8615A70F569FF532609CE09B819D2188",
                               "8615A70F569FF532609CE09B819D218"}) {
        SCOPED_TRACE(select);
        KeyWorkspace ws;
        EXPECT_EQ(ws.run({"-kv", select}).exit_code, 67);
    }
}

// A key whose printed key ID is that of a key on the keyring is added with
// a warning that names its whole key ID; "0x" and the 8 shared digits then
// fit both keys and are refused, the whole key IDs tell them apart.
TEST(KeySelectionCli, ShortKeyIdTakenByAnotherKey) {
    KeyWorkspace ws;
    ws.write("mallory.zuk", mallory_key());
    RunResult a = ws.run({"-ka", "mallory.zuk", "+batchmode"});
    ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
    EXPECT_TRUE(has(a.out + a.err,
                    "Warning: the key ID 6FD7EF8D of this key is also the key ID of a different key\n"
                    "on key ring '"))
        << a.out << a.err;
    EXPECT_TRUE(has(a.out + a.err, "Name this key by its whole key ID, 0x424BF39A6FD7EF8D,\nor by its fingerprint."))
        << a.out;

    RunResult e = ws.run({"-e", "letter.txt", "0x6FD7EF8D", "+batchmode"});
    EXPECT_EQ(e.exit_code, 9) << e.out << e.err;
    EXPECT_TRUE(has(e.out + e.err, "  1024/6FD7EF8D 2024/03/01  0x424BF39A6FD7EF8D  Mallory Forger")) << e.out;
    EXPECT_FALSE(ws.exists("letter.zuk"));
    for (const char* select : {ALICE_KEYID, MALLORY_KEYID}) {
        RunResult v = ws.run({"-kv", select});
        EXPECT_EQ(v.exit_code, 0) << select << v.out;
        EXPECT_TRUE(has(v.out, "1 matching key found.")) << v.out;
    }
    e = ws.run({"-e", "letter.txt", ALICE_KEYID, "+batchmode"});
    EXPECT_EQ(e.exit_code, 0) << e.out << e.err;

    // A key whose printed key ID is its own is added without a word; so is
    // the same key again.
    Workspace fresh;
    fresh.add_fixture("alice.zuk", "pubring.zuk");
    fresh.add_fixture("bob.zuk");
    fresh.write("mallory.zuk", mallory_key());
    const std::pair<const char*, bool> adds[] = {{"bob.zuk", false}, {"mallory.zuk", true}, {"mallory.zuk", false}};
    for (const auto& [file, warned] : adds) {
        RunResult r = fresh.run({"-ka", file, "+batchmode"});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(has(r.out + r.err, "Warning: the key ID"), warned) << file << r.out;
    }
}

// A key command that acts on one key and finds none ends with 67, as the
// listing does, and leaves every file as it was.
TEST(KeySelectionCli, KeyCommandThatFindsNoKeyEndsWith67) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-kxa", "nobody", "out", "+batchmode"}, "Key not found in key ring '"},
        {{"-kx", "nobody", "out"}, "Key not found in key ring '"},
        {{"-kxf", "nobody"}, "Key not found in key ring '"},
        {{"-kr", "nobody", "+batchmode"}, "Key not found in key ring '"},
        {{"-kr", "nobody"}, "Key not found in key ring '"},
        {{"-krs", "nobody"}, "Key not found in key ring '"},
        {{"-ks", "nobody", "+batchmode"}, "Key matching userid 'nobody' not found in file '"},
        {{"-kd", "nobody"}, "Key matching userid 'nobody' not found in file '"},
        {{"-ke", "nobody"}, "Key not found in key ring '"},
        {{"--trust-graph", "nobody"}, "Key matching userid 'nobody' not found in file '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        KeyWorkspace ws;
        const auto before = ws.files();
        RunResult r = ws.run(c.args, with_pass("alice pass"));
        EXPECT_EQ(r.exit_code, 67) << r.out << r.err;
        EXPECT_TRUE(has(r.out + r.err, c.message)) << r.out << r.err;
        if (c.args[0] != std::string("--trust-graph")) {
            EXPECT_EQ(r.out.find("BEGIN"), std::string::npos);
        }
        EXPECT_TRUE(ws.files() == before) << r.out;
    }
}

// The listings read an armored key file (one block or several) and
// standard input as the keys they hold, and name the file given.
TEST(KeySelectionCli, ListingsReadArmoredKeyFilesAndStandardInput) {
    const std::string alice_line = "pub  1024/6FD7EF8D 2024/03/01 Alice Example <alice@example.org>\n";
    const std::string bob_line = "pub  2048/BFA74DED 2024/03/02 Bob Example <bob@example.org>\n";
    struct Case {
        std::vector<std::string> args;
        std::string stdin_data;
        std::vector<std::string> shown;
    } cases[] = {
        {{"-kv", "bob.asc"}, "", {"Key ring: 'bob.asc'", bob_line, "1 matching key found."}},
        {{"-kv", "*", "both.asc"}, "", {alice_line, bob_line, "2 matching keys found."}},
        {{"-kvv", "bob", "both.asc"}, "", {bob_line + "sig       6FD7EF8D             Alice Example"}},
        {{"-kvc", "*", "alice.asc"}, "", {alice_line, "Key fingerprint = 12 1D B0 1D 66 E9 14 D7  42 1E"}},
        {{"--colons", "-kv", "*", "both.asc"}, "", {"key:pub:1024:6FD7EF8D:", "key:pub:2048:BFA74DED:"}},
        {{"-kv", "-"}, fixture("bob.asc"), {"Key ring: '-'", bob_line}},
        {{"-kv", "alice", "-"}, fixture("alice.zuk"), {alice_line, "1 matching key found."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Workspace ws;
        ws.add_fixture("pubring.zuk");
        ws.add_fixture("alice.asc");
        ws.add_fixture("bob.asc");
        ws.write("both.asc", fixture("alice.asc") + fixture("bob.asc"));
        RunResult r = ws.run(c.args, with_stdin(c.stdin_data));
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        for (const std::string& part : c.shown) EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out << r.err;
        EXPECT_EQ(ws.read("bob.asc"), fixture("bob.asc"));
        EXPECT_TRUE(ws.working_files().empty());
    }
}

// No file named "-" is left by a run that reads or writes standard input.
void expect_no_dash_files(const Workspace& ws) {
    for (const char* made : {"-", "-.asc", "-.zuk"}) EXPECT_FALSE(ws.exists(made)) << made;
    EXPECT_TRUE(ws.working_files().empty());
}

// "-" as the key file of -kx, or -o -, is standard output, and the
// messages say so rather than naming the working file the key went through.
TEST(KeySelectionCli, DashKeyFileIsStandardOutput) {
    KeyWorkspace ws;
    RunResult r = ws.run({"-kx", "alice", "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, fixture("alice.zuk"));
    EXPECT_TRUE(has(r.err, "Key extracted to standard output.\n")) << r.err;
    r = ws.run({"-kxf", "alice"});
    EXPECT_EQ(r.out, fixture("alice.zuk"));
    EXPECT_FALSE(has(r.err, ".$0")) << r.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-kxa", "alice", "-"}, std::vector<std::string>{"-kxa", "alice", "-o", "-"}}) {
        r = ws.run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_FALSE(has(r.err, ".$0")) << r.err;
        EXPECT_EQ(r.out.rfind("-----BEGIN ZUK PUBLIC KEY BLOCK-----\n", 0), 0u) << r.out;
        RunResult v = ws.run({"-kv", "-"}, with_stdin(r.out));
        EXPECT_TRUE(has(v.out, "Alice Example <alice@example.org>\n1 matching key found.")) << v.out << v.err;
    }
    // Option o names the key file when no argument does.
    r = ws.run({"-kx", "bob", "-o", "bob.zuk"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ws.read("bob.zuk"), fixture("bob.zuk"));
    expect_no_dash_files(ws);
}

// "-" as the input name is standard input, for sending (the output on
// standard output unless -o names a file), reading, a response file of
// recipients, and -ka.
TEST(KeySelectionCli, DashInputIsStandardInput) {
    KeyWorkspace ws;
    RunResult r = ws.run({"-e", "-", "bob", "+batchmode"}, with_stdin("from standard input\n"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    RunOptions bob = with_pass("bob pass");
    bob.stdin_data = r.out;
    RunResult d = ws.run({"-", "-o", "-"}, bob);
    EXPECT_EQ(d.exit_code, 0) << d.err;
    EXPECT_EQ(d.out, "from standard input\n");

    r = ws.run({"-c", "-", "-o", "sealed.zuk", "-z", "secret words"}, with_stdin("sealed\n"));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    d = ws.run({"sealed.zuk", "-o", "-", "-z", "secret words"});
    EXPECT_EQ(d.out, "sealed\n") << d.err;
    expect_no_dash_files(ws);

    // Recipients from standard input, unless it holds the data.
    r = ws.run({"-e", "letter.txt", "-@-", "+batchmode"}, with_stdin("bob\n"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    d = ws.run({"letter.zuk", "-o", "-"}, with_pass("bob pass"));
    EXPECT_EQ(d.out, "a letter\n") << d.err;
    r = ws.run({"-fe", "-@-"}, with_stdin("bob\n"));
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err, "standard input holds the data; it cannot hold the response file too.")) << r.err;
    expect_no_dash_files(ws);

    Workspace adding;
    r = adding.run({"-ka", "-", "ring.zuk", "+batchmode"}, with_stdin(fixture("bob.asc")));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(adding.run({"-kv", "*", "ring.zuk"}).out, "Bob Example <bob@example.org>\n"));
    expect_no_dash_files(adding);
}

// "-" as the text of a detached signature is standard input: good as it
// was signed, bad with a byte changed.
TEST(KeySelectionCli, DashSignedTextIsStandardInput) {
    KeyWorkspace ws;
    ws.add_fixture("data.sig");
    std::string text = fixture("data.bin");
    RunResult r = ws.run({"data.sig", "-"}, with_stdin(text));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "Text is assumed to be in file '-'.")) << r.err;
    EXPECT_TRUE(has(r.err, "Good signature from user \"Alice Example <alice@example.org>\".")) << r.err;
    text[100] = char(text[100] ^ 1);
    r = ws.run({"data.sig", "-"}, with_stdin(text));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, "Bad signature from user")) << r.err;
    expect_no_dash_files(ws);
}

}  // namespace
