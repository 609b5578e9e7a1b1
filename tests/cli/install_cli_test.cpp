// The tool as a user installs and meets it: make install's tree, the
// manual page, the data folder the installed program finds, the Debian
// package, the bash completion, and the long options.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli_helpers.h"

namespace fs = std::filesystem;
using zukcli::Workspace;
using zuktest::RunOptions;
using zuktest::ScratchDir;

namespace {

// The files (not directories) under root, as paths relative to it, sorted.
std::vector<std::string> files_under(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) found.push_back(fs::relative(entry.path(), root).string());
    std::sort(found.begin(), found.end());
    return found;
}

const std::vector<std::string> INSTALLED_FILES = {
    "usr/bin/zuk",
    "usr/share/bash-completion/completions/zuk",
    "usr/share/doc/zuk/changelog.gz",
    "usr/share/doc/zuk/copyright",
    "usr/share/man/man1/zuk.1.gz",
    "usr/share/zuk/guide.md",
    "usr/share/zuk/zuk.hlp",
    "usr/share/zuk/zuk.ini",
    "usr/share/zuk/zukkey.hlp",
};

// make install into a staging folder. Only the install command of the
// recipe runs, taken from a dry run: the tree under test is built already,
// and building it again as make install would do could reconfigure it.
class InstallTree : public ::testing::Test {
protected:
    void SetUp() override {
        auto plan = zuktest::run_program({"make", "-n", "-s", "-C", ZUK_SOURCE_DIR, "install", "BUILD=" ZUK_BUILD_DIR,
                                          "PREFIX=/usr", "DESTDIR=" + dest.path()});
        ASSERT_EQ(plan.exit_code, 0) << plan.err;
        std::string command;
        for (const std::string& line : zuktest::split_lines(plan.out))
            if (line.find("cmake --install") != std::string::npos) command = line;
        ASSERT_FALSE(command.empty()) << plan.out;
        RunOptions opts;
        opts.cwd = ZUK_SOURCE_DIR;
        auto r = zuktest::run_program({"sh", "-c", command}, opts);
        ASSERT_EQ(r.exit_code, 0) << command << "\n" << r.out << r.err;
    }
    std::string installed(const std::string& name) const { return dest.file("usr/" + name); }

    ScratchDir dest;
};

TEST_F(InstallTree, InstallsTheStrippedProgramItsDataTheManualAndTheCompletion) {
    EXPECT_EQ(files_under(dest.path()), INSTALLED_FILES);
    std::string program = zuktest::read_file(installed("bin/zuk"));
    EXPECT_EQ(program.find(".debug_info"), std::string::npos) << "not stripped";
    EXPECT_EQ(program.find(".symtab"), std::string::npos) << "not stripped";
    EXPECT_NE(fs::status(installed("bin/zuk")).permissions() & fs::perms::others_exec, fs::perms::none);
}

TEST_F(InstallTree, ManualPageRendersWithoutWarnings) {
    RunOptions opts;
    opts.env["MANWIDTH"] = "80";
    opts.env["LC_ALL"] = "C.UTF-8";
    auto r = zuktest::run_program({"man", "--warnings", "-l", installed("share/man/man1/zuk.1.gz")}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* section : {"SYNOPSIS", "OPTIONS", "KEY COMMANDS", "SETTINGS", "ENVIRONMENT", "FILES",
                                "EXIT STATUS", "SCRIPTING", "EXAMPLES", "ZUKPASSFD"})
        EXPECT_NE(r.out.find(section), std::string::npos) << section;
}

// The installed program shows the help files of its data folder when the
// ZUKPATH directory has none, and the sample configuration reads cleanly.
TEST_F(InstallTree, InstalledProgramFindsItsHelpFilesAndSampleConfiguration) {
    ScratchDir home;
    RunOptions opts;
    opts.cwd = home.path();
    opts.env["PAGER"] = "cat";
    const std::string program = installed("bin/zuk");
    auto help = zuktest::run_program({program, "-h"}, opts);
    EXPECT_EQ(help.exit_code, 5);
    EXPECT_NE(help.out.find(zuktest::read_file(installed("share/zuk/zuk.hlp"))), std::string::npos) << help.out;
    auto key_help = zuktest::run_program({program, "-k"}, opts);
    EXPECT_EQ(key_help.exit_code, 5);
    EXPECT_NE(key_help.out.find(zuktest::read_file(installed("share/zuk/zukkey.hlp"))), std::string::npos);

    fs::copy_file(installed("share/zuk/zuk.ini"), home.file("zuk.ini"));
    auto configured = zuktest::run_program({program, "--version"}, opts);
    EXPECT_EQ(configured.exit_code, 0);
    EXPECT_EQ(configured.err, "");  // no complaint about the sample, nor a missing file
}

// True when a bold line of the manual page (.B, .BR, .BI) starts with the
// flag ("-a", "-kg", "--help") as its first word.
bool manual_describes(const std::string& manual, const std::string& flag) {
    std::string troff;
    for (char c : flag) troff += c == '-' ? "\\-" : std::string(1, c);
    for (const std::string& line : zuktest::split_lines(manual)) {
        if (line.rfind(".B", 0) != 0) continue;
        size_t word = line.find(' ');
        if (word != std::string::npos && line.compare(word + 1, std::string::npos, troff) == 0) return true;
        if (word != std::string::npos && line.compare(word + 1, troff.size() + 1, troff + " ") == 0) return true;
    }
    return false;
}

// The help file and the manual page describe every option letter and key
// command the option loop and the key dispatcher take.
TEST(Documentation, NamesEveryOptionAndKeyCommand) {
    const std::string help = zuktest::read_file(ZUK_SOURCE_DIR "/data/zuk.hlp");
    const std::string key_help = zuktest::read_file(ZUK_SOURCE_DIR "/data/zukkey.hlp");
    const std::string manual = zuktest::read_file(ZUK_SOURCE_DIR "/doc/zuk.1");
    for (const char* option : {"-a", "-b", "-c", "-d", "-e", "-f", "-h", "-k", "-l", "-m", "-o", "-p", "-s", "-t",
                               "-u", "-w", "-x", "-z", "--help", "--version"}) {
        EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
        EXPECT_TRUE(manual_describes(manual, option)) << option;
    }
    for (const char* command : {"-kg", "-ka", "-kx", "-kv", "-kc", "-km", "-ks", "-ke", "-kd", "-kr", "-krs"}) {
        EXPECT_NE(key_help.find(std::string("zuk ") + command + " "), std::string::npos) << command;
        EXPECT_TRUE(manual_describes(manual, command)) << command;
    }
}

// The install prefix is chosen when installing, not when compiling: two
// trees configured for different prefixes compile every file alike, so
// make install PREFIX=... and make package reuse the build as it stands.
TEST(InstallPrefix, DoesNotReachTheCompile) {
    ScratchDir trees;
    auto compile_commands = [&](const std::string& prefix) {
        const std::string tree = trees.file(prefix.substr(1));
        auto r = zuktest::run_program({"cmake", "-S", ZUK_SOURCE_DIR, "-B", tree, "-DBUILD_TESTING=OFF",
                                       "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", "-DCMAKE_INSTALL_PREFIX=" + prefix});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        std::string commands = zuktest::read_file(tree + "/compile_commands.json");
        for (size_t at; (at = commands.find(tree)) != std::string::npos;) commands.replace(at, tree.size(), "TREE");
        return commands;
    };
    const std::string for_usr = compile_commands("/usr");
    EXPECT_NE(for_usr.find("support/data_dir.cpp"), std::string::npos);
    EXPECT_EQ(for_usr, compile_commands("/opt/elsewhere"));
}

TEST(Package, HoldsTheInstalledTreeUnderUsr) {
    ScratchDir out;
    auto r = zuktest::run_program(
        {ZUK_CPACK_COMMAND, "-G", "DEB", "-B", out.path(), "--config", ZUK_BUILD_DIR "/CPackConfig.cmake"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string deb;
    for (const auto& name : out.list())
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0) deb = out.file(name);
    ASSERT_FALSE(deb.empty());
    auto listing = zuktest::run_program({"dpkg-deb", "--contents", deb});
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    std::vector<std::string> files;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        // "-rw-r--r-- root/root  size date time ./path"; directories end in '/'.
        std::string path = line.substr(line.rfind(' ') + 1);
        if (line[0] != 'd') files.push_back(path.substr(2));
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, INSTALLED_FILES);
    auto depends = zuktest::run_program({"dpkg-deb", "--field", deb, "Depends"});
    EXPECT_NE(depends.out.find("zlib1g"), std::string::npos) << depends.out;
    // Debian's own checker has nothing to say against it: no error, no
    // warning, and no override file that would hide one.
    auto lint = zuktest::run_program({"lintian", "--tag-display-limit", "0", deb});
    for (const std::string& line : zuktest::split_lines(lint.out + lint.err)) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
    }
    EXPECT_EQ(std::count(files.begin(), files.end(), "usr/share/lintian/overrides/zuk"), 0);
}

// Completion runs the script's function as bash does on TAB: the words of
// the line so far, the last one being completed.
std::vector<std::string> complete(const Workspace& ws, const std::vector<std::string>& words) {
    std::string script = "source '" ZUK_SOURCE_DIR "/data/zuk.bash-completion'\n"
                         "complete -p zuk | grep -q -- '-F _zuk' || exit 3\n"
                         "COMP_WORDS=(";
    for (const auto& w : words) script += "'" + w + "' ";
    script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
              "\n_zuk\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    RunOptions opts;
    opts.cwd = ws.dir.path();
    opts.env["PATH"] = std::string(ZUK_BUILD_DIR) + ":" + std::getenv("PATH");
    auto r = zuktest::run_program({"bash", "--norc", "-c", script}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> offered = zuktest::split_lines(r.out);
    offered.erase(std::remove(offered.begin(), offered.end(), ""), offered.end());
    std::sort(offered.begin(), offered.end());
    return offered;
}

struct CompletionCase {
    const char* label;
    std::vector<std::string> words;
    std::vector<std::string> offered;  // sorted
};

void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.label; }

class Completion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(Completion, OffersTheWords) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.write("letter.txt", "text\n");
    EXPECT_EQ(complete(ws, GetParam().words), GetParam().offered);
}

const std::vector<std::string> USER_IDS = {"0x6FD7EF8D", "0xBFA74DED", "alice@example.org", "bob@example.org"};

INSTANTIATE_TEST_SUITE_P(
    Table, Completion,
    ::testing::Values(
        CompletionCase{"key_commands",
                       {"zuk", "-k"},
                       {"-ka", "-kc", "-kd", "-ke", "-kg", "-km", "-kr", "-krs", "-ks", "-kv", "-kvc", "-kvv",
                        "-kx", "-kxa"}},
        CompletionCase{"key_command_prefix", {"zuk", "-kv"}, {"-kv", "-kvc", "-kvv"}},
        CompletionCase{"long_options", {"zuk", "--"}, {"--colons", "--help", "--trust-graph", "--version"}},
        CompletionCase{"long_option_prefix", {"zuk", "--co"}, {"--colons"}},
        CompletionCase{"settings", {"zuk", "+arm"}, {"+armor=", "+armorlines="}},
        CompletionCase{"recipients_after_the_file", {"zuk", "-e", "letter.txt", ""}, USER_IDS},
        CompletionCase{"recipient_prefix", {"zuk", "-esa", "letter.txt", "b"}, {"bob@example.org"}},
        CompletionCase{"user_id_to_sign", {"zuk", "-ks", "0x"}, {"0x6FD7EF8D", "0xBFA74DED"}},
        CompletionCase{"user_id_to_extract", {"zuk", "-kxa", "al"}, {"alice@example.org"}},
        CompletionCase{"key_file_after_the_user_id", {"zuk", "-kx", "alice", "le"}, {"letter.txt"}},
        CompletionCase{"input_file", {"zuk", "-e", "let"}, {"letter.txt"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LongOptions, VersionIsOneLineOnStandardOutput) {
    Workspace ws;
    auto r = ws.run({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "zuk 1.0\n");
    EXPECT_EQ(r.err, "");
}

// --help is the help of -h on standard output, without the pager (no key
// is awaited although no one types), ending with 0, and nothing else: no
// banner, no word about a missing configuration file.
TEST(LongOptions, HelpGoesToStandardOutputWithExitZero) {
    Workspace ws;
    auto source = ws.run({"--help"});
    EXPECT_EQ(source.exit_code, 0);
    EXPECT_EQ(source.out, zuktest::read_file(ZUK_SOURCE_DIR "/data/zuk.hlp"));
    EXPECT_EQ(source.err, "");

    ws.write("zuk.hlp", "line one\nline two\n");
    auto from_file = ws.run({"--help"});
    EXPECT_EQ(from_file.exit_code, 0);
    EXPECT_EQ(from_file.out, "line one\nline two\n");
    EXPECT_EQ(from_file.err, "");
}

TEST(LongOptions, AnUnknownLongOptionIsStillRefused) {
    Workspace ws;
    auto r = ws.run({"--colour"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.err.find("illegal option -- -"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nInvalid arguments.\n"), std::string::npos) << r.err;
}

}  // namespace
