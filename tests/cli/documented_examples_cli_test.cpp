// The examples of the README and the manual page, run as they stand: every
// command line shown there is found in the document and run in a scratch
// folder holding Alice's and Bob's keyrings, with the answers a person would
// type given on standard input. Each must end as the document says and make
// the files its comment names. An example added to a document without a
// case here fails, and so does a case whose example is no longer shown.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

const char* const LETTER = "Dear Bob,\nthe keys are under the mat.\n";

// What a case needs in its folder before the example runs, beside the two
// keyrings and the plain files every case gets.
enum class Before {
    NOTHING,
    LETTER_ENCRYPTED,   // letter.zuk: letter.txt encrypted to Alice
    LETTER_ARMORED,     // letter.asc: letter.txt signed, encrypted to Alice, armored
    LETTER_SIGNED_APART,  // letter.sig: Alice's detached signature of letter.txt
    BOB_UNCERTIFIED,    // Alice's certification of Bob's key removed
    BOB_KEY_FILE,       // bob.asc: Bob's key, armored
};

struct Example {
    const char* line;      // the command as the document shows it
    Before before;
    const char* answers;   // typed on standard input
    int exit_code;
    const char* says;      // a phrase of its messages or output ("" none)
    std::vector<const char*> made;  // files the example makes
    std::vector<const char*> changed = {};  // files whose bytes it changes
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.line; }

const std::vector<Example>& examples() {
    static const std::vector<Example> table = {
        // The README's tour.
        {"zuk -kg", Before::NOTHING, "1\nNew Person <new@example.org>\nnew words\nnew words\n", 0, "Key generation completed.", {"pubring.bak"}, {"pubring.zuk", "secring.zuk"}},
        {"zuk -kv", Before::NOTHING, "", 0, "2 matching keys found.", {}},
        {"zuk -kv alice", Before::NOTHING, "", 0, "1 matching key found.", {}},
        {"zuk -kv bob.asc", Before::BOB_KEY_FILE, "", 0, "Key ring: 'bob.asc'", {}},
        {"zuk -kc", Before::NOTHING, "", 0, "sig!", {}},
        {"zuk -ka bob.asc", Before::BOB_KEY_FILE, "", 0, "No new keys or signatures in keyfile.", {}},
        {"zuk -kxa alice alice.asc", Before::NOTHING, "", 0, "Transport armor file: alice.asc", {"alice.asc"}},
        {"zuk -ks bob", Before::BOB_UNCERTIFIED, "y\nalice pass\n", 0, "Key signature certificate added.", {}, {"pubring.zuk"}},
        {"zuk -ke alice", Before::NOTHING, "\n", 0, "(No changes will be made.)", {}},
        {"zuk -kd alice", Before::NOTHING, "n\ny\n", 0, "Disable this key", {}, {"pubring.zuk"}},
        {"zuk -kr bob", Before::NOTHING, "y\nn\n", 0, "Key removed from key ring.", {"pubring.bak"}, {"pubring.zuk"}},
        {"zuk -c letter.txt", Before::NOTHING, "secret words\nsecret words\n", 0, "Ciphertext file: letter.zuk", {"letter.zuk"}},
        {"zuk -e letter.txt bob alice", Before::NOTHING, "", 0, "Ciphertext file: letter.zuk", {"letter.zuk"}},
        {"zuk -e letter.txt 0xBFA74DED", Before::NOTHING, "", 0, "Ciphertext file: letter.zuk", {"letter.zuk"}},
        {"zuk -e letter.txt -@friends", Before::NOTHING, "", 0, "Ciphertext file: letter.zuk", {"letter.zuk"}},
        {"zuk -s letter.txt -u alice", Before::NOTHING, "", 0, "Signature file: letter.zuk", {"letter.zuk"}},
        {"zuk -sb letter.txt", Before::NOTHING, "", 0, "Signature file: letter.sig", {"letter.sig"}},
        {"zuk -sta letter.txt", Before::NOTHING, "", 0, "Clear signature file: letter.asc", {"letter.asc"}},
        {"zuk -esa letter.txt bob", Before::NOTHING, "", 0, "Transport armor file: letter.asc", {"letter.asc"}},
        {"zuk -a file.tar", Before::NOTHING, "", 0, "Transport armor file: file.asc", {"file.asc"}},
        {"zuk letter.zuk", Before::LETTER_ENCRYPTED, "", 0, "Plaintext filename: letter", {"letter"}},
        {"zuk letter", Before::LETTER_ENCRYPTED, "", 0, "Plaintext filename: letter", {"letter"}},
        {"zuk letter.sig letter.txt", Before::LETTER_SIGNED_APART, "", 0, "Good signature from user", {}},
        {"zuk letter.asc -o -", Before::LETTER_ARMORED, "", 0, "the keys are under the mat", {}},
        {"zuk -p letter.zuk", Before::LETTER_ENCRYPTED, "", 0, "Plaintext filename: letter.txt", {"letter.txt"}},
        {"zuk -m letter.zuk", Before::LETTER_ENCRYPTED, "\nn\n", 0, "the keys are under the mat", {}},
        {"zuk -da letter.asc", Before::LETTER_ARMORED, "", 0, "Stripped transport armor from 'letter.asc', producing 'letter.zuk'.", {"letter.zuk"}},
        {"zuk -feat bob < in.txt > out.asc", Before::NOTHING, "", 0, "", {"out.asc"}},
        {"zuk -w secret.txt", Before::NOTHING, "", 0, "wiped and deleted", {}},
        {"zuk --trust-graph | dot -Tsvg -o trust.svg", Before::NOTHING, "", 0, "", {"trust.svg"}},
        {"zuk --trust-graph alice | dot -Tpng -o alice.png", Before::NOTHING, "", 0, "", {"alice.png"}},
        // The manual page's.
        {"zuk letter.asc", Before::LETTER_ARMORED, "", 0, "Good signature from user", {"letter"}},
        {"zuk report.sig report.pdf", Before::NOTHING, "", 0, "Good signature from user", {}},
        {"ZUKPASSFD=3 zuk -c +batchmode=on backup.tar 3<passfile", Before::NOTHING, "", 0, "Ciphertext file: backup.zuk", {"backup.zuk"}},
        {"zuk --status-fd 3 +batchmode +requiresigner=0xBD4BF39A6FD7EF8D report.sig report.pdf 3>status.txt", Before::NOTHING, "", 0, "Good signature from user", {"status.txt"}},
        {"zuk -f --status-fd 3 +batchmode +requirevalid +holdoutput < letter.asc 3>status.txt > letter.txt", Before::LETTER_ARMORED, "", 0, "Good signature from user", {"status.txt", "letter.txt"}},
    };
    return table;
}

// The command lines of a document's examples: in the README the indented
// lines that start with "zuk " (their comment cut off); in the manual page
// the zuk lines of the EXAMPLES section's unfilled blocks.
std::vector<std::string> readme_examples(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string line : zuktest::split_lines(text)) {
        if (line.rfind("    zuk ", 0) != 0) continue;
        line = line.substr(4);
        size_t comment = line.find(" #");
        if (comment != std::string::npos) line.erase(comment);
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> manual_examples(const std::string& text) {
    std::vector<std::string> lines;
    bool in_examples = false;
    for (std::string line : zuktest::split_lines(text)) {
        if (line.rfind(".SH", 0) == 0) in_examples = line == ".SH EXAMPLES";
        if (!in_examples || line.find("zuk ") == std::string::npos || line[0] == '.') continue;
        for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
        if (line.rfind("zuk ", 0) == 0 || line.rfind("ZUKPASSFD=", 0) == 0) lines.push_back(line);
    }
    return lines;
}

std::set<std::string> documented() {
    std::set<std::string> shown;
    for (const auto& line : readme_examples(zuktest::read_file(ZUK_SOURCE_DIR "/README.md"))) shown.insert(line);
    for (const auto& line : manual_examples(zuktest::read_file(ZUK_SOURCE_DIR "/doc/zuk.1"))) shown.insert(line);
    return shown;
}

TEST(DocumentedExamples, EveryExampleShownHasACaseAndEveryCaseIsShown) {
    std::set<std::string> shown = documented();
    std::set<std::string> cased;
    for (const Example& e : examples()) cased.insert(e.line);
    for (const auto& line : shown) EXPECT_TRUE(cased.count(line)) << "no case runs the example: " << line;
    for (const auto& line : cased) EXPECT_TRUE(shown.count(line)) << "no document shows: " << line;
}

// Runs a command of a case's preparation, which must succeed.
void prepare(const Workspace& ws, const std::vector<std::string>& args, const std::string& answers = "") {
    RunOptions opts;
    opts.env["ZUKPASS"] = "alice pass";
    opts.stdin_data = answers;
    auto r = ws.run(args, opts);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
}

void lay_out(const Workspace& ws, Before before) {
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
    ws.write("letter.txt", LETTER);
    ws.write("in.txt", LETTER);
    ws.write("secret.txt", "nobody may read this\n");
    ws.write("friends", "bob\nalice\n");
    ws.write("file.tar", std::string(3000, '\0') + "tar archive stand-in");
    ws.write("backup.tar", std::string(5000, 'b'));
    ws.write("passfile", "backup words\n");
    ws.write("report.pdf", "%PDF stand-in\n");
    // The manual page's detached signature of a report, made beforehand.
    prepare(ws, {"-sb", "report.pdf", "+batchmode=on"});
    switch (before) {
    case Before::NOTHING: break;
    case Before::LETTER_ENCRYPTED:
        prepare(ws, {"-e", "letter.txt", "alice", "+batchmode=on"});
        std::remove(ws.path("letter.txt").c_str());
        break;
    case Before::LETTER_ARMORED:
        prepare(ws, {"-esa", "letter.txt", "alice", "+batchmode=on"});
        std::remove(ws.path("letter.txt").c_str());
        break;
    case Before::LETTER_SIGNED_APART: prepare(ws, {"-sb", "letter.txt", "+batchmode=on"}); break;
    case Before::BOB_UNCERTIFIED: prepare(ws, {"-krs", "bob"}, "y\n"); break;
    case Before::BOB_KEY_FILE: ws.add_fixture("bob.asc"); break;
    }
}

class DocumentedExample : public ::testing::TestWithParam<Example> {};

TEST_P(DocumentedExample, RunsAsShown) {
    const Example& e = GetParam();
    Workspace ws;
    lay_out(ws, e.before);
    if (HasFatalFailure()) return;
    RunOptions opts;
    opts.cwd = ws.dir.path();
    opts.env["ZUKPATH"] = ws.dir.path();
    opts.env["ZUKPASS"] = "alice pass";
    opts.env["PATH"] = std::string(ZUK_BUILD_DIR) + ":" + std::getenv("PATH");
    opts.stdin_data = e.answers;
    std::map<std::string, std::string> before;
    for (const char* name : e.changed) before[name] = ws.read(name);
    auto r = zuktest::run_program({"sh", "-c", e.line}, opts);
    EXPECT_EQ(r.exit_code, e.exit_code) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(e.says), std::string::npos) << r.out << r.err;
    for (const char* name : e.made) EXPECT_TRUE(ws.exists(name)) << name << "\n" << r.out << r.err;
    for (const char* name : e.changed) EXPECT_NE(ws.read(name), before[name]) << name << " unchanged";
    EXPECT_TRUE(ws.working_files().empty());
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentedExample, ::testing::ValuesIn(examples()),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             return "example_" + std::to_string(info.index);
                         });

}  // namespace
