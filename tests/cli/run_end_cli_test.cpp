// The failures that end a run whichever step meets them, through the
// binary: a working file that cannot be made anywhere ends the run with exit
// code 3 and the usage hint, and a keyring lock that cannot be had with exit
// code 8, in place of the command's own failure message and code; the
// keyrings are left as they were and no working file stays behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "cli_helpers.h"
#include "format/framing_capture.h"

using zukcli::Workspace;
using zuktest::RunOptions;
using zuktest::RunResult;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct NoPlaceCase {
    const char* name;
    std::vector<std::string> args;
    const char* stdin_fixture;  // fed to standard input ("" for none)
    const char* own_failure;    // the command's own failure message, which must not show
};

// Every run below needs a scratch working file first; TMP names a file, so
// no working file can be made in it.
const NoPlaceCase NO_PLACE[] = {
    {"extract_to_stdout", {"-kx", "alice", "-"}, "", "Keyring extract error"},
    {"extract_armored_to_stdout", {"-kxa", "alice", "-"}, "", "Keyring extract error"},
    {"list_stdin", {"-kv", "-"}, "pubring.zuk", "Keyring view error"},
    {"add_from_stdin", {"-ka", "-", "+batchmode=on"}, "dave.zuk", "Keyring add error"},
    {"encrypt_stdin", {"-e", "-", "alice", "+batchmode=on"}, "dave.zuk", "Encryption error"},
};

TEST(RunEndCli, NoPlaceForAWorkingFileEndsWithThree) {
    for (const NoPlaceCase& c : NO_PLACE) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        ws.add_fixture("pubring.zuk");
        ws.add_fixture("secring.zuk");
        ws.write("not-a-folder", "x");
        const std::string before = ws.read("pubring.zuk");
        RunOptions o;
        o.env["TMP"] = ws.path("not-a-folder");
        if (*c.stdin_fixture) o.stdin_data = zuktest::read_file(zuktest::vector_path(c.stdin_fixture));
        RunResult r = ws.run(c.args, o);
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_TRUE(has(r.err, "Cannot create temporary file '" + ws.path("not-a-folder") + "/")) << r.err;
        EXPECT_TRUE(has(r.err, "For a usage summary, type:  zuk -h")) << r.err;
        EXPECT_FALSE(has(r.err, c.own_failure)) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(ws.read("pubring.zuk") == before);
        EXPECT_TRUE(ws.working_files().empty());
    }
}

// An encryption into standard output holds the compressed packet in a
// spool until its length is known; a spool that finds no place for its
// working file ends the run with 3, and nothing, not even the session-key
// packets, has gone out.
TEST(RunEndCli, NoPlaceForTheSpoolOfAnEncryptionEndsWithThree) {
    const std::vector<std::vector<std::string>> runs = {
        {"-e", "big.bin", "alice", "-o", "-", "+batchmode=on"},
        {"-c", "big.bin", "-z", "pw", "-o", "-", "+batchmode=on"},
        {"-fe", "alice", "+batchmode=on"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        Workspace ws;
        ws.add_fixture("pubring.zuk");
        ws.add_fixture("secring.zuk");
        ws.write("not-a-folder", "x");
        ws.write("big.bin", zuktest::random_bytes(3 << 20, 23));  // more than a spool keeps in memory
        RunOptions o;
        o.env["TMP"] = ws.path("not-a-folder");
        o.stdin_data = ws.read("big.bin");
        RunResult r = ws.run(args, o);
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_TRUE(has(r.err, "Cannot create temporary file '" + ws.path("not-a-folder") + "/")) << r.err;
        EXPECT_FALSE(has(r.err, "Encryption error")) << r.err;
        EXPECT_EQ(r.out.size(), 0u);
        EXPECT_TRUE(ws.working_files().empty());
    }
}

// Commands that ask first and take the lock only to write: the answers are
// read from standard input (no terminal), and the lock another run holds is
// given up at once.
struct AskedCase {
    const char* name;
    std::vector<std::string> args;
    const char* answers;
};

const AskedCase ASKED[] = {
    {"remove", {"-kr", "bob"}, "y\n"},
    {"owner_trust", {"-ke", "bob"}, "3\n"},
    {"add_after_check", {"-ka", "dave.zuk"}, "y\n"},
};

TEST(RunEndCli, LockGivenUpAfterTheQuestionsEndsWithEight) {
    for (const AskedCase& c : ASKED) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        ws.add_fixture("pubring.zuk");
        ws.add_fixture("secring.zuk");
        ws.add_fixture("dave.zuk");
        const std::string before = ws.read("pubring.zuk");
        int fd = open(ws.path("pubring.zuk.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        RunOptions o;
        o.stdin_data = c.answers;
        std::vector<std::string> args = c.args;
        args.push_back("+lockwait=0");
        RunResult r = ws.run(args, o);
        close(fd);
        EXPECT_EQ(r.exit_code, 8) << r.err;
        EXPECT_TRUE(has(r.err, "is still locked by another run after 0 seconds (setting LOCKWAIT).\nNothing was changed."))
            << r.err;
        EXPECT_FALSE(has(r.err, "error")) << r.err;
        EXPECT_FALSE(has(r.err, "For a usage summary")) << r.err;
        EXPECT_TRUE(ws.read("pubring.zuk") == before);
        EXPECT_FALSE(ws.exists("pubring.bak"));
        EXPECT_TRUE(ws.working_files().empty());
    }
}

}  // namespace
