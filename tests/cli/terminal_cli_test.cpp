// The program on a terminal of its own: the built-in pager's screen size
// and the progress line of long file stages.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
