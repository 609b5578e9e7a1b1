// The program on a terminal of its own: the built-in pager's screen size
// and the progress line of long file stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

// A help file of numbered lines "line 1" ... "line n".
std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; i++) text += "line " + std::to_string(i) + "\n";
    return text;
}

// The built-in pager (PAGER unset) shows the help file on a 40-line
// terminal: 39 lines, then the prompt on the last row. The terminal's size
// wins over a LINES left over from another terminal.
TEST(TerminalPager, FillsTheTerminal) {
    Workspace ws;
    ws.write("zuk.hlp", numbered_lines(100));
    RunOptions opts;
    opts.pty_rows = 40;
    opts.env["LINES"] = "10";
    auto r = ws.run_pty({"-h"}, {{"More --", "q"}}, opts);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 5);
    std::string first_screen = r.screen.substr(0, r.screen.find("More --"));
    EXPECT_NE(first_screen.find("\nline 39\r\n"), std::string::npos) << r.screen;
    EXPECT_EQ(first_screen.find("line 40"), std::string::npos) << r.screen;
}

// From a terminal into a file (zuk -h > help.txt) or a pipe nothing is
// paged: the help file, and a listing shown with -m, arrive whole, with no
// prompt, and no key is awaited. A q typed ahead would end a pager that
// waited all the same.
TEST(TerminalPager, NothingIsPagedIntoAFile) {
    Workspace ws;
    ws.write("zuk.hlp", numbered_lines(100));
    ws.add_fixture("pubring.zuk");
    RunOptions opts;
    opts.pty_rows = 10;
    opts.stdout_file = ws.path("out.txt");
    auto r = ws.run_pty({"-h"}, {{"", "q"}}, opts);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(ws.read("out.txt"), numbered_lines(100));
    EXPECT_EQ(r.screen.find("More --"), std::string::npos) << r.screen;

    r = ws.run_pty({"-kv", "-m"}, {{"", "q"}}, opts);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0);
    std::string listing = ws.read("out.txt");
    EXPECT_EQ(listing.rfind("\nKey ring: '", 0), 0u) << listing;
    EXPECT_NE(listing.find("\n2 matching keys found.\n"), std::string::npos) << listing;
    EXPECT_EQ((listing + r.screen).find("Done...hit any key"), std::string::npos) << listing << r.screen;
}

// What a terminal shows at the end of the output: carriage returns,
// backspaces, line feeds, the cursor saved and restored (ESC 7, ESC 8) and
// the line cleared from the cursor on (ESC [K) applied, one string per line.
std::vector<std::string> rendered_lines(const std::string& output) {
    std::vector<std::string> lines(1);
    size_t row = 0, col = 0;
    size_t saved_row = 0, saved_col = 0;
    for (size_t i = 0; i < output.size(); ++i) {
        char c = output[i];
        std::string& line = lines[row];
        if (output.compare(i, 2, "\0337") == 0) {
            saved_row = row;
            saved_col = col;
            i += 1;
        } else if (output.compare(i, 2, "\0338") == 0) {
            row = saved_row;
            col = saved_col;
            i += 1;
        } else if (output.compare(i, 3, "\033[K") == 0) {
            if (line.size() > col) line.resize(col);
            i += 2;
        } else if (c == '\n') {
            if (++row == lines.size()) lines.emplace_back();
            col = 0;
        } else if (c == '\r') {
            col = 0;
        } else if (c == '\b') {
            if (col > 0) col--;
        } else {
            if (line.size() <= col) line.resize(col + 1, ' ');
            line[col++] = c;
        }
    }
    for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

// Random bytes, so that the encryption stage does not compress them away,
// and a seed file.
void write_random_file(const Workspace& ws, const std::string& name, size_t size) {
    std::mt19937_64 gen(15);
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t v = gen();
        std::memcpy(&bytes[i], &v, 8);
    }
    ws.write(name, bytes);
    ws.write("randseed.bin", std::string(24, 'S'));  // no keystrokes asked for the session key
}

// The encryption stage is held up for a second and a half after it has
// begun ("Just a moment..."), so that it runs well past the progress
// indicator's second of grace on any machine.
const std::vector<zuktest::PtyStep> SLOW_ENCRYPTION = {{"Just a moment...", "", 0, 1500}};

TEST(TerminalProgress, ShowsOnALongStageAndIsErasedAfterIt) {
    Workspace ws;
    write_random_file(ws, "big.bin", 32 << 20);
    auto r = ws.run_pty({"-c", "big.bin", "-z", "secret"}, SLOW_ENCRYPTION);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    // The input's size is known: how far the stage has read it.
    EXPECT_NE(r.screen.find("% of 32.0 MB, "), std::string::npos) << r.screen;
    // Taken back without a trace: the message it stood after reads on.
    std::vector<std::string> screen = rendered_lines(r.screen);
    for (const auto& line : screen) EXPECT_EQ(line.find("MB"), std::string::npos) << line;
    EXPECT_NE(std::find(screen.begin(), screen.end(), "Just a moment...."), screen.end()) << r.screen;
    EXPECT_TRUE(ws.exists("big.zuk"));
}

// An interrupt while the indicator stands takes it back: the line reads
// "Just a moment...." as the stage left it, then the stop message.
TEST(TerminalProgress, IsErasedByAnInterrupt) {
    Workspace ws;
    write_random_file(ws, "big.bin", 32 << 20);
    auto r = ws.run_pty({"-c", "big.bin", "-z", "secret"},
                        {{"Just a moment...", "", 0, 1500}, {"]", "\x03"}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 6) << r.screen;
    std::vector<std::string> screen = rendered_lines(r.screen);
    for (const auto& line : screen) EXPECT_EQ(line.find('['), std::string::npos) << line;
    EXPECT_NE(std::find(screen.begin(), screen.end(), "Stopped at user request"), screen.end()) << r.screen;
    EXPECT_FALSE(ws.exists("big.zuk"));
}

// A prompt inside a watched stage holds the indicator: a user who takes
// his time over the pass phrase sees nothing drawn after the prompt.
TEST(TerminalProgress, IsHeldWhileThePassPhraseIsAskedFor) {
    Workspace ws;
    write_random_file(ws, "big.bin", 32 << 20);
    auto r = ws.run_pty({"-c", "big.bin"}, {{"Enter pass phrase: ", "", 0, 1500},
                                            {"", "typed words\r"},
                                            {"Enter same pass phrase again: ", "typed words\r"}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    // Nothing before the encryption itself begins (a slow machine may show
    // the indicator after that).
    size_t working = r.screen.find("Just a moment...");
    ASSERT_NE(working, std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.substr(0, working).find("MB/s"), std::string::npos) << r.screen;
    EXPECT_TRUE(ws.exists("big.zuk"));
}

struct QuietCase {
    const char* label;
    std::vector<std::string> extra_args;
    bool stderr_to_file;
    const char* term;  // TERM, or nullptr for the harness's own
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.label; }

class TerminalNoProgress : public ::testing::TestWithParam<QuietCase> {};

TEST_P(TerminalNoProgress, NothingIsDrawn) {
    const QuietCase& c = GetParam();
    Workspace ws;
    write_random_file(ws, "big.bin", 32 << 20);
    RunOptions opts;
    if (c.stderr_to_file) opts.stderr_file = ws.path("errors.txt");
    if (c.term) opts.env["TERM"] = c.term;
    std::vector<std::string> args = {"-c", "big.bin", "-z", "secret"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    auto r = ws.run_pty(args, SLOW_ENCRYPTION, opts);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_EQ(r.screen.find("MB/s"), std::string::npos) << r.screen;
    if (c.stderr_to_file) {
        EXPECT_EQ(ws.read("errors.txt").find("MB/s"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalNoProgress,
    ::testing::Values(QuietCase{"standard_error_to_a_file", {}, true, nullptr},
                      QuietCase{"batch_mode", {"+batchmode=on"}, false, nullptr},
                      QuietCase{"dumb_terminal", {}, false, "dumb"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
