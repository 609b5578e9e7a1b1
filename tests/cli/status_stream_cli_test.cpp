// The status stream through the binary: --status-fd and the STATUSFD
// setting open it, a descriptor that cannot take it ends the run with exit
// code 5 before anything is done, and the run's end is its last line.
#include <gtest/gtest.h>

#include "cli_helpers.h"

using zukcli::StatusRecord;
using zukcli::Workspace;
using zuktest::RunOptions;
using zuktest::RunResult;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A workspace with both keyrings and a file to send.
struct StatusWorkspace : Workspace {
    StatusWorkspace() {
        add_fixture("pubring.zuk");
        add_fixture("secring.zuk");
        add_fixture("plain.txt");
    }
    RunOptions with_status() const {
        RunOptions o;
        o.status_file = path("status");
        return o;
    }
};

TEST(StatusStreamCli, TheOptionAndTheSettingOpenTheStream) {
    struct Case {
        const char* name;
        const char* config;  // zuk.ini ("" for none)
        std::vector<std::string> args;
    } cases[] = {
        {"option", "", {"--status-fd", "3"}},
        {"option_with_equals", "", {"--status-fd=3"}},
        {"setting_on_the_command_line", "", {"+statusfd=3"}},
        {"setting_in_the_file", "StatusFD = 3\n", {}},
        // The command line wins: descriptor 4 is not open.
        {"option_over_the_file", "StatusFD = 4\n", {"--status-fd", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusWorkspace ws;
        if (*c.config) ws.write("zuk.ini", c.config);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-kv", "alice"});
        RunResult r = ws.run(args, ws.with_status());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.out, "Alice Example")) << r.out;
        EXPECT_EQ(ws.read("status"), "[ZUK] RUN_END 0\n");
    }
}

TEST(StatusStreamCli, WithoutTheOptionNothingIsWrittenThere) {
    StatusWorkspace ws;
    RunResult r = ws.run({"-kv", "alice"}, ws.with_status());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ws.read("status"), "");
}

// A run that would send a file, so that anything done shows as a file.
TEST(StatusStreamCli, ADescriptorNotOpenForWritingEndsWithFiveBeforeAnythingIsDone) {
    struct Case {
        const char* name;
        const char* redirect;  // of descriptor 3, for the shell that starts zuk
        const char* fd;
        const char* complaint;
    } cases[] = {
        {"closed", "3>&-", "3", "Error: status descriptor 3 is not open for writing."},
        {"read_only", "3</dev/null", "3", "Error: status descriptor 3 is not open for writing."},
        {"not_a_number", "3>/dev/null", "3x", "Error: --status-fd '3x' is not a descriptor number."},
        {"negative", "3>/dev/null", "-1", "Error: --status-fd '-1' is not a descriptor number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusWorkspace ws;
        const std::string command = std::string("exec \"$0\" --status-fd ") + c.fd + " -c plain.txt -z pw " + c.redirect;
        RunOptions o;
        o.cwd = ws.dir.path();
        o.env["ZUKPATH"] = ws.dir.path();
        RunResult r = zuktest::run_program({"sh", "-c", command, ZUK_BINARY_PATH}, o);
        EXPECT_EQ(r.exit_code, 5) << r.err;
        EXPECT_TRUE(has(r.err, c.complaint)) << r.err;
        EXPECT_FALSE(ws.exists("plain.zuk"));
        EXPECT_FALSE(has(r.err, "zuk")) << "no banner: " << r.err;
        EXPECT_TRUE(ws.working_files().empty());
    }
}

TEST(StatusStreamCli, TheRunEndsWithItsExitCode) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {"usage_exit", {"-e", "missing.txt", "alice"}, 2},
        {"invalid_arguments", {"-kv", "a", "b", "c", "d"}, 5},
        {"no_file_argument", {"-c"}, 5},
        {"key_not_found", {"-kv", "nobody"}, 67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusWorkspace ws;
        std::vector<std::string> args{"--status-fd", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = ws.run(args, ws.with_status());
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        const std::vector<StatusRecord> records = zukcli::status_records(ws.read("status"));
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().line, "[ZUK] RUN_END " + std::to_string(c.code));
    }
}

}  // namespace
