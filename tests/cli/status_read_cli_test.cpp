// The status stream of reading received files, through the real binary:
// for each kind of file among the fixtures, the lines a program reads
// against the messages a person reads; and the same lines whatever the
// message settings (verbose, a translation, batch mode), with nothing else
// on that descriptor.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;
using zuktest::RunResult;

namespace {

// The fixtures' keys as the stream names them.
const std::string ALICE = "BD4BF39A6FD7EF8D";
const std::string ALICE_NAMED = ALICE + " 121DB01D66E914D7421E99D86DF08C09 Alice Example <alice@example.org>";
const std::string BOB = "7784D596BFA74DED";
const std::string BOB_NAMED = BOB + " 8615A70F569FF532609CE09B819D2189 Bob Example <bob@example.org>";
const std::string DAVE = "D04464BCB2E7AAED";
const std::string DAVE_NAMED = DAVE + " A3EDEFED25117857F10D2CAE5217FBE9 Dave Elsewhere <dave@example.org>";
const std::string CONVENTIONAL_PASS = "-zsecret words";

std::string fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }

void keyrings(const Workspace& ws) {
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
}

// clearsigned.asc, then a copy of it with one word of the text changed.
void good_and_bad_blocks(const Workspace& ws) {
    keyrings(ws);
    std::string good = fixture("clearsigned.asc");
    std::string bad = good;
    bad.replace(bad.find("This is the text"), 16, "This is THE text");
    ws.write("two.asc", good + bad);
}

// A file signed by Dave, whose key is in the public keyring but certified
// by nobody. Signed once, so that every run reads the same signature.
void signed_by_uncertified_key(const Workspace& ws) {
    keyrings(ws);
    ws.add_fixture("dave.zuk");
    auto added = ws.run({"-ka", "dave.zuk", "+batchmode"});
    ASSERT_EQ(added.exit_code, 0) << added.out << added.err;
    static std::string signed_note;
    if (signed_note.empty()) {
        ws.add_fixture("dave-pq-sec.zuk");
        ws.write("note.txt", "a note\n");
        auto made = ws.run({"-s", "note.txt", "-u", "dave", "+secring=dave-pq-sec.zuk", "-zdave pass", "+batchmode"});
        ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
        signed_note = ws.read("note.zuk");
    }
    ws.write("note.zuk", signed_note);
}

// signed-text-sha1.zuk, signed by Bob, whose key its owner has revoked since.
void signed_by_revoked_key(const Workspace& ws) {
    ws.add_fixture("signed-text-sha1.zuk");
    zukcli::keyrings_with_bob_revoked(ws);
}

// data.sig, with data.bin beside it, changed at one byte (its version at
// 3, its signature's number from 24 on).
std::function<void(const Workspace&)> changed_detached_signature(size_t at, char value) {
    return [at, value](const Workspace& ws) {
        keyrings(ws);
        ws.add_fixture("data.bin");
        std::string sig = fixture("data.sig");
        sig[at] = value;
        ws.write("data.sig", sig);
    };
}

struct StatusRun {
    RunResult result;
    std::string stream;  // what the descriptor received
};

// Runs zuk in the workspace with the status stream on descriptor 9, which
// the shell opens on a file outside the workspace.
StatusRun run_with_status(const Workspace& ws, std::vector<std::string> args, RunOptions opts = {}) {
    zuktest::ScratchDir out;
    const std::string file = out.file("status");
    args.insert(args.begin(), {"--status-fd", "9"});
    std::vector<std::string> argv{"sh", "-c", "exec \"$@\" 9>\"$0\"", file, ZUK_BINARY_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    if (opts.cwd.empty()) opts.cwd = ws.dir.path();
    StatusRun run;
    run.result = zuktest::run_program(argv, opts);
    run.stream = zuktest::read_file(file);
    return run;
}

// The stream's lines without their tag.
std::vector<std::string> events(const std::string& stream) {
    std::vector<std::string> lines;
    for (const std::string& line : zuktest::split_lines(stream))
        lines.push_back(line.rfind("[ZUK] ", 0) == 0 ? line.substr(6) : "untagged: " + line);
    return lines;
}

struct Case {
    const char* label;
    std::function<void(const Workspace&)> setup;
    std::vector<std::string> args;
    std::string pass;  // ZUKPASS, when set
    int exit_code;
    std::vector<std::string> lines;     // the stream, without the tag
    std::vector<std::string> messages;  // parts of what the person reads, saying the same
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"signed_binary_md5", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("signed-md5.zuk"); },
         {"signed-md5.zuk", "+batchmode"}, "", 0,
         {"SIG_SEEN " + ALICE + " 0 1 1710082800", "LITERAL_DATA b 0 data.bin", "SIG_GOOD " + ALICE_NAMED,
          "SIGNER_VALIDITY " + ALICE + " complete", "RUN_END 0"},
         {"Good signature from user \"Alice Example <alice@example.org>\".", "key ID 6FD7EF8D"}},
        {"signed_text_sha1", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("signed-text-sha1.zuk"); },
         {"signed-text-sha1.zuk", "+batchmode"}, "", 0,
         {"SIG_SEEN " + BOB + " 1 2 1710082860", "LITERAL_DATA t 0 plain.txt", "SIG_GOOD " + BOB_NAMED,
          "SIGNER_VALIDITY " + BOB + " complete", "RUN_END 0"},
         {"Good signature from user \"Bob Example <bob@example.org>\".", "SHA1 message digest"}},
        {"signed_by_uncertified_key", signed_by_uncertified_key, {"note.zuk", "+batchmode"}, "", 0,
         {"SIG_SEEN " + DAVE + " 0 1 *", "LITERAL_DATA b * note.txt",
          "SIG_GOOD " + DAVE_NAMED, "SIGNER_VALIDITY " + DAVE + " unknown",
          "RUN_END 0"},
         {"Good signature from user \"Dave Elsewhere", "not certified with a trusted"}},
        {"signed_by_revoked_key", signed_by_revoked_key, {"signed-text-sha1.zuk", "+batchmode"}, "", 0,
         {"SIG_SEEN " + BOB + " 1 2 1710082860", "LITERAL_DATA t 0 plain.txt", "SIG_GOOD " + BOB_NAMED,
          "SIGNER_VALIDITY " + BOB + " complete", "SIGNER_REVOKED " + BOB, "RUN_END 0"},
         {"Good signature from user \"Bob Example <bob@example.org>\".", "This key has been revoked by its owner"}},
        {"signer_not_in_keyring",
         [](const Workspace& ws) { ws.add_fixture("bob.zuk", "pubring.zuk"); ws.add_fixture("signed-md5.zuk"); },
         {"signed-md5.zuk", "+batchmode"}, "", 1,
         {"SIG_SEEN " + ALICE + " 0 1 1710082800", "LITERAL_DATA b 0 data.bin", "SIG_NO_KEY " + ALICE, "RUN_END 1"},
         {"Can't find the right public key"}},
        {"encrypted_to_one", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("to-alice.zuk"); },
         {"to-alice.zuk"}, "alice pass", 0,
         {"ENCRYPTED_TO " + ALICE, "SECRET_KEY_USED " + ALICE_NAMED, "DECRYPTION_GOOD", "LITERAL_DATA b 0 data.bin",
          "RUN_END 0"},
         {"File is encrypted.", "Key for user ID: Alice Example", "Pass phrase is good."}},
        // Alice's key is tried first and stays locked (its pass phrase is
        // asked for, and nothing is typed); Bob's opens.
        {"encrypted_to_several", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("to-both.zuk"); },
         {"to-both.zuk"}, "bob pass", 0,
         {"ENCRYPTED_TO " + ALICE, "QUESTION pass_phrase", "ANSWER pass_phrase", "BAD_PASSPHRASE " + ALICE,
          "ENCRYPTED_TO " + BOB, "SECRET_KEY_USED " + BOB_NAMED,
          "DECRYPTION_GOOD", "LITERAL_DATA b 0 plain.txt", "RUN_END 0"},
         {"No passphrase; secret key unavailable.", "Key for user ID: Bob Example", "Pass phrase is good."}},
        {"signed_and_encrypted", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("signed-encrypted.zuk"); },
         {"signed-encrypted.zuk", "+batchmode"}, "bob pass", 0,
         {"ENCRYPTED_TO " + BOB, "SECRET_KEY_USED " + BOB_NAMED, "DECRYPTION_GOOD",
          "SIG_SEEN " + ALICE + " 0 1 1710082920", "LITERAL_DATA b 0 plain.txt", "SIG_GOOD " + ALICE_NAMED,
          "SIGNER_VALIDITY " + ALICE + " complete", "RUN_END 0"},
         {"File is encrypted.", "Good signature from user \"Alice Example <alice@example.org>\"."}},
        {"no_secret_key", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("to-dave.zuk"); },
         {"to-dave.zuk", "+batchmode"}, "", 31,
         {"ENCRYPTED_TO " + DAVE, "NO_SECRET_KEY", "DECRYPTION_FAILED", "RUN_END 31"},
         {"You do not have the secret key needed to decrypt this file."}},
        {"bad_pass_phrase_for_secret_key", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("to-bob.asc"); },
         {"to-bob.asc", "+batchmode"}, "alice pass", 31,
         {"BLOCK_START 1", "ENCRYPTED_TO " + BOB, "BAD_PASSPHRASE " + BOB, "DECRYPTION_FAILED", "BLOCK_END 1 failed",
          "RUN_END 31"},
         {"Error:  Bad pass phrase."}},
        {"conventional", [](const Workspace& ws) { ws.add_fixture("conv.zuk"); }, {"conv.zuk", CONVENTIONAL_PASS}, "",
         0, {"CONVENTIONAL_ENCRYPTION", "DECRYPTION_GOOD", "LITERAL_DATA b 0 data.bin", "RUN_END 0"},
         {"File is conventionally encrypted.", "Pass phrase appears good."}},
        {"bad_conventional_pass_phrase", [](const Workspace& ws) { ws.add_fixture("conv.zuk"); },
         {"conv.zuk", "-zwrong words", "+batchmode"}, "", 32,
         {"CONVENTIONAL_ENCRYPTION", "BAD_PASSPHRASE", "DECRYPTION_FAILED", "RUN_END 32"},
         {"File is conventionally encrypted."}},
        // No signature, so batch mode ends with 1 though the reading went well.
        {"unsigned_in_batchmode", [](const Workspace& ws) { ws.add_fixture("conv.asc"); },
         {"conv.asc", CONVENTIONAL_PASS, "+batchmode"}, "", 1,
         {"BLOCK_START 1", "CONVENTIONAL_ENCRYPTION", "DECRYPTION_GOOD", "LITERAL_DATA t 0 plain.txt",
          "BLOCK_END 1 unsigned", "RUN_END 1"},
         {"No good signature was read, so batch mode ends with exit code 1."}},
        {"clear_signed", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("clearsigned.asc"); },
         {"clearsigned.asc", "+batchmode"}, "", 0,
         {"BLOCK_START 1", "SIG_SEEN " + ALICE + " 1 1 1710083040", "LITERAL_DATA t 0 ", "SIG_GOOD " + ALICE_NAMED,
          "SIGNER_VALIDITY " + ALICE + " complete", "BLOCK_END 1 good", "RUN_END 0"},
         {"Good signature from user \"Alice Example <alice@example.org>\"."}},
        {"detached",
         [](const Workspace& ws) { keyrings(ws); ws.add_fixture("data.sig"); ws.add_fixture("data.bin"); },
         {"data.sig", "data.bin", "+batchmode"}, "", 0,
         {"SIG_SEEN " + ALICE + " 0 1 1710082980", "SIG_GOOD " + ALICE_NAMED, "SIGNER_VALIDITY " + ALICE + " complete",
          "RUN_END 0"},
         {"Text is assumed to be in file 'data.bin'.", "Good signature from user \"Alice Example"}},
        {"signature_unreadable", changed_detached_signature(100, 0x55), {"data.sig", "data.bin", "+batchmode"}, "", 1,
         {"SIG_SEEN " + ALICE + " 0 1 1710082980", "SIG_UNREADABLE obsolete_block", "RUN_END 1"},
         {"Malformed or obsolete signature.  Can't check signature integrity."}},
        {"signature_unsupported", changed_detached_signature(3, 9), {"data.sig", "data.bin", "+batchmode"}, "", 30,
         {"SIG_UNSUPPORTED format", "RUN_END 30"}, {"Unsupported packet format"}},
        // In batch mode a key file is listed and not added. (The row of a
        // key file added, answered yes on a terminal, comes with the lines
        // of the key commands.)
        {"key_file_in_batchmode", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("alice.asc"); },
         {"alice.asc", "+batchmode"}, "", 1, {"BLOCK_START 1", "BLOCK_END 1 keys", "RUN_END 1"},
         {"File contains key(s).  Contents follow...", "1 matching key found."}},
        // The second block's output name is taken by the first: refused in
        // batch mode, and still the block's signature is what its end says.
        {"blocks_good_and_bad", good_and_bad_blocks, {"two.asc", "+batchmode"}, "", 1,
         {"BLOCK_START 1", "SIG_SEEN " + ALICE + " 1 1 1710083040", "LITERAL_DATA t 0 ", "SIG_GOOD " + ALICE_NAMED,
          "SIGNER_VALIDITY " + ALICE + " complete", "BLOCK_END 1 good", "BLOCK_START 2",
          "SIG_SEEN " + ALICE + " 1 1 1710083040", "LITERAL_DATA t 0 ", "SIG_BAD " + ALICE_NAMED,
          "SIGNER_VALIDITY " + ALICE + " complete", "BLOCK_END 2 bad", "RUN_END 1"},
         {"Good signature from user", "Looking for next packet in 'two.asc'...", "Bad signature from user"}},
    };
    return table;
}

// The fields of a line, an empty last one too.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts(1);
    for (char c : line) {
        if (c == ' ')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// A line of the table matches the stream's line, where "*" stands for a
// field that differs from run to run (the date of a signature made here).
bool line_matches(const std::string& want, const std::string& got) {
    std::vector<std::string> w = fields(want), g = fields(got);
    if (w.size() != g.size()) return false;
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i] != "*" && w[i] != g[i]) return false;
    return true;
}

RunOptions options(const Case& c) {
    RunOptions o;
    if (!c.pass.empty()) o.env["ZUKPASS"] = c.pass;
    return o;
}

class StatusReadCli : public ::testing::TestWithParam<Case> {};

TEST_P(StatusReadCli, StreamSaysWhatTheMessagesSay) {
    const Case& c = GetParam();
    Workspace ws;
    c.setup(ws);
    StatusRun run = run_with_status(ws, c.args, options(c));
    const std::string said = run.result.out + run.result.err;
    EXPECT_EQ(run.result.exit_code, c.exit_code) << said;
    std::vector<std::string> got = events(run.stream);
    ASSERT_EQ(got.size(), c.lines.size()) << run.stream;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(line_matches(c.lines[i], got[i])) << c.lines[i] << " / " << got[i];
    for (const std::string& part : c.messages) EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
}

// German for messages every row says (each starts "Datei "), so that a
// translated run reads differently.
const char* const GERMAN = R"("\nFile has signature.  Public key is required to check signature.\n"
de: "\nDatei ist unterschrieben.  Zum Pruefen braucht es den oeffentlichen Schluessel.\n"

"\nGood signature from user \"%s\".\n"
de: "\nGute Unterschrift von \"%s\".\n"

"\nFile is encrypted.  Secret key is required to read it. "
de: "\nDatei ist verschluesselt. "

"\nFile is conventionally encrypted.  "
de: "\nDatei ist mit Kennwort verschluesselt. "

"\nFile contains key(s).  Contents follow..."
de: "\nDatei mit Schluesseln:"
)";

// The stream of the case's run with more arguments, in a workspace of its
// own; with a translation file when `german`.
StatusRun variant(const Case& c, const std::vector<std::string>& more, bool german = false,
                  bool batch_toggled = false) {
    Workspace ws;
    c.setup(ws);
    if (german) ws.write("language.txt", GERMAN);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        if (!(batch_toggled && a == "+batchmode")) args.push_back(a);
    if (batch_toggled && args.size() == c.args.size()) args.push_back("+batchmode");
    args.insert(args.end(), more.begin(), more.end());
    return run_with_status(ws, args, options(c));
}

// The lines that do not depend on batch mode: all but the questions and
// the run's end, whose code batch mode may change.
std::vector<std::string> batch_independent(const std::string& stream) {
    std::vector<std::string> kept;
    for (const std::string& line : events(stream))
        if (line.rfind("RUN_END ", 0) != 0 && line.rfind("QUESTION", 0) != 0 && line.rfind("ANSWER", 0) != 0)
            kept.push_back(line);
    return kept;
}

TEST_P(StatusReadCli, StreamIsTheSameWhateverTheMessages) {
    const Case& c = GetParam();
    const StatusRun plain = variant(c, {});
    ASSERT_FALSE(plain.stream.empty());
    EXPECT_EQ(plain.stream.back(), '\n');  // whole lines only
    const StatusRun verbose = variant(c, {"+verbose=2"});
    EXPECT_EQ(verbose.stream, plain.stream) << verbose.result.err;
    EXPECT_NE(verbose.result.out + verbose.result.err, plain.result.out + plain.result.err);
    const StatusRun german = variant(c, {"+language=de"}, true);
    EXPECT_EQ(german.stream, plain.stream) << german.result.err;
    EXPECT_NE((german.result.out + german.result.err).find("Datei "), std::string::npos) << german.result.err;
    const StatusRun toggled = variant(c, {}, false, true);
    EXPECT_EQ(batch_independent(toggled.stream), batch_independent(plain.stream)) << toggled.result.err;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StatusReadCli, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

// to-alice.zuk changed at one place: its session-key packet's number
// (bytes 14..141, after its bit count at 12) or its CKE packet (whose body
// starts at 147, the check bytes of its prefix at 155 and 156).
struct Tamper {
    const char* what;
    std::function<void(std::string&)> change;
};

TEST(StatusReadCli, EveryFailedOpeningEndsWithTheSameLines) {
    const std::vector<Tamper> tampers = {
        {"a sealed number changed", [](std::string& m) { m[100] = char(m[100] ^ 0x10); }},
        {"a number not below the modulus",
         [](std::string& m) {
             m[12] = 0x04, m[13] = 0x00;
             m.replace(14, 128, std::string(128, '\xFF'));
         }},
        {"the data's check bytes changed", [](std::string& m) { m[155] = char(m[155] ^ 0x01); }},
    };
    for (const Tamper& t : tampers) {
        SCOPED_TRACE(t.what);
        Workspace ws;
        keyrings(ws);
        std::string message = fixture("to-alice.zuk");
        t.change(message);
        ws.write("msg.zuk", message);
        RunOptions o;
        o.env["ZUKPASS"] = "alice pass";
        StatusRun run = run_with_status(ws, {"msg.zuk", "+batchmode"}, o);
        EXPECT_EQ(run.result.exit_code, 31) << run.result.err;
        // No reason, and the same place in the run, whatever failed.
        EXPECT_EQ(events(run.stream), (std::vector<std::string>{"ENCRYPTED_TO " + ALICE, "SECRET_KEY_USED " + ALICE_NAMED,
                                                                "DECRYPTION_FAILED", "RUN_END 31"}));
        EXPECT_FALSE(ws.exists("msg"));
    }
}
