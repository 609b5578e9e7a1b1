// One table of exit codes: the README, the manual page and zuk -h list the
// same codes, and the binary ends with each code in a case the table
// describes for it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

// "| 0 | success ..." rows of the README's exit-code table.
std::set<std::string> readme_codes() {
    const std::string readme = zuktest::read_file(ZUK_SOURCE_DIR "/README.md");
    size_t table = readme.find("## Exit codes");
    EXPECT_NE(table, std::string::npos);
    std::set<std::string> codes;
    static const std::regex row(R"(^\| ([0-9]+(-[0-9]+)?) \|)");
    for (const std::string& line : zuktest::split_lines(readme.substr(table, readme.find("\n## ", table + 1) - table))) {
        std::smatch m;
        if (std::regex_search(line, m, row)) codes.insert(m[1]);
    }
    return codes;
}

// The tags of the manual page's EXIT STATUS list (".TP" then ".B 10\(en19").
std::set<std::string> manual_codes() {
    std::set<std::string> codes;
    bool in_section = false;
    std::string previous;
    for (std::string line : zuktest::split_lines(zuktest::read_file(ZUK_SOURCE_DIR "/doc/zuk.1"))) {
        if (line.rfind(".SH", 0) == 0) in_section = line == ".SH EXIT STATUS";
        const bool tag = previous == ".TP";
        previous = line;
        if (!in_section || !tag || line.rfind(".B ", 0) != 0) continue;
        std::string code = line.substr(3);
        size_t dash = code.find("\\(en");
        if (dash != std::string::npos) code.replace(dash, 4, "-");
        codes.insert(code);
    }
    return codes;
}

// The codes of the "Exit codes:" paragraph of the help zuk -h prints: each
// number (or range) that a word follows, up to the paragraph's end.
std::set<std::string> help_codes(const Workspace& ws) {
    auto r = ws.run({"-h"});
    EXPECT_EQ(r.exit_code, 5) << r.err;
    size_t start = r.out.find("Exit codes:");
    EXPECT_NE(start, std::string::npos) << r.out;
    std::string paragraph = r.out.substr(start, r.out.find("\n\n", start) - start);
    std::set<std::string> codes;
    static const std::regex code(R"((?:^|[:;] ?|\n)([0-9]+(?:-[0-9]+)?) [a-z])");
    for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), code); it != std::sregex_iterator(); ++it)
        codes.insert((*it)[1]);
    return codes;
}

TEST(ExitCodeTable, IsTheSameInTheReadmeTheManualAndTheHelp) {
    Workspace ws;
    const std::set<std::string> readme = readme_codes();
    EXPECT_TRUE(readme.count("8") && readme.count("9")) << "the codes of this release are listed";
    EXPECT_EQ(manual_codes(), readme);
    EXPECT_EQ(help_codes(ws), readme);
}

// A run that ends with a code of the table: the command, what the folder
// holds beyond both keyrings and a letter, and the code.
struct CodeCase {
    const char* label;
    std::vector<std::string> args;
    int code;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.label; }

class ExitCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ExitCode, EndsTheRunAsTheTableSays) {
    const CodeCase& c = GetParam();
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
    ws.add_fixture("conv.zuk");
    ws.write("letter.txt", "Dear Bob,\n");
    ws.write("damaged.zuk", std::string("\xA3\x01", 2) + "not deflate data at all");
    auto r = ws.run(c.args);
    EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitCode,
    ::testing::Values(
        CodeCase{"success", {"-kv", "alice"}, 0},
        CodeCase{"several_keys_listed", {"-kv", "example"}, 1},
        CodeCase{"no_such_input", {"nothere.zuk"}, 2},
        CodeCase{"not_a_zuk_file", {"letter.txt"}, 3},
        CodeCase{"keyboard_command_in_batch_mode", {"-kg", "+batchmode=on"}, 4},
        CodeCase{"invalid_arguments", {"-c", "letter.txt", "stray"}, 5},
        CodeCase{"one_key_needed_several_matched", {"-e", "letter.txt", "example", "+batchmode=on"}, 9},
        CodeCase{"no_key_file_to_add", {"-ka", "nothere.asc"}, 11},
        CodeCase{"listing_not_a_keyring", {"-kv", "alice", "letter.txt"}, 15},
        CodeCase{"signing_without_pass_phrase", {"-s", "letter.txt", "+batchmode=on"}, 20},
        CodeCase{"encryption_to_no_known_key", {"-e", "letter.txt", "nobody", "+batchmode=on"}, 21},
        CodeCase{"conventional_decryption_wrong_pass_phrase", {"conv.zuk", "-z", "wrong", "+batchmode=on"}, 32},
        CodeCase{"decompression_of_damaged_data", {"damaged.zuk"}, 33},
        CodeCase{"no_key_listed", {"-kv", "nobody"}, 67},
        CodeCase{"no_key_to_extract", {"-kx", "nobody", "+batchmode=on"}, 67},
        CodeCase{"user_id_batch_could_not_ask_for", {"-kx", "+batchmode=on"}, 127}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.label); });

TEST(ExitCode, StoppedAtThePassPhrasePromptIsSix) {
    Workspace ws;
    ws.write("letter.txt", "Dear Bob,\n");
    auto r = ws.run_pty({"-c", "letter.txt"}, {{"pass phrase", "\x03"}});
    EXPECT_EQ(r.exit_code, 6) << r.screen;
}

TEST(ExitCode, AKeyringLockHeldPastTheLimitIsEight) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("bob.zuk");
    int fd = open(ws.path("pubring.zuk.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    auto r = ws.run({"-ka", "bob.zuk", "+batchmode=on", "+lockwait=1"});
    close(fd);
    EXPECT_EQ(r.exit_code, 8) << r.out << r.err;
}

}  // namespace
