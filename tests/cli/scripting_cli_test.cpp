// What a script sees of a run through the real binary: the exit code and
// the files a run leaves, for successes and failures alike; the verdict
// over every block of a file with several; key generation without anyone
// at the keyboard; and the signals that stop a run.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <ostream>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

const std::string PASS = "secret words";  // conv.zuk's pass phrase

std::string fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text clearsigned.asc carries, as it is stored when read.
std::string clearsigned_text() { return zuktest::without_trailing_spaces(fixture("plain.txt")); }

// clearsigned.asc with one word of its text changed: the signature no
// longer matches.
std::string tampered_clearsigned() {
    std::string armor = fixture("clearsigned.asc");
    armor.replace(armor.find("This is the text"), 16, "This is THE text");
    return armor;
}

// The public keyring with every user ID trust byte cleared: a maintenance
// pass has two validity values to set again.
std::string stale_pubring() {
    std::string ring = fixture("pubring.zuk");
    const std::string uid_trust("\xB0\x01\x03", 3);
    for (size_t at = ring.find(uid_trust); at != std::string::npos; at = ring.find(uid_trust, at + 3))
        ring[at + 2] = 0;
    return ring;
}

struct Case {
    const char* label;
    std::function<void(const Workspace&)> setup;
    std::vector<std::string> args;
    std::string stdin_data;
    int exit_code;
    std::map<std::string, std::string> files;  // name -> content the run leaves ("*": any)
    std::vector<std::string> absent;           // names the run must not leave
    const char* message = "";                  // a part of the messages
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

void keyrings(const Workspace& ws) {
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
}

// A message signed by Alice whose literal packet names the file "/dev/null":
// made by signing a file of a name as long, uncompressed, then changing the
// name (the signature covers the data, not the name).
void devnull_literal(const Workspace& ws) {
    keyrings(ws);
    ws.write("devnullxx", "a note\n");
    RunOptions o;
    o.env["ZUKPASS"] = "alice pass";
    auto r = ws.run({"-s", "devnullxx", "-u", "alice", "+compress=off", "+batchmode"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string signed_file = ws.read("devnullxx.zuk");
    size_t at = signed_file.find("devnullxx");
    ASSERT_NE(at, std::string::npos);
    signed_file.replace(at, 9, "/dev/null");
    ws.write("note.zuk", signed_file);
}

class ScriptingCli : public ::testing::TestWithParam<Case> {};

TEST_P(ScriptingCli, ExitCodeAndFilesLeft) {
    const Case& c = GetParam();
    Workspace ws;
    c.setup(ws);
    RunOptions o;
    o.stdin_data = c.stdin_data;
    auto r = ws.run(c.args, o);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    for (const auto& [name, content] : c.files) {
        ASSERT_TRUE(ws.exists(name)) << name;
        if (content != "*") {
            EXPECT_TRUE(ws.read(name) == content) << name;
        }
    }
    for (const auto& name : c.absent) EXPECT_FALSE(ws.exists(name)) << name;
    EXPECT_TRUE(has(r.out + r.err, c.message)) << r.out << r.err;
    EXPECT_TRUE(ws.working_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptingCli,
    ::testing::Values(
        // The count of trust bytes a maintenance pass changes is no exit code.
        Case{"maintenance_check_finds_changes",
             [](const Workspace& ws) { keyrings(ws); ws.write("pubring.zuk", stale_pubring()); },
             {"-kmc", "+batchmode"}, "", 0, {{"pubring.zuk", stale_pubring()}}, {"pubring.bak"}},
        Case{"maintenance_pass_makes_changes",
             [](const Workspace& ws) { keyrings(ws); ws.write("pubring.zuk", stale_pubring()); },
             {"-km", "+batchmode"}, "", 0,
             {{"pubring.zuk", fixture("pubring.zuk")}, {"pubring.bak", stale_pubring()}}, {}},
        // An output that cannot be written ends with 3, sending and receiving.
        Case{"send_over_existing_output_in_batchmode",
             [](const Workspace& ws) { ws.write("letter.txt", "text\n"); ws.write("letter.zuk", "old"); },
             {"-c", "letter.txt", "-zpw", "+batchmode"}, "", 3, {{"letter.zuk", "old"}}, {},
             "Give the setting +force=on to overwrite it."},
        Case{"send_into_missing_directory",
             [](const Workspace& ws) { ws.write("letter.txt", "text\n"); },
             {"-c", "letter.txt", "-zpw", "-o", "nodir/letter.zuk"}, "", 3, {}, {"nodir"}},
        Case{"receive_over_existing_output_in_batchmode",
             [](const Workspace& ws) { ws.add_fixture("conv.zuk"); ws.write("conv", "old"); },
             {"conv.zuk", "-z" + PASS, "+batchmode"}, "", 3, {{"conv", "old"}}, {}},
        Case{"receive_into_missing_directory",
             [](const Workspace& ws) { ws.add_fixture("conv.zuk"); },
             {"conv.zuk", "-z" + PASS, "-o", "nodir/plain"}, "", 3, {}, {"nodir", "conv"}},
        // A bad signature fails in every mode; the text is still stored.
        Case{"good_clear_signature", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("clearsigned.asc", "msg.asc"); },
             {"msg.asc"}, "", 0, {{"msg", clearsigned_text()}}, {}, "Good signature"},
        Case{"bad_clear_signature",
             [](const Workspace& ws) { keyrings(ws); ws.write("msg.asc", tampered_clearsigned()); },
             {"msg.asc"}, "", 1, {{"msg", "*"}}, {}, "Bad signature from user"},
        Case{"bad_clear_signature_in_batchmode",
             [](const Workspace& ws) { keyrings(ws); ws.write("msg.asc", tampered_clearsigned()); },
             {"msg.asc", "+batchmode"}, "", 1, {{"msg", "*"}}, {}, "Bad signature from user"},
        // The sender's name "/dev/null" is only a name.
        Case{"literal_name_dev_null", devnull_literal, {"note.zuk", "+batchmode"}, "", 0,
             {{"note", "a note\n"}}, {}, "Good signature"},
        Case{"literal_name_dev_null_kept_name", devnull_literal, {"-p", "note.zuk", "+batchmode"}, "", 0,
             {{"null", "a note\n"}}, {}, "Good signature"},
        // Key generation with no pass phrase to read makes no key.
        Case{"keygen_at_end_of_input", [](const Workspace&) {}, {"-kg", "512", "-u", "Some One"}, "", 10, {},
             {"pubring.zuk", "secring.zuk"}, "Keygen error."},
        Case{"keygen_empty_pass_phrase_without_terminal", [](const Workspace&) {},
             {"-kg", "512", "-u", "Some One"}, "\n\n", 10, {}, {"pubring.zuk", "secring.zuk"},
             "Keygen error."}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// A good certification ends with 0, whatever number of trust bytes the
// maintenance pass after it changes (here the validity of both user IDs
// too); verbose mode tells that number.
TEST(ScriptingCliKeys, CertificationEndsWithZero) {
    Workspace ws;
    keyrings(ws);
    ws.write("pubring.zuk", stale_pubring());
    auto r = ws.run_pty({"-ks", "alice", "-u", "bob", "-l"},
                        {{"above user ID (y/N)? ", "y\r"}, {"Enter pass phrase: ", "bob pass\r"}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(has(r.screen, "Key signature certificate added.")) << r.screen;
    EXPECT_TRUE(has(r.screen, "maint_update: ")) << r.screen;
    EXPECT_TRUE(ws.read("pubring.bak") == stale_pubring());
    EXPECT_GT(ws.read("pubring.zuk").size(), stale_pubring().size());
    EXPECT_TRUE(ws.working_files().empty());
}

// Several blocks in one file: every block counts for the verdict, and a
// later block never takes the place of what an earlier one stored.
TEST(ScriptingCliBlocks, LaterBlocksCannotRideOnAnEarlierGoodOne) {
    Workspace plain;
    plain.write("later.txt", "an unsigned later block\n");
    ASSERT_EQ(plain.run({"-a", "later.txt", "+batchmode"}).exit_code, 0);
    const std::string unsigned_block = plain.read("later.asc");

    struct Blocks {
        const char* label;
        std::string second;
        std::vector<std::string> settings;
        int exit_code;
    } cases[] = {
        {"good_then_tampered_forced", tampered_clearsigned(), {"+force"}, 1},
        {"good_then_tampered_batch_forced", tampered_clearsigned(), {"+batchmode", "+force"}, 1},
        {"good_then_unsigned_batch", unsigned_block, {"+batchmode"}, 1},
        {"good_then_unsigned_batch_forced", unsigned_block, {"+batchmode", "+force"}, 1},
        // A key block needs no signature of its own.
        {"good_then_key_block_batch", fixture("alice.asc"), {"+batchmode"}, 0},
    };
    for (const Blocks& b : cases) {
        SCOPED_TRACE(b.label);
        Workspace ws;
        keyrings(ws);
        ws.write("both.asc", fixture("clearsigned.asc") + "\n" + b.second);
        std::vector<std::string> args{"both.asc"};
        args.insert(args.end(), b.settings.begin(), b.settings.end());
        auto r = ws.run(args);
        EXPECT_EQ(r.exit_code, b.exit_code) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "Looking for next packet in 'both.asc'")) << r.err;
        // The first block's good text stays where it was stored.
        EXPECT_TRUE(ws.read("both") == clearsigned_text()) << ws.read("both");
        EXPECT_TRUE(ws.working_files().empty());
    }

    // At a terminal the later block is offered another name, FORCE or not.
    Workspace ws;
    keyrings(ws);
    ws.write("both.asc", fixture("clearsigned.asc") + "\n" + unsigned_block);
    auto p = ws.run_pty({"both.asc", "+force"},
                        {{"Output file 'both' already exists.  Overwrite (y/N)? ", "n\r"},
                         {"Enter new file name: ", "second\r"}});
    ASSERT_FALSE(p.timed_out) << p.screen;
    EXPECT_EQ(p.exit_code, 0) << p.screen;
    EXPECT_TRUE(ws.read("both") == clearsigned_text());
    EXPECT_EQ(ws.read("second"), "an unsigned later block\n");
}

// SIGTERM and SIGHUP at the pass-phrase prompt end the run as Ctrl-C does:
// exit 6, no working file left (one holds the plaintext's literal packet),
// the terminal echoing again.
TEST(ScriptingCliSignals, TermAndHangupCleanUpAndRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        Workspace ws;
        ws.write("letter.txt", std::string(20000, 'w'));
        zuktest::ScratchDir tmp;
        RunOptions o;
        o.env["TMP"] = tmp.path();
        auto r = ws.run_pty({"-c", "letter.txt"}, {{"Enter pass phrase: ", "", sig}}, o);
        ASSERT_FALSE(r.timed_out) << r.screen;
        EXPECT_EQ(r.exit_code, 6) << r.screen;
        EXPECT_TRUE(has(r.screen, "Stopped at user request")) << r.screen;
        EXPECT_TRUE(r.echo_at_exit);
        EXPECT_TRUE(ws.working_files().empty());
        EXPECT_TRUE(tmp.list().empty());
        EXPECT_FALSE(ws.exists("letter.zuk"));
    }
}

}  // namespace
