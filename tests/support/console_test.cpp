#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "support/console.h"
#include "support/stream_text.h"
#include "support/exit.h"
#include "support/settings.h"
#include "support/status_stream.h"
#include "driver/run_reset.h"

namespace {

// A global, because the hook is a plain function pointer and can carry no context.
int keys_seen = 0;
int count_key(int) { return ++keys_seen; }

// The console on a pseudo-terminal: the test types on the master side, the
// routines read the slave side as they would read /dev/tty.
class ConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        zuk::reset_run_state();
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        struct termios t;
        tcgetattr(slave, &t);
        t.c_iflag &= ~static_cast<tcflag_t>(ICRNL);  // let CR reach the line editor as CR
        // Keys are typed ahead here, before get_key switches the mode, so
        // the line discipline must not edit them on the way in.
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        tcsetattr(slave, TCSANOW, &t);
        // Takes the place of standard error, so that the printed bytes can be read back and
        // compared.
        echo = std::tmpfile();
        zuk::set_console_for_test(slave, echo);
        keys_seen = 0;
        zuk::set_keystroke_hook(count_key);
    }
    void TearDown() override {
        // The hook and the console are taken out before the stream and descriptors are closed, so
        // the library is not left holding closed ones.
        zuk::set_keystroke_hook(nullptr);
        zuk::set_console_for_test(-1, nullptr);
        std::fclose(echo);
        close(master);
        close(slave);
        zuk::reset_run_state();
    }
    // A failed assertion here returns from type() and not from the calling test, which goes on
    // with its next line.
    void type(const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    std::string echoed() { return stream_text(echo); }
    int master = -1, slave = -1;
    FILE* echo = nullptr;
};

struct LineCase {
    std::string typed;
    // The most characters the line may hold. The terminating zero comes on top, so the buffer
    // needs n + 1 bytes.
    int n;
    bool echo;
    std::string line;
    std::string screen;  // what reaches standard error
};

class ConsoleLineTest : public ConsoleTest, public testing::WithParamInterface<LineCase> {};

TEST_P(ConsoleLineTest, EditsTheLine) {
    const LineCase& c = GetParam();
    type(c.typed);
    char buf[64];
    int count = zuk::get_line("test", buf, c.n, c.echo);
    EXPECT_EQ(std::string(buf), c.line);
    EXPECT_EQ(count, static_cast<int>(c.line.size()));
    EXPECT_EQ(echoed(), c.screen);
}

// A rubbed-out character is wiped from the screen with backspace, space, backspace, so "ab", DEL,
// "c" prints "ab\b \bc". DEL on an empty line and unaccepted bytes ring the bell instead. With n =
// 6 the line ends by itself after "f", printing a bell, a star and a newline. With echo off,
// accepted keys, erasures and the line end print nothing, but the bells remain: in "ab\b\b\b" the
// first two backspaces erase silently and the third one rings.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleLineTest,
    testing::Values(LineCase{"hello\n", 20, true, "hello", "hello\n"},
                    LineCase{"hello\r", 20, true, "hello", "hello\r\n"},
                    LineCase{"ab\x7f" "c\n", 20, true, "ac", "ab\b \bc\n"},
                    LineCase{"ab\b\n", 20, true, "a", "ab\b \b\n"},
                    LineCase{"\x7f" "ab\n", 20, true, "ab", "\aab\n"},
                    LineCase{"abcdefgh", 6, true, "abcdef", "abcdef\a*\n"},
                    LineCase{"a\x01\xe9\x80" "b\n", 20, true, "ab", "a\a\a\ab\n"},
                    LineCase{"secret\r", 20, false, "secret", ""},
                    LineCase{"ab\b\b\b\n", 20, false, "", "\a"},
                    LineCase{"abcd", 3, false, "abc", "\a*\n"},
                    LineCase{"a\tb\n", 20, false, "ab", "\a"}));

TEST_F(ConsoleTest, EveryKeyFeedsTheKeystrokeHookAndTheRestWaits) {
    type("ab\x01\x7f" "cdefgh");
    char buf[8];
    EXPECT_EQ(zuk::get_line("test", buf, 4, false), 4);
    EXPECT_STREQ(buf, "acde");
    EXPECT_EQ(keys_seen, 7);
    EXPECT_EQ(zuk::get_key(), 'f');  // keys after the full line stay typed ahead
}

TEST_F(ConsoleTest, TerminalModeIsRestored) {
    struct termios before, after;
    tcgetattr(slave, &before);
    // Set-up cleared these flags. They are put back so that get_key has a mode to change and the
    // comparison below can notice if it is not restored.
    before.c_lflag |= ICANON | ECHO;
    tcsetattr(slave, TCSANOW, &before);
    type("x");
    // In canonical mode "x" alone would never be delivered: the key is read
    // without waiting for a line end.
    EXPECT_EQ(zuk::get_key(), 'x');
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_TRUE(zuk::console_is_terminal());
}

// What the terminal itself echoed to the screen within a short wait.
std::string terminal_echo(int master) {
    std::string seen;
    struct pollfd p {master, POLLIN, 0};
    char buf[256];
    // The 150 ms wait starts again after each chunk, so the loop ends at the first silence of that
    // length.
    while (poll(&p, 1, 150) > 0) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
    }
    return seen;
}

TEST_F(ConsoleTest, SecretsTypedDuringTheLineAreNeverEchoedByTheTerminal) {
    struct termios t;
    tcgetattr(slave, &t);
    t.c_lflag |= ICANON | ECHO;  // as a person's terminal is set
    tcsetattr(slave, TCSANOW, &t);

    // Typed as soon as the prompt shows, before the first key is awaited.
    zuk::console_begin();
    type("sec");
    char buf[32];
    std::thread reader([&] { zuk::get_line("test", buf, 30, false); });
    usleep(50000);
    type("ret");  // typed while the line is being read, between reads
    usleep(50000);
    type(" words\r");
    reader.join();
    zuk::console_end();
    EXPECT_STREQ(buf, "secret words");
    EXPECT_EQ(terminal_echo(master), "");
    struct termios after;
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, t.c_lflag);
}

TEST_F(ConsoleTest, InterruptWhileWaitingRestoresTheTerminal) {
    struct termios before;
    tcgetattr(slave, &before);
    // The child waits on the same pseudo-terminal as the parent, so a mode it left changed would
    // show in the parent's check. Exit code 99 would mean that get_key returned instead of being
    // interrupted.
    EXPECT_EXIT(
        {
            zuk::install_interrupt_handler();
            signal(SIGALRM, [](int) { raise(SIGINT); });
            alarm(1);
            zuk::get_key();  // waits: nothing typed
            _exit(99);
        },
        testing::ExitedWithCode(6), "Stopped at user request");
    struct termios after;
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

struct YesNoCase {
    std::string reply;
    char default_answer;
    int answer;
};

class ConsoleYesNoTest : public ConsoleTest, public testing::WithParamInterface<YesNoCase> {};

TEST_P(ConsoleYesNoTest, Answers) {
    const YesNoCase& c = GetParam();
    type(c.reply);
    EXPECT_EQ(zuk::get_yes_no("test", c.default_answer), c.answer) << testing::PrintToString(c.reply);
}

// The first character decides, in either case. Other replies, an empty one and one that starts
// with a space give the default. The clear replies are paired with the opposite default, so a
// fallback to the default would fail the test.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleYesNoTest,
                         testing::Values(YesNoCase{"y\n", 'n', 1}, YesNoCase{"Yes\n", 'n', 1},
                                         YesNoCase{"YEP\r", 'n', 1}, YesNoCase{"n\n", 'y', 0},
                                         YesNoCase{"No\n", 'y', 0}, YesNoCase{"\n", 'y', 1},
                                         YesNoCase{"\n", 'n', 0}, YesNoCase{"maybe\n", 'y', 1},
                                         YesNoCase{"maybe\n", 'n', 0}, YesNoCase{" y\n", 'n', 0}));

TEST_F(ConsoleTest, BatchModeReadsNothing) {
    zuk::settings().BATCHMODE = true;
    type("n\n");
    EXPECT_EQ(zuk::get_yes_no("test", 'y'), 1);
    EXPECT_EQ(zuk::get_yes_no("test", 'n'), 0);
    EXPECT_EQ(zuk::get_key(), 'n');  // still there
    EXPECT_EQ(echoed(), "");
}

// The status stream hears each question as it is asked and its answer,
// and nothing of a question batch mode answers with its default.
TEST_F(ConsoleTest, QuestionsAndAnswersGoToTheStatusStream) {
    int status[2];
    ASSERT_EQ(pipe(status), 0);
    ASSERT_EQ(zuk::open_status_stream(status[1]), zuk::STATUS_STREAM_OK);
    zuk::settings().BATCHMODE = true;
    EXPECT_EQ(zuk::get_yes_no("overwrite", 'n'), 0);
    zuk::settings().BATCHMODE = false;
    type("y\nout: name\n");
    EXPECT_EQ(zuk::get_yes_no("overwrite", 'n'), 1);
    EXPECT_EQ(zuk::get_line_text("output_name", 20), "out: name");
    zuk::reset_status_stream();
    close(status[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(status[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    close(status[0]);
    EXPECT_EQ(said,
              "[ZUK] QUESTION overwrite\n[ZUK] ANSWER overwrite yes\n"
              "[ZUK] QUESTION output_name\n[ZUK] ANSWER output_name out\\x3A name\n");
}

TEST_F(ConsoleTest, EndOfInputEndsTheLine) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    close(fds[1]);
    zuk::set_console_for_test(fds[0], echo);
    EXPECT_FALSE(zuk::console_is_terminal());
    char buf[8];
    EXPECT_EQ(zuk::get_line("test", buf, 7, true), 2);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(zuk::get_key(), -1);
    EXPECT_EQ(zuk::get_yes_no("test", 'y'), 1);
    close(fds[0]);
}

TEST(ConsoleFoldTest, FoldsAsciiCapitalsOnly) {
    // The byte C9 is a capital letter in Latin-1 and must stay as it is. The bracket follows Z
    // directly in ASCII, so it catches a range that is one too long.
    std::string s = "ABC xyz \xC9[Z]";
    zuk::fold_lower(s);
    EXPECT_EQ(s, "abc xyz \xC9[z]");
    char c[] = "CP850";
    zuk::fold_lower(c);
    EXPECT_STREQ(c, "cp850");
}

}  // namespace
