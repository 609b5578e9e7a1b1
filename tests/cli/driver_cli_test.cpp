// The command line through the real binary: help screens, invalid
// arguments and their exit codes, settings and the configuration file,
// the wipe-only run, pass phrases on the command line, response files.
#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

struct UsageCase {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    const char* text;  // expected somewhere in standard output or error
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

class DriverCliUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(DriverCliUsage, ExitCodeAndMessage) {
    const UsageCase& c = GetParam();
    Workspace ws;
    ws.write("f1", "one\n");
    ws.write("f2", "two\n");
    auto r = ws.run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(ws.working_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriverCliUsage,
    ::testing::Values(
        UsageCase{"help", {"-h"}, 5, "\nUsage:  zuk [options]"},
        UsageCase{"question_mark", {"-?"}, 5, "\nUsage:  zuk [options]"},
        UsageCase{"capital_H", {"-H"}, 5, "\nUsage:  zuk [options]"},
        UsageCase{"key_help", {"-k"}, 5, "zuk key management\n"},
        UsageCase{"no_arguments", {}, 5, "\nFor a usage summary, type:  zuk -h\n"},
        UsageCase{"illegal_option", {"-q"}, 5, "illegal option -- q"},
        UsageCase{"illegal_option_invalid", {"-q", "f1"}, 5, "\nInvalid arguments.\n"},
        UsageCase{"missing_argument", {"f1", "-o"}, 5, "option requires an argument -- o"},
        UsageCase{"wipe_two_files", {"-w", "f1", "f2"}, 5, "\nInvalid arguments.\n"},
        UsageCase{"view_outside_key_mode", {"-v", "f1"}, 5, "\nInvalid arguments.\n"},
        UsageCase{"generate_outside_key_mode", {"-g"}, 5, "\nInvalid arguments.\n"},
        UsageCase{"unknown_key_command", {"-kq"}, 5, "\nInvalid arguments.\n"},
        UsageCase{"keygen_in_batchmode", {"-kg", "+batchmode=on"}, 4, "\nInvalid arguments.\n"},
        UsageCase{"keygen_in_filter_mode", {"-f", "-kg"}, 4, "\nInvalid arguments.\n"},
        UsageCase{"edit_in_batchmode", {"-ke", "x", "+batchmode=on"}, 4, "\nInvalid arguments.\n"},
        UsageCase{"remove_signatures_in_filter_mode", {"-krs", "x", "-f"}, 4, "\nInvalid arguments.\n"},
        UsageCase{"bad_setting", {"+nosuchkeyword=1", "f1"}, 5, "\nInvalid arguments.\n"},
        UsageCase{"missing_input", {"nosuchfile"}, 2, "\nFile 'nosuchfile' does not exist.\n"},
        UsageCase{"missing_input_send", {"-c", "nosuchfile.txt"}, 2, "does not exist"},
        UsageCase{"usage_hint_after_failure", {"nosuchfile"}, 2,
                  "\nFor a usage summary, type:  zuk -h\nFor more detailed help, consult the ZUK User's Guide.\n"},
        UsageCase{"wipe_missing_file", {"-w", "nosuchfile"}, 3, "\nFile 'nosuchfile' does not exist.\n"},
        UsageCase{"plain_file_is_not_ciphertext", {"f1"}, 3, "is not a ciphertext, signature, or key file"},
        UsageCase{"response_file_missing", {"-e", "f1", "-@nosuchlist"}, 3, "ZUK: "}),
    [](const auto& info) { return std::string(info.param.label); });

// The program in its build folder shows the help files of the source tree,
// as the installed one shows those of its data folder: the text alone on
// standard output (no pager there), the banner on standard error.
TEST(DriverCli, HelpFilesOfTheSourceTreeOnStandardOutput) {
    Workspace ws;
    auto r = ws.run({"-h"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.err.find("Current time: "), std::string::npos);
    EXPECT_EQ(r.out, zuktest::read_file(ZUK_SOURCE_DIR "/data/zuk.hlp"));
    r = ws.run({"-k"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.out, zuktest::read_file(ZUK_SOURCE_DIR "/data/zukkey.hlp"));
}

// A program with no data folder beside it falls back on the built-in
// summaries, on standard output too.
TEST(DriverCli, BuiltInSummariesWithoutHelpFiles) {
    Workspace ws;
    zuktest::ScratchDir bin;
    std::filesystem::copy_file(ZUK_BUILD_DIR "/zuk", bin.file("zuk"));
    RunOptions opts;
    opts.cwd = ws.dir.path();
    opts.env["ZUKPATH"] = ws.dir.path();
    auto r = zuktest::run_program({bin.file("zuk"), "-h"}, opts);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.out.find("Usage summary:\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.err.find("Usage summary:"), std::string::npos);
    r = zuktest::run_program({bin.file("zuk"), "-k"}, opts);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.out.find("Key management functions:\n"), std::string::npos) << r.out << r.err;
}

TEST(DriverCli, QuietRunWithoutArgumentsStillShowsTheBanner) {
    Workspace ws;
    auto r = ws.run({"+verbose=0"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.err.find("Linux edition."), std::string::npos);
    EXPECT_NE(r.err.find("Current time: "), std::string::npos);
}

TEST(DriverCli, QuietRunPrintsNoBanner) {
    Workspace ws;
    auto r = ws.run({"+verbose=0", "nosuchfile"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ((r.out + r.err).find("Current time: "), std::string::npos);
}

// Help screens and the bare run end directly: the seed file is not touched.
TEST(DriverCli, DirectExitsLeaveTheSeedFileAlone) {
    Workspace ws;
    ws.write("randseed.bin", std::string(24, 'S'));
    for (auto args : {std::vector<std::string>{"-h"}, {"-k"}, {}}) {
        auto r = ws.run(args);
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(ws.read("randseed.bin"), std::string(24, 'S'));
    }
}

TEST(DriverCli, WipeOverwritesBeforeRemoving) {
    Workspace ws;
    const std::string secret(10000, 'P');
    ws.write("secret.txt", secret);
    // A second link keeps the inode reachable, so the overwriting shows.
    ASSERT_EQ(link(ws.path("secret.txt").c_str(), ws.path("other-link").c_str()), 0);
    auto r = ws.run({"-w", "secret.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("File secret.txt wiped and deleted."), std::string::npos);
    EXPECT_FALSE(ws.exists("secret.txt"));
    std::string after = ws.read("other-link");
    EXPECT_EQ(after.size(), secret.size());
    EXPECT_EQ(after.find("PPPPPPPP"), std::string::npos);
}

TEST(DriverCli, BrokenConfigurationFileEndsTheRun) {
    Workspace ws;
    ws.write("zuk.ini", "armor = maybe\n");
    ws.write("f1", "text\n");
    auto r = ws.run({"-a", "f1"});
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_FALSE(ws.exists("f1.asc"));
}

TEST(DriverCli, MissingConfigurationFileIsReported) {
    Workspace ws;
    auto r = ws.run({"nosuchfile"});
    EXPECT_NE(r.err.find("No configuration file found.\n"), std::string::npos);
    ws.write("config.txt", "# nothing set\n");
    r = ws.run({"nosuchfile"});
    EXPECT_EQ(r.err.find("No configuration file found."), std::string::npos);
}

// ARMOR from the configuration file or a plus setting arms the output but is
// not an action: a run with a file and no action option reads the file.
TEST(DriverCli, ArmorSettingIsNoAction) {
    Workspace ws;
    ws.write("note.txt", "plain words\n");
    ws.write("zuk.ini", "armor = on\n");
    auto r = ws.run({"note.txt"});
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("is not a ciphertext"), std::string::npos);
    r = ws.run({"+armor=off", "note.txt"});
    EXPECT_EQ(r.exit_code, 3);
}

// The pass phrase of option z is blanked in the process's argument vector.
// ZUKPASSFD names a pipe that the test holds back, so the run waits at
// start-up (after the blanking) while its command line is inspected.
TEST(DriverCli, OptionZIsBlankedInTheProcessList) {
    Workspace ws;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    RunOptions opts;
    opts.env["ZUKPASSFD"] = std::to_string(p[0]);
    zuktest::RunResult result;
    std::thread runner([&] { result = ws.run({"-zhidden words", "-z", "second", "-h"}, opts); });

    // The run blocks on the descriptor only after the blanking, so wait
    // (up to 10 s) until its command line shows the blanks.
    std::string cmdline;
    const std::string cwd = std::filesystem::canonical(ws.dir.path()).string();
    const std::string blanked = std::string("-z") + std::string(12, ' ');
    for (int tries = 0; tries < 1000 && cmdline.find(blanked) == std::string::npos; ++tries) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::error_code ec;
            auto link = std::filesystem::read_symlink(entry.path() / "cwd", ec);
            if (ec || link.string() != cwd) continue;
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            std::string text(std::istreambuf_iterator<char>(in), {});
            if (text.find("-h") != std::string::npos) cmdline = text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(write(p[1], "fd words\n", 9), 9);
    runner.join();
    close(p[0]);
    close(p[1]);
    EXPECT_EQ(result.exit_code, 5);
    ASSERT_FALSE(cmdline.empty());
    EXPECT_EQ(cmdline.find("hidden"), std::string::npos);
    EXPECT_EQ(cmdline.find("second"), std::string::npos);
    EXPECT_NE(cmdline.find(blanked), std::string::npos);
    EXPECT_NE(cmdline.find(std::string(1, '\0') + std::string(6, ' ') + '\0'), std::string::npos);
}

TEST(DriverCli, ResponseFileIsIncluded) {
    Workspace ws;
    ws.write("f1", "text\n");
    ws.write("list", "# recipients\nsomeone   \n\n");
    auto r = ws.run({"-e", "f1", "-@", "list"});
    EXPECT_NE(r.err.find("\nIncluding \"list\"...\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("userid 'someone' not found"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 21);  // there is no key for the recipient
}

}  // namespace

namespace {

struct HelpCase {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> files;  // help files present in the ZUKPATH directory
    const char* shown;               // the file whose text is shown, or "" for the built-in summary
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.label; }

class DriverCliHelpFile : public ::testing::TestWithParam<HelpCase> {};

TEST_P(DriverCliHelpFile, ChoosesTheFile) {
    const HelpCase& c = GetParam();
    Workspace ws;
    for (const auto& f : c.files) ws.write(f, "help text of " + f + "\n");
    RunOptions opts;
    opts.env["PAGER"] = "cat";
    auto r = ws.run(c.args, opts);
    EXPECT_EQ(r.exit_code, 5);
    std::string all = r.out + r.err;
    if (*c.shown) {
        EXPECT_NE(all.find(std::string("help text of ") + c.shown), std::string::npos) << all;
        EXPECT_EQ(all.find("Usage summary:"), std::string::npos);
        EXPECT_EQ(all.find("Key management functions:"), std::string::npos);
    } else {
        EXPECT_EQ(all.find("help text of"), std::string::npos) << all;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriverCliHelpFile,
    ::testing::Values(
        HelpCase{"language_file", {"+language=de", "-h"}, {"de.hlp", "zuk.hlp"}, "de.hlp"},
        HelpCase{"fallback_file", {"+language=de", "-h"}, {"zuk.hlp"}, "zuk.hlp"},
        HelpCase{"english_never_looks_for_language_file", {"-h"}, {"en.hlp"}, ""},
        HelpCase{"english_takes_zuk_file", {"-h"}, {"en.hlp", "zuk.hlp"}, "zuk.hlp"},
        HelpCase{"key_help_language", {"+language=fr", "-k"}, {"frkey.hlp", "zukkey.hlp"}, "frkey.hlp"},
        HelpCase{"key_help_fallback", {"+language=fr", "-k"}, {"fr.hlp", "zukkey.hlp"}, "zukkey.hlp"},
        HelpCase{"no_file_builtin", {"-k"}, {}, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// With a local character set other than the one in transit the help file
// is shown converted, and the converted copy does not stay behind.
TEST(DriverCliHelpCharset, HelpFileIsShownInTheLocalSet) {
    Workspace ws;
    ws.write("zuk.hlp", "caf\xE9\n");
    RunOptions opts;
    opts.env["PAGER"] = "cat";
    auto r = ws.run({"+charset=cp850", "-h"}, opts);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.out.find("caf\x82\n"), std::string::npos) << r.out;
    EXPECT_TRUE(ws.working_files().empty());
}

}  // namespace

namespace {

// Conventional encryption takes the first pass phrase given; ZUKPASS (kept
// for unlocking secret keys) is not used for it.
TEST(DriverCliPassPhrases, ConventionalEncryptionTakesTheFirstGiven) {
    Workspace ws;
    ws.write("letter.txt", "words\n");
    RunOptions opts;
    opts.env["ZUKPASS"] = "from the environment";
    auto r = ws.run({"-c", "letter.txt", "-zfirst one", "-z", "second one"}, opts);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = ws.run({"letter.zuk", "-zsecond one", "-o", "back", "+batchmode=on"});
    EXPECT_EQ(r.exit_code, 32) << r.out << r.err;
    r = ws.run({"letter.zuk", "-zfrom the environment", "-o", "back", "+batchmode=on"});
    EXPECT_EQ(r.exit_code, 32) << r.out << r.err;
    r = ws.run({"letter.zuk", "-zsecond one", "-zfirst one", "-o", "back"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("back"), "words\n");
}

TEST(DriverCliPassPhrases, DescriptorLineIsAPassPhrase) {
    Workspace ws;
    ws.add_fixture("conv.zuk");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "secret words\nnot read\n", 22), 22);
    RunOptions opts;
    opts.env["ZUKPASSFD"] = std::to_string(p[0]);
    auto r = ws.run({"conv.zuk", "-o", "back"}, opts);
    close(p[0]);
    close(p[1]);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("back"), zuktest::read_file(zuktest::vector_path("data.bin")));
}

}  // namespace
