// Which stream carries what, through the real binary: standard output holds
// only what the user asked to see (the data in filter mode and with -o -,
// the key listings whole, the colon records, the trust graph); every
// message goes to standard error, without bell bytes when that is not a
// terminal, and ends its line before the run ends.
#include <gtest/gtest.h>

#include <ostream>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

std::string fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct StreamCase {
    const char* label;
    std::vector<std::string> args;
    const char* stdin_data;
    int exit_code;
    const char* out_starts;  // standard output begins with this ("" with out_ends "": stays empty)
    const char* out_ends;    // ... and ends with this
    const char* err_has;     // a message expected on standard error
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.label; }

class StreamsCli : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamsCli, DataOnStandardOutputMessagesOnStandardError) {
    const StreamCase& c = GetParam();
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("conv.zuk");
    ws.write("letter.txt", "a letter\n");
    ws.write("bad.zuk", fixture("pubring.zuk") + "\x07");  // a packet of no known type at the end
    RunOptions opts;
    opts.stdin_data = c.stdin_data;
    auto r = ws.run(c.args, opts);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    if (!*c.out_starts && !*c.out_ends) {
        EXPECT_EQ(r.out, "");
    } else {
        EXPECT_EQ(r.out.substr(0, strlen(c.out_starts)), c.out_starts) << r.out;
        EXPECT_TRUE(ends_with(r.out, c.out_ends)) << r.out;
    }
    EXPECT_FALSE(has(r.out, "Current time: ")) << r.out;  // the banner is a message
    EXPECT_TRUE(has(r.err, c.err_has)) << r.err;
    EXPECT_FALSE(has(r.out, c.err_has)) << r.out;
    // Standard error is a pipe here: no bell bytes, and the last message
    // ends its line.
    EXPECT_FALSE(has(r.err, "\a")) << r.err;
    EXPECT_TRUE(ends_with(r.err, "\n")) << r.err;
    EXPECT_TRUE(ws.working_files().empty());
    EXPECT_EQ(ws.read("pubring.zuk"), fixture("pubring.zuk"));
}

const char* const KEYRING_LINE = "\nKey ring: '";

INSTANTIATE_TEST_SUITE_P(
    Table, StreamsCli,
    ::testing::Values(
        StreamCase{"missing_input", {"nosuchfile"}, "", 2, "", "", "File 'nosuchfile' does not exist."},
        StreamCase{"invalid_arguments", {"-kz"}, "", 5, "", "", "Invalid arguments."},
        StreamCase{"encrypting_to_a_file", {"-c", "letter.txt", "-zpw"}, "", 0, "", "",
                   "Ciphertext file: letter.zuk"},
        StreamCase{"filter_mode_encrypting", {"-fca", "-zpw"}, "a letter\n", 0, "-----BEGIN ZUK MESSAGE-----",
                   "-----END ZUK MESSAGE-----\n", "Just a moment..."},
        StreamCase{"listing", {"-kv"}, "", 0, KEYRING_LINE, "\n2 matching keys found.\n", "Current time: "},
        StreamCase{"listing_one_key", {"-kvc", "alice"}, "", 0, KEYRING_LINE,
                   "Key fingerprint = 12 1D B0 1D 66 E9 14 D7  42 1E 99 D8 6D F0 8C 09\n1 matching key found.\n",
                   "Current time: "},
        StreamCase{"listing_with_signatures", {"-kvv", "bob"}, "", 0, KEYRING_LINE,
                   "Alice Example <alice@example.org>\n1 matching key found.\n", "Current time: "},
        StreamCase{"listing_no_match", {"-kv", "nobody"}, "", 67, KEYRING_LINE, "0 matching keys found.\n",
                   "Current time: "},
        StreamCase{"listing_damaged_keyring", {"-kv", "*", "bad.zuk"}, "", 15, KEYRING_LINE,
                   "\n2 matching keys found.\n", "Could not read key from file 'bad.zuk'."},
        StreamCase{"listing_missing_keyring", {"-kv", "*", "missing.zuk"}, "", 15, "", "",
                   "Can't open key ring file 'missing.zuk'"},
        StreamCase{"key_check", {"-kc", "bob"}, "", 0, KEYRING_LINE,
                   "sig!      6FD7EF8D 2024/03/05  Alice Example <alice@example.org>\n\n", "Current time: "},
        StreamCase{"colon_listing", {"--colons", "-kv", "alice"}, "", 0, "key:pub:1024:6FD7EF8D:",
                   "uid:f:Alice Example <alice@example.org>\n", "Current time: "},
        StreamCase{"trust_graph", {"--trust-graph"}, "", 0, "digraph", "}\n", "Current time: "}),
    [](const auto& info) { return std::string(info.param.label); });

// The validity listing that -km shows, and that -kc shows after the
// signature lines, is a listing too: whole on standard output.
TEST(StreamsCli, TrustListingOnStandardOutput) {
    const std::string table = "  KeyID    Trust     Validity  User ID\n"
                              "* 6FD7EF8D ultimate  complete  Alice Example <alice@example.org>\n"
                              "* BFA74DED ultimate  complete  Bob Example <bob@example.org>\n"
                              "c          ultimate             Alice Example <alice@example.org>\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-km"}, std::vector<std::string>{"-kc"}}) {
        SCOPED_TRACE(args[0]);
        Workspace ws;
        ws.add_fixture("pubring.zuk");
        ws.add_fixture("secring.zuk");
        auto r = ws.run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(ends_with(r.out, table)) << r.out;
        EXPECT_FALSE(has(r.err, "KeyID    Trust")) << r.err;
        EXPECT_EQ(ws.read("pubring.zuk"), fixture("pubring.zuk"));
    }
}

// With -o - the plaintext is all that standard output holds.
TEST(StreamsCli, PlaintextAloneOnStandardOutput) {
    Workspace ws;
    ws.add_fixture("conv.zuk");
    auto r = ws.run({"conv.zuk", "-o", "-", "-zsecret words"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, fixture("data.bin"));
}

// Both streams into one file keep their order: a message said while the
// listing is read stands after the lines listed before it.
TEST(StreamsCli, ListingAndMessagesInOrderOnOneStream) {
    Workspace ws;
    ws.write("bad.zuk", fixture("pubring.zuk") + "\x07");
    RunOptions opts;
    opts.cwd = ws.dir.path();
    opts.env["ZUKPATH"] = ws.dir.path();
    auto r = zuktest::run_program({"sh", "-c", "exec \"$0\" -kv '*' bad.zuk 2>&1", ZUK_BUILD_DIR "/zuk"}, opts);
    EXPECT_EQ(r.exit_code, 15) << r.out;
    size_t bob = r.out.find("Bob Example <bob@example.org>\n");
    size_t said = r.out.find("Could not read key from file 'bad.zuk'.");
    size_t count = r.out.find("2 matching keys found.");
    ASSERT_NE(bob, std::string::npos) << r.out;
    EXPECT_LT(bob, said) << r.out;
    EXPECT_LT(said, count) << r.out;
}

// On a terminal the messages keep their bell; standard error sent to a file
// from the same terminal holds none.
TEST(StreamsCli, BellOnlyOnATerminal) {
    Workspace ws;
    auto screen = ws.run_pty({"nosuchfile"}, {});
    EXPECT_EQ(screen.exit_code, 2);
    EXPECT_TRUE(has(screen.screen, "\n\aFile 'nosuchfile' does not exist.")) << screen.screen;

    RunOptions opts;
    opts.stderr_file = ws.path("errors.txt");
    auto logged = ws.run_pty({"nosuchfile"}, {}, opts);
    EXPECT_EQ(logged.exit_code, 2);
    std::string log = ws.read("errors.txt");
    EXPECT_TRUE(has(log, "\nFile 'nosuchfile' does not exist.")) << log;
    EXPECT_FALSE(has(log, "\a")) << log;
}

// With standard error in a log file, a question is still shown on the
// terminal where it is answered (its line, and the echo of the keys), and
// the log holds it as a line of its own.
TEST(StreamsCli, QuestionOnTheTerminalWithStandardErrorInAFile) {
    Workspace ws;
    ws.add_fixture("conv.zuk");
    RunOptions opts;
    opts.stderr_file = ws.path("errors.txt");
    auto r = ws.run_pty({"conv.zuk", "-o", "back.bin"}, {{"Enter pass phrase: ", "secret words\r"}}, opts);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(has(r.screen, "Enter pass phrase: ")) << r.screen;
    EXPECT_FALSE(has(r.screen, "secret words")) << r.screen;  // no echo of a secret
    EXPECT_EQ(ws.read("back.bin"), fixture("data.bin"));
    std::string log = ws.read("errors.txt");
    EXPECT_TRUE(has(log, "Enter pass phrase: \n")) << log;
    EXPECT_FALSE(has(r.screen, "Plaintext filename")) << r.screen;  // the other messages stay in the log
}

}  // namespace
