// Odd inputs and keyrings through the real binary: inputs that are no
// regular files, keyrings reached through symbolic links, keys and
// certificates that must not be taken as they come, and the messages that
// must name the real fault. Each case checks the message, the exit code,
// the files left behind and the keyrings byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_helpers.h"

using namespace zuktest;
using namespace zukcli;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string fixture(const std::string& name) { return read_file(vector_path(name)); }

// Writes source into the FIFO from a background shell, which gives up after
// a while when no reader ever opens the FIFO.
void feed_fifo(const std::string& source, const std::string& fifo) {
    std::string cmd = "timeout 30 sh -c 'cat \"" + source + "\" > \"" + fifo + "\"' &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// ---------------------------------------------------------------------------
// Inputs that are not regular files.

TEST(EdgesCliTest, FifoInputIsReadOnceAsAStream) {
    Workspace ws;
    ws.add_fixture("plain.txt", "letter.txt");
    ASSERT_EQ(mkfifo(ws.path("pipe").c_str(), 0600), 0);

    // Sending: the stages see the FIFO's data once, through a working file.
    feed_fifo(ws.path("letter.txt"), ws.path("pipe"));
    RunOptions opts;
    opts.timeout_ms = 20000;
    RunResult r = ws.run({"+batchmode", "-c", "pipe", "-zsecret words", "-o", "sent.zuk"}, opts);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = ws.run({"+batchmode", "sent.zuk", "-zsecret words", "-o", "back.txt"}, opts);
    EXPECT_EQ(ws.read("back.txt"), ws.read("letter.txt")) << r.out << r.err;

    // Receiving: armor is found and stripped from the same single reading.
    feed_fifo(vector_path("conv.asc"), ws.path("pipe"));
    r = ws.run({"+batchmode", "pipe", "-zsecret words", "-o", "conv.txt"}, opts);
    EXPECT_TRUE(has(r.out, "Plaintext filename: conv.txt")) << r.out << r.err;
    EXPECT_EQ(ws.read("conv.txt"), fixture("plain.txt"));
    EXPECT_TRUE(ws.working_files().empty());
}

TEST(EdgesCliTest, InputsWithoutFileDataAreRefused) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        const char* name;
    };
    const Case cases[] = {
        {"device, conventional", {"-c", "/dev/zero", "-zsecret words"}, "/dev/zero"},
        {"device, armor", {"-a", "/dev/zero"}, "/dev/zero"},
        {"directory, send", {"-c", "folder", "-zsecret words"}, "folder"},
        {"directory, receive", {"folder.x"}, "folder.x"},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ASSERT_EQ(mkdir(ws.path("folder").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(ws.path("folder.x").c_str(), 0700), 0);
        std::vector<std::string> args{"+batchmode"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = ws.run(args);
        EXPECT_EQ(r.exit_code, 2) << c.label << r.out << r.err;
        EXPECT_TRUE(has(r.out + r.err, std::string("Error: '") + c.name + "' is not a regular file."))
            << c.label << r.out << r.err;
        EXPECT_FALSE(has(r.out + r.err, "too large")) << c.label;
        EXPECT_EQ(ws.dir.list(), (std::vector<std::string>{"folder", "folder.x"})) << c.label;
    }
}

// ---------------------------------------------------------------------------
// Keyrings reached through symbolic links (a dotfiles folder).

bool is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(EdgesCliTest, LinkedKeyringsAreReplacedAtTheirTargets) {
    Workspace ws;
    ASSERT_EQ(mkdir(ws.path("dots").c_str(), 0700), 0);
    ws.add_fixture("pubring.zuk", "dots/pubring.zuk");
    ws.add_fixture("secring.zuk", "dots/secring.zuk");
    ws.add_fixture("carol-revoked.zuk");
    ASSERT_EQ(symlink("dots/pubring.zuk", ws.path("pubring.zuk").c_str()), 0);
    ASSERT_EQ(symlink(ws.path("dots/secring.zuk").c_str(), ws.path("secring.zuk").c_str()), 0);

    RunResult r = ws.run({"+batchmode", "-ka", "carol-revoked.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = ws.run({"+batchmode", "+force", "-kr", "bob", "secring.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    for (const char* ring : {"pubring", "secring"}) {
        SCOPED_TRACE(ring);
        EXPECT_TRUE(is_link(ws.path(std::string(ring) + ".zuk")));
        EXPECT_EQ(ws.read(std::string("dots/") + ring + ".bak"), fixture(std::string(ring) + ".zuk"));
        EXPECT_NE(ws.read(std::string("dots/") + ring + ".zuk"), fixture(std::string(ring) + ".zuk"));
        EXPECT_FALSE(ws.exists(std::string(ring) + ".bak"));
    }
    EXPECT_TRUE(has(ws.run({"-kv"}).out, "Carol Revoked"));
    EXPECT_FALSE(has(ws.run({"-kv", "secring.zuk"}).out, "Bob Example"));
    EXPECT_TRUE(ws.working_files().empty());
}

}  // namespace
