// The signals that end a run (Ctrl-C, Ctrl-\\, a closed pipe) leave none of
// its working files behind; Ctrl-Z gives the terminal back while the run
// is stopped; a run that holds a pass phrase keeps it from core files,
// swap and its children.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>

#include "cli_helpers.h"

using zukcli::Workspace;

namespace {

// Ctrl-C and Ctrl-\ (SIGQUIT) typed at the pass-phrase prompt: the
// message, exit 6, the working files gone, the terminal echoing again.
TEST(InterruptCli, CtrlCAtThePassPhrasePromptRemovesWorkingFiles) {
    for (const char* key : {"\x03", "\x1c"}) {
        SCOPED_TRACE(key[0] == 3 ? "Ctrl-C" : "Ctrl-\\");
        Workspace ws;
        ws.write("letter.txt", std::string(20000, 'w'));
        zuktest::RunOptions opts;
        // Working files go to the scratch directory too, which is checked as well.
        zuktest::ScratchDir tmp;
        opts.env["TMP"] = tmp.path();
        auto r = ws.run_pty({"-c", "letter.txt"}, {{"pass phrase", key}}, opts);
        ASSERT_FALSE(r.timed_out) << r.screen;
        EXPECT_EQ(r.exit_code, 6) << r.screen;
        EXPECT_NE(r.screen.find("Stopped at user request"), std::string::npos) << r.screen;
        EXPECT_TRUE(r.echo_at_exit);
        EXPECT_TRUE(ws.working_files().empty());
        EXPECT_TRUE(tmp.list().empty());
        EXPECT_FALSE(ws.exists("letter.zuk"));
        EXPECT_EQ(ws.read("letter.txt"), std::string(20000, 'w'));
    }
}

TEST(InterruptCli, CtrlCAtAYesNoQuestion) {
    Workspace ws;
    ws.write("packed.bin", std::string("\xA3\x01", 2) + "rest");
    auto r = ws.run_pty({"-a", "packed.bin"}, {{"(y/N)?", "\x03"}});
    EXPECT_EQ(r.exit_code, 6) << r.screen;
    EXPECT_TRUE(ws.working_files().empty());
    EXPECT_FALSE(ws.exists("packed.asc"));
}

// A reader that went away (zuk -kv | head) ends the run without a word:
// exit 3 (standard output failed), the working copy of standard input is
// gone from the scratch directory, and the last message (a progress line of
// dots) has its line ended, so that the shell's prompt starts a line.
TEST(InterruptCli, ClosedPipeEndsTheRunQuietlyAndCleansUp) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string stdin_data;
    } cases[] = {
        {"listing", {"-kv"}, ""},
        {"filter", {"-fa"}, std::string(300000, 'p')},
        {"encryption", {"-fc", "-zsecret words", "+compress=off"}, std::string(3000000, 'p')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace ws;
        ws.add_fixture("pubring.zuk");
        zuktest::ScratchDir tmp;
        zuktest::RunOptions opts;
        opts.env["TMP"] = tmp.path();
        opts.stdin_data = c.stdin_data;
        opts.stdout_to_closed_pipe = true;
        auto r = ws.run(c.args, opts);
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_EQ(r.err.find("Stopped at user request"), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.empty() || r.err.back() == '\n') << r.err;
        EXPECT_TRUE(tmp.list().empty());
        EXPECT_TRUE(ws.working_files().empty());
    }
}

// Ctrl-Z at the pass-phrase prompt: the terminal echoes while the run is
// stopped, and no longer once it goes on, so the pass phrase typed then is
// not shown; the run then ends as usual.
TEST(InterruptCli, CtrlZAtThePassPhrasePromptGivesTheTerminalBack) {
    Workspace ws;
    ws.write("letter.txt", "a letter\n");
    zuktest::RunOptions opts;
    opts.job_control = true;
    auto r = ws.run_pty({"-c", "letter.txt"}, {{"Enter pass phrase: ", "\x1a"},
                                               {"[continued: echo off]", "hidden words\r"},
                                               {"Enter same pass phrase again: ", "hidden words\r"}},
                        opts);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_NE(r.screen.find("[stopped: echo on]"), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find("hidden words"), std::string::npos) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(ws.exists("letter.zuk"));
    EXPECT_TRUE(r.echo_at_exit);
}

// While a run holds a pass phrase: no core file can be written (limit 0),
// its key memory is locked where the memory-lock limit allows it, and
// ZUKPASS, read at start-up, is no longer in its environment.
TEST(InterruptCli, APassPhraseHolderDumpsNoCoreLocksItsKeysAndDropsZukpass) {
    Workspace ws;
    ws.write("letter.txt", "a letter\n");
    zuktest::RunOptions opts;
    opts.env["ZUKPASS"] = "zukpass words";
    std::string limits, status, environ_text;
    bool environ_read = false;
    auto inspect = [&](pid_t pid) {
        std::string proc = "/proc/" + std::to_string(pid) + "/";
        limits = zuktest::read_file(proc + "limits");
        status = zuktest::read_file(proc + "status");
        std::ifstream env(proc + "environ", std::ios::binary);
        environ_read = env.good() && env.peek() != EOF;
        environ_text.assign(std::istreambuf_iterator<char>(env), std::istreambuf_iterator<char>());
    };
    zuktest::PtyStep step{"Enter pass phrase: ", "\x03"};
    step.inspect = inspect;
    // The run starts with core files allowed as far as the hard limit lets.
    rlimit core_before{};
    getrlimit(RLIMIT_CORE, &core_before);
    rlimit core_allowed = core_before;
    core_allowed.rlim_cur = core_before.rlim_max;
    setrlimit(RLIMIT_CORE, &core_allowed);
    auto r = ws.run_pty({"-c", "letter.txt"}, {step}, opts);
    setrlimit(RLIMIT_CORE, &core_before);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 6) << r.screen;

    std::smatch core;
    ASSERT_TRUE(std::regex_search(limits, core, std::regex("Max core file size +(\\S+) +(\\S+)"))) << limits;
    EXPECT_EQ(core[1], "0") << limits;
    EXPECT_EQ(core[2], "0") << limits;
    // A non-dumpable process's /proc files belong to root: read as root, as
    // the suite is run here and in CI.
    if (!environ_read) GTEST_SKIP() << "cannot read the run's environment (not root)";
    EXPECT_NE(environ_text.find("ZUKPATH="), std::string::npos);
    EXPECT_EQ(environ_text.find("ZUKPASS"), std::string::npos);
    EXPECT_EQ(environ_text.find("zukpass words"), std::string::npos);
    std::smatch locked;
    ASSERT_TRUE(std::regex_search(status, locked, std::regex("VmLck:\\s+([0-9]+) kB"))) << status;
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer turns mlock into a no-op";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer turns mlock into a no-op";
#endif
#endif
    rlimit memlock{};
    getrlimit(RLIMIT_MEMLOCK, &memlock);
    if (geteuid() != 0 && memlock.rlim_cur < 64 * 1024)
        GTEST_SKIP() << "RLIMIT_MEMLOCK of " << memlock.rlim_cur << " bytes forbids locking";
    EXPECT_GT(std::stoul(locked[1]), 0u) << status;
}

}  // namespace

namespace {

// A file-size limit (ulimit -f) ends the write that reaches it with an
// error, not with SIGXFSZ: the run says which limit it met, ends with a
// failure code, and its working copy of standard input is gone.
TEST(InterruptCliLimits, FileSizeLimitFailsTheWriteAndCleansUp) {
    Workspace ws;
    zuktest::ScratchDir tmp;
    zuktest::RunOptions opts;
    opts.env["TMP"] = tmp.path();
    opts.stdin_data = std::string(400000, 'x');
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = ws.run({"-fa"}, opts);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE((r.out + r.err).find("file-size limit of 100000 bytes"), std::string::npos) << r.err;
    EXPECT_TRUE(tmp.list().empty());
}

// The same limit met while a signed message is decrypted and its signature
// left in place (-d): by the signed data kept in memory and written out, and
// by the spool that takes data too large for memory. The run says so too,
// and leaves neither output nor working file.
TEST(InterruptCliLimits, FileSizeLimitOnTheSignedDataKeptByDecryptionIsTold) {
    for (size_t size : {size_t(400000), size_t(1500000)}) {
        SCOPED_TRACE(size);
        Workspace ws;
        ws.add_fixture("pubring.zuk");
        ws.add_fixture("secring.zuk");
        std::string data;
        for (uint32_t i = 0, x = 7; i < size; ++i) data.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
        ws.write("in.bin", data);
        zuktest::RunOptions opts;
        opts.env["ZUKPASS"] = "alice pass";
        auto made = ws.run({"-es", "in.bin", "alice", "-u", "alice", "-o", "msg.zuk", "+batchmode=on"}, opts);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        zuktest::ScratchDir tmp;
        opts.env["TMP"] = tmp.path();
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit small = before;
        small.rlim_cur = 100000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        auto r = ws.run({"-d", "msg.zuk", "-o", "out", "+batchmode=on"}, opts);
        setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_NE(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("file-size limit of 100000 bytes"), std::string::npos) << r.err;
        EXPECT_FALSE(ws.exists("out"));
        EXPECT_TRUE(ws.working_files().empty());
        EXPECT_TRUE(tmp.list().empty());
    }
}

}  // namespace

namespace {

// Killed outright (SIGKILL, no clean-up at all) while its plaintext is in
// a working file, a run leaves none of it readable by name: not beside the
// output (a decryption waiting at the overwrite question) and not in TMP
// (the copy of a FIFO's data, at the pass-phrase prompt).
TEST(InterruptCliKilled, PlaintextWorkingFilesHaveNoName) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        bool from_fifo;
        std::string prompt;
    } cases[] = {
        {"decryption", {"conv.zuk", "-z", "secret words", "-o", "out"}, false, "Overwrite (y/N)?"},
        {"FIFO", {"-c", "in.fifo"}, true, "Enter pass phrase: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace ws;
        ws.add_fixture("conv.zuk");
        ws.write("out", "an older file\n");
        if (c.from_fifo) {
            ws.write("source", std::string(50000, 's'));
            ASSERT_EQ(mkfifo(ws.path("in.fifo").c_str(), 0600), 0);
            zukcli::feed_fifo(ws.path("source"), ws.path("in.fifo"));
        }
        zuktest::ScratchDir tmp;
        zuktest::RunOptions opts;
        opts.env["TMP"] = tmp.path();
        auto r = ws.run_pty(c.args, {{c.prompt, "", SIGKILL}}, opts);
        ASSERT_FALSE(r.timed_out) << r.screen;
        EXPECT_EQ(r.exit_code, 128 + SIGKILL) << r.screen;
        EXPECT_TRUE(ws.working_files().empty());
        EXPECT_TRUE(tmp.list().empty());
        EXPECT_EQ(ws.read("out"), "an older file\n");
    }
}

}  // namespace
