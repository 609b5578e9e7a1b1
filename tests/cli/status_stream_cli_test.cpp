// The status stream through the binary: --status-fd and the STATUSFD
// setting open it, a descriptor that cannot take it ends the run with exit
// code 5 before anything is done; questions, lock waits and the run's end
// have their lines, written as they happen; the stream is the same whatever
// the message settings, and nothing else is written to it.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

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
        add_fixture("dave.zuk");
        add_fixture("signed-encrypted.zuk");
        add_fixture("data.sig");
        add_fixture("data.bin");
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

// A reader that has closed its end before the first line: the run ends with
// exit code 3, as for a reader of standard output that goes away, and writes
// no plaintext, whether SIGPIPE stops it or is ignored (by the program that
// started it, as the test runner does). Two named pipes order it without a
// clock: zuk starts only once the reader has opened the status pipe and
// closed it again.
TEST(StatusStreamCli, AReaderThatClosesThePipeEndsTheRunWithThree) {
    for (const char* sigpipe : {"--default-signal=PIPE", "--ignore-signal=PIPE"}) {
        SCOPED_TRACE(sigpipe);
        StatusWorkspace ws;
        ASSERT_EQ(mkfifo(ws.path("status.pipe").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(ws.path("closed.pipe").c_str(), 0600), 0);
        const std::string command =
            "( exec 4<status.pipe; exec 4<&-; echo > closed.pipe ) &"
            " exec 3>status.pipe; read done < closed.pipe;"
            " exec env " + std::string(sigpipe) +
            " \"$0\" --status-fd 3 signed-encrypted.zuk -o out.txt '-zbob pass' +batchmode";
        RunOptions o;
        o.cwd = ws.dir.path();
        o.env["ZUKPATH"] = ws.dir.path();
        RunResult r = zuktest::run_program({"sh", "-c", command, ZUK_BINARY_PATH}, o);
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_FALSE(ws.exists("out.txt"));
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

// Every line of a status file: the tag, a keyword, and its line end.
void expect_only_status_lines(const std::string& bytes) {
    EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << bytes;
    for (const StatusRecord& r : zukcli::status_records(bytes)) {
        EXPECT_FALSE(r.keyword.empty()) << "not a status line: " << r.line;
        EXPECT_TRUE(r.keyword.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos) << r.line;
    }
}

// The lines of a status file with one of the keywords, other events left
// out, each with its line end.
std::string lines_of(const std::string& bytes, const std::vector<std::string>& keywords) {
    std::string kept;
    for (const StatusRecord& r : zukcli::status_records(bytes))
        if (std::find(keywords.begin(), keywords.end(), r.keyword) != keywords.end()) kept += r.line + "\n";
    return kept;
}

// A yes/no question, a pass phrase entered twice and a file name: each
// question's line, its answer (the pass phrase's without it), in order.
TEST(StatusStreamCli, QuestionsAndTheirAnswers) {
    StatusWorkspace ws;
    ws.write("plain.zuk", "in the way\n");
    RunOptions o = ws.with_status();
    o.stdin_data = "secret words\nsecret words\nn\nout file.zuk\n";
    RunResult r = ws.run({"--status-fd", "3", "-c", "plain.txt"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(ws.exists("out file.zuk"));
    const std::string status = ws.read("status");
    EXPECT_EQ(lines_of(status, {"QUESTION", "ANSWER", "RUN_END"}),
              "[ZUK] QUESTION pass_phrase\n"
              "[ZUK] ANSWER pass_phrase\n"
              "[ZUK] QUESTION pass_phrase_again\n"
              "[ZUK] ANSWER pass_phrase_again\n"
              "[ZUK] QUESTION overwrite\n"
              "[ZUK] ANSWER overwrite no\n"
              "[ZUK] QUESTION output_name\n"
              "[ZUK] ANSWER output_name out file.zuk\n"
              "[ZUK] RUN_END 0\n");
    EXPECT_FALSE(has(status, "secret")) << status;
}

// The runs compared: a key added after a question answered with its
// default, a decryption, an encryption and a detached signature checked.
struct ComparedRun {
    const char* name;
    std::vector<std::string> args;
    const char* answers;  // standard input when not in batch mode
};

const ComparedRun COMPARED[] = {
    {"key_added", {"-ka", "dave.zuk"}, "n\n"},
    {"decrypted", {"signed-encrypted.zuk", "-o", "out.txt", "-zbob pass"}, ""},
    {"encrypted", {"-c", "plain.txt", "-zsecret words"}, ""},
    {"detached", {"data.sig", "data.bin"}, ""},
};

// A status file without the questions and the run's end.
std::string without_questions_and_end(const std::string& bytes) {
    std::string kept;
    for (const StatusRecord& r : zukcli::status_records(bytes))
        if (r.keyword != "QUESTION" && r.keyword != "ANSWER" && r.keyword != "RUN_END") kept += r.line + "\n";
    return kept;
}

TEST(StatusStreamCli, TheSameWhateverTheMessageSettings) {
    const std::string language =
        "\"Linux edition.\\n\"\n"
        "de: \"Linux-Ausgabe.\\n\"\n";
    for (const ComparedRun& c : COMPARED) {
        SCOPED_TRACE(c.name);
        auto status_of = [&](std::vector<std::string> settings, bool batch) {
            StatusWorkspace ws;
            ws.write("language.txt", language);
            RunOptions o = ws.with_status();
            if (!batch) o.stdin_data = c.answers;
            std::vector<std::string> args{"--status-fd", "3"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), settings.begin(), settings.end());
            RunResult r = ws.run(args, o);
            if (settings == std::vector<std::string>{"+language=de"}) {
                EXPECT_TRUE(has(r.err, "Linux-Ausgabe.")) << "the translation is in use: " << r.err;
            }
            return ws.read("status");
        };
        const std::string plain = status_of({}, false);
        expect_only_status_lines(plain);
        EXPECT_EQ(zukcli::status_records(plain).back().keyword, "RUN_END");
        EXPECT_EQ(status_of({"+verbose=2"}, false), plain);
        EXPECT_EQ(status_of({"+language=de"}, false), plain);
        EXPECT_EQ(status_of({"+verbose=0"}, false), plain);
        const std::string batch = status_of({"+batchmode=on"}, true);
        EXPECT_FALSE(has(batch, "QUESTION")) << batch;
        EXPECT_EQ(without_questions_and_end(batch), without_questions_and_end(plain));
    }
}

// Filter mode, quiet or not, gives the lines a named file gives.
TEST(StatusStreamCli, FilterModeGivesTheLinesOfANamedFile) {
    for (const char* file : {"signed-encrypted.zuk", "signed-md5.zuk"}) {
        SCOPED_TRACE(file);
        auto status_of = [&](std::vector<std::string> args, const std::string& input) {
            StatusWorkspace ws;
            ws.add_fixture("signed-md5.zuk");
            RunOptions o = ws.with_status();
            o.stdin_data = input;
            args.insert(args.begin(), {"--status-fd", "3", "+batchmode", "-zbob pass"});
            ws.run(args, o);
            return ws.read("status");
        };
        const std::string message = zuktest::read_file(zuktest::vector_path(file));
        const std::string named = status_of({file, "-o", "out"}, "");
        EXPECT_TRUE(has(named, "SIG_GOOD")) << named;
        EXPECT_EQ(status_of({"-f"}, message), named);
        EXPECT_EQ(status_of({"-f", "+verbose=0"}, message), named);
    }
}

// Runs that write much else, on a terminal: messages, verbose traces, a
// paged plaintext and a key listing; the descriptor gets status lines only.
TEST(StatusStreamCli, NothingElseIsWrittenToTheDescriptor) {
    struct Case {
        std::vector<std::string> args;
        std::vector<zuktest::PtyStep> steps;
    } cases[] = {
        {{"-kvv", "+verbose=2", "+pager=cat"}, {}},
        {{"signed-encrypted.zuk", "-m", "-zbob pass", "+verbose=2", "+pager=cat"},
         {{"Save this file permanently (y/N)? ", "n\r"}}},
        {{"-kc", "+verbose=2"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        StatusWorkspace ws;
        std::vector<std::string> args{"--status-fd", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        zuktest::PtyResult r = ws.run_pty(args, c.steps, ws.with_status());
        EXPECT_FALSE(r.timed_out) << r.screen;
        const std::string status = ws.read("status");
        expect_only_status_lines(status);
        ASSERT_FALSE(status.empty()) << r.screen;
        EXPECT_EQ(zukcli::status_records(status).back().line, "[ZUK] RUN_END " + std::to_string(r.exit_code))
            << r.screen;
    }
}

// Waits (a long while at most) until the file holds the text: the run
// writes it before it waits for keys, so it comes unless it is never
// written, or written only later.
bool comes_to_hold(const std::string& file, const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
        if (has(zuktest::read_file(file), text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A program reading the stream sees the question while zuk waits for the
// answer, not once it has it.
TEST(StatusStreamCli, AQuestionShowsWhileTheAnswerIsAwaited) {
    StatusWorkspace ws;
    const std::string status_file = ws.path("status");
    zuktest::PtyStep certify{"Do you want to certify any of these keys yourself (y/N)? ", "n\r"};
    bool seen_before_answer = false;
    std::string at_question;
    certify.inspect = [&](pid_t) {
        seen_before_answer = comes_to_hold(status_file, "[ZUK] QUESTION certify_new_keys\n");
        at_question = zuktest::read_file(status_file);
    };
    zuktest::PtyResult r = ws.run_pty({"--status-fd", "3", "-ka", "dave.zuk"}, {certify}, ws.with_status());
    EXPECT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(seen_before_answer) << at_question;
    EXPECT_FALSE(has(at_question, "ANSWER")) << at_question;
    EXPECT_EQ(lines_of(ws.read("status"), {"QUESTION", "ANSWER", "RUN_END"}),
              "[ZUK] QUESTION certify_new_keys\n[ZUK] ANSWER certify_new_keys no\n[ZUK] RUN_END 0\n");
}

// A run stopped by a signal while it waits still ends its stream.
TEST(StatusStreamCli, AStoppedRunEndsWithSix) {
    StatusWorkspace ws;
    zuktest::PtyStep certify{"Do you want to certify any of these keys yourself (y/N)? ", ""};
    certify.signal = SIGTERM;
    // The prompt shows just before the question's line is written: the
    // signal comes once both are out.
    const std::string status_file = ws.path("status");
    certify.inspect = [&](pid_t) { comes_to_hold(status_file, "[ZUK] QUESTION certify_new_keys\n"); };
    zuktest::PtyResult r = ws.run_pty({"--status-fd", "3", "-ka", "dave.zuk"}, {certify}, ws.with_status());
    EXPECT_EQ(r.exit_code, 6) << r.screen;
    EXPECT_EQ(lines_of(ws.read("status"), {"QUESTION", "ANSWER", "RUN_END"}),
              "[ZUK] QUESTION certify_new_keys\n[ZUK] RUN_END 6\n");
}

// The lock of the public keyring, held here as another run would hold it.
struct KeyringLockHeld {
    explicit KeyringLockHeld(const std::string& lock_file)
        : fd(open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~KeyringLockHeld() { let_go(); }
    bool take() const { return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0; }
    void let_go() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int fd;
};

TEST(StatusStreamCli, ALockWaitedForAndGivenUp) {
    struct Case {
        const char* lockwait;
        std::string status;
    } cases[] = {
        {"+lockwait=0", "[ZUK] LOCK_GIVEN_UP 0 %s\n[ZUK] RUN_END 8\n"},
        {"+lockwait=1", "[ZUK] LOCK_WAIT %s\n[ZUK] LOCK_GIVEN_UP 1 %s\n[ZUK] RUN_END 8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lockwait);
        StatusWorkspace ws;
        KeyringLockHeld held(ws.path("pubring.zuk.lock"));
        ASSERT_TRUE(held.take());
        RunResult r = ws.run({"--status-fd", "3", "-ka", "dave.zuk", "+batchmode=on", c.lockwait}, ws.with_status());
        EXPECT_EQ(r.exit_code, 8) << r.err;
        std::string expected = c.status;
        for (size_t at; (at = expected.find("%s")) != std::string::npos;) expected.replace(at, 2, ws.path("pubring.zuk"));
        EXPECT_EQ(lines_of(ws.read("status"), {"LOCK_WAIT", "LOCK_TAKEN", "LOCK_GIVEN_UP", "RUN_END"}), expected);
    }
}

TEST(StatusStreamCli, ALockWaitedForAndTaken) {
    StatusWorkspace ws;
    KeyringLockHeld held(ws.path("pubring.zuk.lock"));
    ASSERT_TRUE(held.take());
    zuktest::PtyStep wait{"Waiting for the lock on keyring", ""};
    wait.meanwhile = [&] { held.let_go(); };
    zuktest::PtyResult r = ws.run_pty({"--status-fd", "3", "-ka", "dave.zuk", "+batchmode=on", "+lockwait=600"},
                                      {wait}, ws.with_status());
    EXPECT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    const std::string keyring = ws.path("pubring.zuk");
    const std::string status = ws.read("status");
    EXPECT_TRUE(has(status, "[ZUK] LOCK_WAIT " + keyring + "\n[ZUK] LOCK_TAKEN " + keyring + "\n")) << status;
}

}  // namespace
