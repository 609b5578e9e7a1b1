#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/console.h"
#include "support/messages.h"
#include "support/pager.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "common/test_util.h"
#include "driver/run_reset.h"

namespace {

class PagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        zuk::reset_run_state();
        zuk::set_scratch_dir(dir.path());
        // An empty PAGER setting is filled from this variable, so a value left over from the
        // user's shell would start a program where the built-in pager is expected.
        unsetenv("PAGER");
        unsetenv("LINES");
        unsetenv("COLUMNS");
        msgs = std::tmpfile();
        zuk::set_msg_stream(msgs);
    }
    void TearDown() override {
        zuk::set_console_for_test(-1, nullptr);
        zuk::set_msg_stream(nullptr);
        std::fclose(msgs);
        zuk::cleanup_tempfiles();
        zuk::reset_run_state();
        // The environment outlives the fixture, so a small screen set by one test would carry over
        // to the next.
        unsetenv("LINES");
        unsetenv("COLUMNS");
    }

    // Runs page_file with keys fed to the console and standard output
    // caught (a terminal unless to_terminal is false): the result, and what
    // was written to standard output.
    std::pair<int, std::string> page(const std::string& file, bool eyes_only, const std::string& keys = "",
                                     bool to_terminal = true) {
        int keys_pipe[2];
        EXPECT_EQ(pipe(keys_pipe), 0);
        EXPECT_EQ(write(keys_pipe[1], keys.data(), keys.size()), ssize_t(keys.size()));
        close(keys_pipe[1]);
        zuk::set_console_for_test(keys_pipe[0], nullptr);
        auto caught = catch_stdout([&] { return zuk::page_file(file, eyes_only); }, to_terminal);
        close(keys_pipe[0]);
        zuk::set_console_for_test(-1, nullptr);
        return caught;
    }

    // Runs fn with standard output going to a terminal (a raw
    // pseudo-terminal, drained while fn runs) or to a file: fn's result and
    // the output.
    std::pair<int, std::string> catch_stdout(const std::function<int()>& fn, bool to_terminal = true) {
        std::string out_name = dir.file("stdout.txt");
        int master = -1, fd = -1;
        if (to_terminal) {
            EXPECT_EQ(openpty(&master, &fd, nullptr, nullptr, nullptr), 0);
            termios mode{};
            tcgetattr(fd, &mode);
            cfmakeraw(&mode);
            tcsetattr(fd, TCSANOW, &mode);
        } else {
            fd = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        std::fflush(stdout);
        int saved = dup(1);
        dup2(fd, 1);
        close(fd);
        std::string out;
        // Reads until the terminal's last writer is gone.
        std::thread reader([&] {
            char buf[4096];
            ssize_t n;
            while (master >= 0 && (n = read(master, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        });
        int result = fn();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        reader.join();
        if (master >= 0) {
            close(master);
        } else {
            out = zuktest::read_file(out_name);
            std::remove(out_name.c_str());
        }
        return {result, out};
    }

    std::string messages() {
        std::fflush(msgs);
        std::rewind(msgs);
        std::string s;
        // An int, because EOF must stay distinct from the 256 byte values. Reading up to EOF also
        // leaves the stream ready for further messages to be written at its end.
        int c;
        while ((c = std::fgetc(msgs)) != EOF) s += char(c);
        return s;
    }

    // A pager program that records its arguments, one a line, and exits 3.
    std::string recorder() {
        // Exit code 3 differs from the 0 and -1 that page_file gives by itself, so a 3 proves that
        // the script ran and that its code was passed on.
        std::string script = dir.file("recorder.sh");
        zuktest::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                        dir.file("args.log") + "\nexit 3\n");
        chmod(script.c_str(), 0700);
        return script;
    }

    zuktest::ScratchDir dir;
    FILE* msgs = nullptr;
};

std::string numbered_lines(int n) {
    std::string s;
    for (int i = 1; i <= n; i++) s += "line " + std::to_string(i) + "\n";
    return s;
}

TEST_F(PagerTest, CatCopiesWithoutPromptsEvenEyesOnly) {
    zuk::settings().PAGER = "cat";
    // The carriage return and the control byte must come through unchanged; the built-in pager
    // would drop or convert them.
    std::string text = "one\r\ntwo\n\x01three\n";
    zuktest::write_file(dir.file("t.txt"), text);
    for (bool eyes : {false, true}) {
        auto [result, out] = page(dir.file("t.txt"), eyes);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, text);
    }
}

TEST_F(PagerTest, ProgramGetsTheFileNameAsOneArgument) {
    zuk::settings().PAGER = recorder() + " -R  --opt";
    // Blanks and shell characters in the name would split it or run a command if it went through a
    // shell unquoted. The setting itself is split at blanks, and the double blank yields no empty
    // argument.
    std::string odd = dir.file("a b;echo $(id) `x`.txt");
    zuktest::write_file(odd, "text\n");
    auto [result, out] = page(odd, false);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(zuktest::read_file(dir.file("args.log")), "-R\n--opt\n" + odd + "\n");

    // The PAGER environment variable fills an empty setting.
    std::remove(dir.file("args.log").c_str());
    zuk::settings().PAGER.clear();
    setenv("PAGER", recorder().c_str(), 1);
    EXPECT_EQ(page(odd, false).first, 3);
    // The value from the environment is stored in the setting, not just used once.
    EXPECT_EQ(zuk::settings().PAGER, recorder());
    EXPECT_TRUE(zuktest::file_exists(dir.file("args.log")));
    unsetenv("PAGER");

    zuk::settings().PAGER = dir.file("no-such-pager");
    EXPECT_EQ(page(odd, false).first, -1);
}

TEST_F(PagerTest, NameLikeAnOptionStaysAFileName) {
    zuk::settings().PAGER = recorder();
    zuktest::write_file(dir.file("-n.txt"), "text\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The name must be relative to begin with a dash. The program gets it with "./" in front, so
    // it cannot be taken for an option.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    int result = page("-n.txt", false).first;
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(zuktest::read_file(dir.file("args.log")), "./-n.txt\n");
}

TEST_F(PagerTest, EyesOnlyAndOwnNameUseTheBuiltInPager) {
    zuktest::write_file(dir.file("t.txt"), "secret\n");
    struct Case {
        std::string pager;
        bool eyes;
    } cases[] = {{recorder(), true}, {"zuk", false}, {"", false}};
    // The built-in pager is chosen for eyes-only text whatever the setting says, for the program's
    // own name, and for an empty setting with no PAGER variable. The key "x" answers the final
    // prompt.
    for (const auto& c : cases) {
        zuk::settings().PAGER = c.pager;
        auto [result, out] = page(dir.file("t.txt"), c.eyes, "x");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, "\nsecret\n\nDone...hit any key\r" + std::string(79, ' ') + "\r") << c.pager;
        // No log means the recorder was not started, so the eyes-only text was not handed to
        // another program.
        EXPECT_FALSE(zuktest::file_exists(dir.file("args.log")));
    }
}

TEST_F(PagerTest, ArchivesAreRefused) {
    // Even "cat", which copies anything else as it is, gets no chance to show an archive.
    zuk::settings().PAGER = "cat";
    zuktest::write_file(dir.file("z.zip"), std::string("PK\x03\x04rest of it", 14));
    auto [result, out] = page(dir.file("z.zip"), false);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "");
    // Read before the missing file is tried, so a message about that one cannot mix in.
    EXPECT_EQ(messages(), "\n\aFile '" + dir.file("z.zip") + "' is not a text file; cannot display.\n");
    EXPECT_EQ(page(dir.file("missing.txt"), false).first, -1);
}

// Splits the built-in pager's output at its prompts (each prompt is
// followed by the 79 blanks that erase it).
std::vector<std::string> screens(const std::string& out) {
    std::vector<std::string> parts;
    const std::string erase = std::string(79, ' ') + "\r";
    size_t start = 0;
    for (;;) {
        size_t at = out.find(erase, start);
        if (at == std::string::npos) break;
        parts.push_back(out.substr(start, at - start));
        start = at + erase.size();
    }
    // The tail is added even when empty, so n prompts give n + 1 parts.
    parts.push_back(out.substr(start));
    return parts;
}

int count_lines(const std::string& s) {
    int n = 0;
    // The prompt's own "next line," does not count, since a comma follows the word there.
    for (size_t p = s.find("line "); p != std::string::npos; p = s.find("line ", p + 1)) n++;
    return n;
}

TEST_F(PagerTest, BuiltInScreensAndKeys) {
    setenv("LINES", "10", 1);
    setenv("COLUMNS", "20", 1);
    zuktest::write_file(dir.file("t.txt"), numbered_lines(30));
    // B on the first screen only shows the prompt again; Space shows 8
    // more lines, Enter one more, q ends.
    auto [result, out] = page(dir.file("t.txt"), true, "b \nq");
    EXPECT_EQ(result, 0);
    auto s = screens(out);
    // Four keys answer four prompts, and the empty rest after "q" is the fifth part.
    ASSERT_EQ(s.size(), 5u) << out;
    EXPECT_EQ(count_lines(s[0]), 9);
    EXPECT_NE(s[0].find("More -- "), std::string::npos);
    EXPECT_EQ(s[1].rfind("More -- ", 0), 0u);  // the same prompt, nothing shown
    EXPECT_EQ(count_lines(s[2]), 8);
    EXPECT_EQ(count_lines(s[3]), 1);
    EXPECT_NE(s[3].find("line 18\n"), std::string::npos);
    // 135 of the 231 bytes shown after 18 lines: 58%.
    EXPECT_NE(s[3].find("More -- 58% -- Space: next screen, Enter: next line, 'B': back, 'Q': quit --\r"),
              std::string::npos);
}

TEST_F(PagerTest, BackSkipsAndLongLinesAreCut) {
    setenv("LINES", "10", 1);
    setenv("COLUMNS", "20", 1);
    zuktest::write_file(dir.file("t.txt"),
                        std::string(40, 'x') + "\n" + numbered_lines(25) + "\tt\x07z\n");
    auto [result, out] = page(dir.file("t.txt"), true, "  bq");
    EXPECT_EQ(result, 0);
    // The long line is cut at the last column, not wrapped.
    EXPECT_EQ(out.substr(0, 21), "\n" + std::string(19, 'x') + "\n");
    EXPECT_EQ(out.find(std::string(20, 'x')), std::string::npos);
    auto s = screens(out);
    ASSERT_GE(s.size(), 4u);
    // After two screens the current file line is 26: back to line 26 - 20 + 3 = 9.
    EXPECT_NE(s[3].find("...skipping\nline 8\n"), std::string::npos) << s[3];
}

TEST_F(PagerTest, DoneAndControlBytes) {
    // The tab stays, the two control bytes vanish, and a lone carriage return ends a line just as
    // the pair does. The literal is split because "c" would otherwise be read as part of the hex
    // escape.
    zuktest::write_file(dir.file("t.txt"), "a\tb\x01\x1b" "c\rd\r\ne");
    auto [result, out] = page(dir.file("t.txt"), true, "");  // no keys at all: ends at the prompt
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "\na\tbc\nd\ne\nDone...hit any key\r" + std::string(79, ' ') + "\r");
}

TEST_F(PagerTest, PagedOutputGoesThroughThePager) {
    zuk::settings().PAGER = "cat";
    FILE* before = zuk::msg_stream();
    auto [result, out] = catch_stdout([before] {
        EXPECT_EQ(zuk::begin_paged_output(), 0);
        EXPECT_NE(zuk::msg_stream(), before);
        zuk::msg("listing line %d\n", 1);
        return zuk::end_paged_output();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "listing line 1\n");
    EXPECT_EQ(zuk::msg_stream(), before);
    EXPECT_EQ(messages(), "Just a moment...\n");
    EXPECT_EQ(zuk::end_paged_output(), 0);  // nothing open: nothing done
    for (const auto& n : dir.list()) EXPECT_EQ(n.find(".$"), std::string::npos) << n;
}

// Into a file or a pipe nothing is paged: the text is copied as it is, no
// pager program is started and no key awaited; only eyes-only text keeps
// the built-in pager. A paged output does not begin.
TEST_F(PagerTest, NothingIsPagedOffATerminal) {
    std::string text = numbered_lines(30);
    zuktest::write_file(dir.file("t.txt"), text);
    setenv("LINES", "10", 1);
    for (const std::string& pager : {std::string(), std::string("zuk"), recorder()}) {
        zuk::settings().PAGER = pager;
        auto [result, out] = page(dir.file("t.txt"), false, "", false);
        EXPECT_EQ(result, 0) << pager;
        EXPECT_EQ(out, text) << pager;
        EXPECT_FALSE(zuktest::file_exists(dir.file("args.log"))) << pager;
    }
    zuk::settings().PAGER.clear();
    EXPECT_NE(page(dir.file("t.txt"), true, "q", false).second.find("More -- "), std::string::npos);

    FILE* before = zuk::msg_stream();
    auto [begun, out] = catch_stdout([] { return zuk::begin_paged_output(); }, false);
    EXPECT_EQ(begun, -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(zuk::msg_stream(), before);
    EXPECT_EQ(messages(), "");
}

}  // namespace
