// Mistakes a newcomer makes, each of which must be told: words no option
// uses, a ZUKPATH that is long or unusable, key generation into a folder
// that is missing or at a size the format cannot hold, batch mode with no
// pass phrase or without a good signature, a pass-phrase descriptor that is
// not open, key commands refused in batch or filter mode, a setting's bad
// value, an owner trust out of range, and working-file names in messages.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::string fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }

void keyrings(const Workspace& ws) {
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
}

void letter(const Workspace& ws) { ws.write("m.txt", "a short letter\n"); }

// A folder name longer than the 50 characters an old rule allowed, and
// than the 255 of a single file name, in the workspace.
std::string long_folder(const Workspace& ws) {
    return ws.path(std::string(120, 'k') + "/" + std::string(120, 'e') + "/" + std::string(60, 'y'));
}

struct Case {
    const char* label;
    std::function<void(const Workspace&)> setup;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // "@" in a value: the workspace folder
    std::string stdin_data;
    int exit_code;
    std::vector<std::string> said;     // parts of standard error, each once at least
    std::vector<std::string> unsaid;   // parts standard error must not hold
    std::vector<std::string> absent = {};            // files the run must not leave
    std::map<std::string, std::string> kept = {};    // files the run leaves as they were
    const char* listed = "";  // a part of standard output ("": it stays empty)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class MistakeCli : public ::testing::TestWithParam<Case> {};

// Every mistake is told on standard error (standard output holds nothing of
// a run that has no data to give), ends with its exit code, leaves no
// working file and nothing half made, and no message names a working file.
TEST_P(MistakeCli, IsTold) {
    const Case& c = GetParam();
    Workspace ws;
    c.setup(ws);
    RunOptions o;
    for (auto [name, value] : c.env) {
        if (auto at = value.find('@'); at != std::string::npos) value.replace(at, 1, ws.dir.path());
        o.env[name] = value;
    }
    o.stdin_data = c.stdin_data;
    auto r = ws.run(c.args, o);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (*c.listed)
        EXPECT_TRUE(has(r.out, c.listed)) << r.out;
    else
        EXPECT_EQ(r.out, "");
    for (const auto& part : c.said) EXPECT_TRUE(has(r.err, part)) << "missing: " << part << "\n" << r.err;
    for (const auto& part : c.unsaid) EXPECT_FALSE(has(r.err, part)) << "unwanted: " << part << "\n" << r.err;
    EXPECT_FALSE(has(r.out + r.err, ".$0")) << r.out << r.err;
    for (const auto& name : c.absent) EXPECT_FALSE(ws.exists(name)) << name;
    for (const auto& [name, content] : c.kept) {
        ASSERT_TRUE(ws.exists(name)) << name;
        EXPECT_TRUE(ws.read(name) == content) << name;
    }
    EXPECT_TRUE(ws.working_files().empty());
}

const char* const NO_PASS_PHRASE = "no pass phrase was given, and batch mode asks for none.";

INSTANTIATE_TEST_SUITE_P(
    Cases, MistakeCli,
    ::testing::Values(
        // Words no option uses: the usage error, naming them, before anything is done.
        Case{"words_after_conventional_encryption", letter, {"-c", "m.txt", "stray", "words", "-zpw"}, {}, "", 5,
             {"Invalid arguments.", "No option uses these arguments: 'stray' 'words'\n"}, {}, {"m.zuk"}},
        Case{"pass_phrase_split_at_its_blank", letter, {"-c", "m.txt", "-za", "shared", "secret"}, {}, "", 5,
             {"'shared' 'secret'"}, {}, {"m.zuk"}},
        Case{"recipient_for_signing_only", [](const Workspace& ws) { keyrings(ws); letter(ws); },
             {"-s", "m.txt", "bob", "+batchmode", "-zalice pass"}, {}, "", 5, {"'bob'"}, {}, {"m.zuk"}},
        Case{"second_name_when_reading", [](const Workspace& ws) { ws.add_fixture("conv.zuk"); },
             {"conv.zuk", "conv.txt", "-zsecret words"}, {}, "", 5, {"'conv.txt'", "-o names the output."}, {},
             {"conv", "conv.txt"}},
        Case{"second_file_to_wipe", [](const Workspace& ws) { ws.write("f1", "one\n"); ws.write("f2", "two\n"); },
             {"-w", "f1", "f2"}, {}, "", 5, {"No option uses these arguments: 'f2'"}, {}, {},
             {{"f1", "one\n"}, {"f2", "two\n"}}},
        Case{"third_word_of_a_listing", keyrings, {"-kv", "alice", "pubring.zuk", "extra"}, {}, "", 5,
             {"'extra'"}, {"Alice Example"}, {}},
        Case{"fourth_word_of_an_extraction", keyrings, {"-kx", "alice", "alice.key", "pubring.zuk", "more"}, {}, "",
             5, {"'more'"}, {}, {"alice.key"}},
        Case{"third_word_of_the_trust_graph", keyrings, {"--trust-graph", "alice", "pubring.zuk", "x"}, {}, "", 5,
             {"'x'"}, {}, {}},

        // A ZUKPATH that cannot hold the keyrings is named, never replaced by
        // the current folder.
        Case{"zukpath_names_a_file", [](const Workspace& ws) { keyrings(ws); ws.write("afile", "x"); }, {"-kv"},
             {{"ZUKPATH", "@/afile"}}, "", 5, {"ZUKPATH '", "/afile' cannot be used: it is not a folder."},
             {"Alice Example"}, {}},
        Case{"zukpath_longer_than_a_path", keyrings, {"-kv"}, {{"ZUKPATH", "@/" + std::string(5000, 'z')}}, "", 5,
             {"cannot be used: it is too long for a file name."}, {}, {}},

        // Key generation checks the keyrings' folder before its first question.
        Case{"keygen_into_a_missing_folder", letter, {"-kg", "1024"}, {{"ZUKPATH", "@/nokeys"}},
             "Someone\npw\npw\n", 10,
             {"The folder '", "/nokeys' for the key ring '", "Create it first, with:  mkdir -p '"},
             {"Enter a user ID", "pass phrase", "Cannot create temporary file"}, {"nokeys"}},
        // A size above what the format holds is said to be cut (the run then
        // stops at the pass phrase, which no one gives).
        Case{"keygen_larger_than_the_format", [](const Workspace&) {}, {"-kg", "4096", "-u", "Someone"}, {}, "", 10,
             {"4096 bits were asked for, but 2048 bits is the largest key size this key format holds.",
              "Generating an RSA key with a 2048-bit modulus."},
             {}, {"pubring.zuk", "secring.zuk"}},

        // Batch mode with no pass phrase at all says so and where one goes.
        Case{"batch_sign_without_pass_phrase", [](const Workspace& ws) { keyrings(ws); letter(ws); },
             {"-s", "m.txt", "+batchmode"}, {}, "", 20,
             {NO_PASS_PHRASE, "Give it in ZUKPASS, on a line of the descriptor named by ZUKPASSFD, or with -z."},
             {"Bad pass phrase"}, {"m.zuk"}},
        Case{"batch_decrypt_without_pass_phrase",
             [](const Workspace& ws) { keyrings(ws); ws.add_fixture("to-alice.zuk"); }, {"to-alice.zuk", "+batchmode"},
             {}, "", 31, {NO_PASS_PHRASE, "ZUKPASS"}, {"Bad pass phrase"}, {"to-alice"}},
        Case{"batch_conventional_without_pass_phrase", [](const Workspace& ws) { ws.add_fixture("conv.zuk"); },
             {"conv.zuk", "+batchmode"}, {{"ZUKPASS", "not for this"}}, "", 32,
             {NO_PASS_PHRASE, "(ZUKPASS unlocks secret keys only)"}, {}, {"conv"}},
        Case{"batch_encrypt_without_pass_phrase", letter, {"-c", "m.txt", "+batchmode"}, {}, "", 22,
             {NO_PASS_PHRASE, "or with -z"}, {}, {"m.zuk"}},
        // A wrong pass phrase given is still a bad one.
        Case{"batch_wrong_pass_phrase", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("to-alice.zuk"); },
             {"to-alice.zuk", "+batchmode", "-znot hers"}, {}, "", 31, {"Error:  Bad pass phrase."},
             {NO_PASS_PHRASE}, {"to-alice"}},

        // A pass-phrase descriptor that is not open is named; nothing is
        // encrypted under an empty pass phrase in its place.
        Case{"pass_phrase_descriptor_not_open", letter, {"-c", "m.txt"}, {{"ZUKPASSFD", "999"}}, "", 5,
             {"Error: cannot read a pass phrase from descriptor 999 (ZUKPASSFD): Bad file descriptor."},
             {"Bad pass phrase"}, {"m.zuk"}},
        // Nor is a text that names no descriptor read as standard input.
        Case{"pass_phrase_descriptor_not_a_number", letter, {"-c", "m.txt"}, {{"ZUKPASSFD", "three"}}, "", 5,
             {"Error: ZUKPASSFD 'three' is not a descriptor number."}, {"Bad pass phrase"}, {"m.zuk"}},

        // Key commands that ask questions, where none can be answered.
        Case{"keygen_in_batch_mode", [](const Workspace&) {}, {"-kg", "+batchmode=on"}, {}, "", 4,
             {"Invalid arguments.", "Key generation (-kg) asks questions, and batch mode answers none.",
              "setsid -w", "ZUKPASSFD", "KEYS FROM A SCRIPT"},
             {}, {"pubring.zuk"}},
        Case{"disable_in_filter_mode", keyrings, {"-kdf", "bob"}, {}, "", 4,
             {"Disabling or revoking a key (-kd) reads its answers from standard input,\n"
              "which filter mode gives to data."},
             {}, {}, {{"pubring.zuk", fixture("pubring.zuk")}}},

        // A known setting with a bad value names the value.
        Case{"setting_with_a_bad_value",
             [](const Workspace& ws) { keyrings(ws); ws.write("zuk.ini", "# mine\nArmor = yes\n"); }, {"-kv"}, {}, "",
             5, {"zuk.ini: bad value \"yes\" for Armor in line 2 (on or off expected)"}, {"unknown keyword"}, {}},

        // The working file an armored signature is read from is named as the
        // user's file, and the text is found beside it under its full name.
        Case{"armored_detached_signature_of_a_long_name",
             [](const Workspace& ws) {
                 keyrings(ws);
                 ws.write("proj-1.0.tar", "the release\n");
                 RunOptions o;
                 o.env["ZUKPASS"] = "alice pass";
                 auto r = ws.run({"-sba", "proj-1.0.tar", "-o", "proj-1.0.tar.asc", "+batchmode"}, o);
                 ASSERT_EQ(r.exit_code, 0) << r.err;
             },
             {"proj-1.0.tar.asc", "+batchmode"}, {}, "", 0,
             {"File 'proj-1.0.tar.asc' has signature, but with no text.",
              "Text is assumed to be in file 'proj-1.0.tar'.", "Good signature from user \"Alice Example"},
             {}, {}},
        // An armored key file is listed under its own name.
        Case{"armored_key_file",
             [](const Workspace& ws) {
                 ws.add_fixture("bob.zuk");
                 auto r = ws.run({"-a", "bob.zuk", "-o", "bob-key.asc", "+force", "+batchmode"});
                 ASSERT_EQ(r.exit_code, 0) << r.err;
             },
             {"bob-key.asc", "+batchmode"}, {}, "", 1, {"File contains key(s)."}, {}, {}, {},
             "\nKey ring: 'bob-key.asc'\n"},
        // Batch mode that read a file intact but found no good signature
        // says why it ends with 1, once.
        Case{"batch_restore_of_a_conventional_backup", [](const Workspace& ws) { ws.add_fixture("conv.zuk"); },
             {"conv.zuk", "+batchmode", "-zsecret words"}, {}, "", 1,
             {"\nNo good signature was read, so batch mode ends with exit code 1.\n"}, {}, {},
             {{"conv", fixture("data.bin")}}},
        Case{"batch_read_of_a_signed_file", [](const Workspace& ws) { keyrings(ws); ws.add_fixture("signed-md5.zuk"); },
             {"signed-md5.zuk", "+batchmode"}, {}, "", 0, {"Good signature"}, {"batch mode ends with exit code 1"},
             {}, {{"signed-md5", fixture("data.bin")}}}),
    [](const auto& info) { return std::string(info.param.label); });

// The reason for a batch run's exit code 1 is said once, at the end.
TEST(MistakeCli, BatchExitReasonIsSaidOnceAtTheEnd) {
    Workspace ws;
    ws.add_fixture("conv.zuk");
    auto r = ws.run({"conv.zuk", "+batchmode", "-zsecret words"});
    ASSERT_EQ(r.exit_code, 1) << r.err;
    const std::string reason = "No good signature was read, so batch mode ends with exit code 1.\n";
    size_t at = r.err.find(reason);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(reason, at + 1), std::string::npos);
    EXPECT_EQ(r.err.substr(at + reason.size()), "") << r.err;
}

// A ZUKPATH longer than a file name is taken as it is: the keyrings there
// are listed, and a key added to them goes there, backup and all.
TEST(MistakeCli, LongZukpathIsTakenAsItIs) {
    Workspace ws;
    const std::string folder = long_folder(ws);
    ASSERT_EQ(zuktest::run_program({"mkdir", "-p", folder}).exit_code, 0);
    for (const char* ring : {"pubring.zuk", "secring.zuk"}) zuktest::write_file(folder + "/" + ring, fixture(ring));
    ws.add_fixture("dave.zuk");
    RunOptions o;
    o.env["ZUKPATH"] = folder;
    auto listed = ws.run({"-kv"}, o);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_TRUE(has(listed.out, "Alice Example")) << listed.out << listed.err;
    auto added = ws.run({"-ka", "dave.zuk", "+batchmode"}, o);
    EXPECT_EQ(added.exit_code, 0) << added.err;
    EXPECT_TRUE(has(zuktest::read_file(folder + "/pubring.zuk"), "Dave Elsewhere"));
    EXPECT_EQ(zuktest::read_file(folder + "/pubring.bak"), fixture("pubring.zuk"));
    EXPECT_FALSE(ws.exists("pubring.zuk"));  // never the current folder instead
}

// An owner trust out of the question's range is asked again, never stored
// as undefined.
TEST(MistakeCli, OwnerTrustOutOfRangeIsAskedAgain) {
    Workspace ws;
    keyrings(ws);
    ws.add_fixture("dave.zuk");
    ASSERT_EQ(ws.run({"-ka", "dave.zuk", "+batchmode"}).exit_code, 0);
    RunOptions o;
    o.stdin_data = "9\n3\n";
    auto r = ws.run({"-ke", "dave"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "(1=I don't know. 2=No. 3=Usually. 4=Yes, always.) ? 9\nPlease answer 1, 2, 3 or 4 ? "))
        << r.err;
    auto listed = ws.run({"--colons", "-kv", "dave"});
    EXPECT_TRUE(has(listed.out, "key:pub:1024:B2E7AAED:1709539200:2024-03-04::m\n")) << listed.out;
}

// Every command the demo shows, pasted into a shell, gives the arguments
// the demo ran zuk with.
TEST(MistakeCli, DemoShowsCommandsThatWorkWhenPasted) {
    Workspace ws;
    const std::string log = ws.path("args.log");
    // Stands in for zuk: notes its arguments one a line, then runs zuk.
    ws.write("zuk", "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo '--end--'; } >> '" + log +
                        "'\nexec '" ZUK_BINARY_PATH "' \"$@\"\n");
    ASSERT_EQ(zuktest::run_program({"chmod", "+x", ws.path("zuk")}).exit_code, 0);
    auto demo = zuktest::run_program({"sh", std::string(ZUK_SOURCE_DIR) + "/scripts/demo.sh", ws.path("zuk")});
    ASSERT_EQ(demo.exit_code, 0) << demo.out << demo.err;

    // The shown command lines, split as a shell splits them.
    std::string script;
    for (const auto& line : zuktest::split_lines(demo.out)) {
        if (line.rfind("$ ", 0) != 0 || line.rfind("$ export ", 0) == 0) continue;
        size_t at = line.find("zuk ");
        ASSERT_NE(at, std::string::npos) << line;
        script += "set -- " + line.substr(at + 4) + "\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\necho --end--\n";
    }
    auto shown = zuktest::run_program({"sh", "-c", script});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, ws.read("args.log"));
    EXPECT_TRUE(has(demo.out, "-z 'shared secret'")) << demo.out;
}

// The commands between `start` and `end` of a document, after the line
// that holds `section`.
std::string block_after(const std::string& text, const std::string& section, const std::string& start,
                        const std::string& end) {
    size_t at = text.find(section);
    if (at == std::string::npos) return "";
    size_t from = text.find(start, at);
    if (from == std::string::npos) return "";
    from += start.size();
    return text.substr(from, text.find(end, from) - from);
}

// The manual page's text of a block as a shell reads it.
std::string unescape_roff(std::string text) {
    for (const auto& [roff, plain] : std::vector<std::pair<std::string, std::string>>{
             {"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}}) {
        for (size_t at; (at = text.find(roff)) != std::string::npos;) text.replace(at, roff.size(), plain);
    }
    return text;
}

// Key management without a terminal, as the README and the manual page
// show it, runs as it stands: a key pair made, a key added, its owner
// trust set, certified, disabled, and the new key revoked.
TEST(MistakeCli, KeyManagementFromAScriptRunsAsDocumented) {
    const std::string readme = zuktest::read_file(ZUK_SOURCE_DIR "/README.md");
    const std::string manual = zuktest::read_file(ZUK_SOURCE_DIR "/doc/zuk.1");
    const std::vector<std::pair<const char*, std::string>> scripts = {
        {"README", block_after(readme, "## Key management from a script", "```sh\n", "```\n")},
        {"zuk.1", unescape_roff(block_after(manual, ".SH KEYS FROM A SCRIPT", ".nf\n", ".fi\n"))},
    };
    for (const auto& [document, script] : scripts) {
        SCOPED_TRACE(document);
        ASSERT_TRUE(has(script, "zuk -kg")) << script;
        Workspace ws;
        ws.add_fixture("bob.asc");
        ws.write("ann.pass", "ann's words\n");
        ASSERT_EQ(zuktest::run_program({"mkdir", ws.path("bin")}).exit_code, 0);
        ASSERT_EQ(zuktest::run_program({"ln", "-s", ZUK_BINARY_PATH, ws.path("bin/zuk")}).exit_code, 0);
        RunOptions o;
        o.cwd = ws.dir.path();
        o.env["ZUKPATH"] = ws.dir.path();
        o.env["PATH"] = ws.path("bin") + ":/usr/bin:/bin";
        auto r = zuktest::run_program({"sh", "-e", "-c", script}, o);
        ASSERT_EQ(r.exit_code, 0) << script << r.out << r.err;
        auto listed = ws.run({"--colons", "-kvv"});
        const std::vector<std::string> lines = zuktest::split_lines(listed.out);
        ASSERT_EQ(lines.size(), 7u) << listed.out;
        EXPECT_EQ(lines[0], "key:pub:2048:BFA74DED:1709375400:2024-03-02:d:m");  // disabled, trusted usually
        const std::string ann_id = lines[4].substr(13, 8);  // key:pub:1024:ID
        EXPECT_EQ(lines[2].substr(0, 13), "sig:" + ann_id + ":") << listed.out;  // certified by Ann
        EXPECT_TRUE(has(lines[4], ":r:")) << lines[4];                            // revoked
        EXPECT_EQ(lines[5], "uid:q:Ann <ann@example.org>");
        EXPECT_TRUE(ws.working_files().empty());
    }
}

}  // namespace
