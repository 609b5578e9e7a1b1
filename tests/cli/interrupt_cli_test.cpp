// A run stopped with Ctrl-C at a prompt ends with code 6 and leaves none of
// its working files behind.
#include <gtest/gtest.h>

#include "cli_helpers.h"

using zukcli::Workspace;

namespace {

TEST(InterruptCli, CtrlCAtThePassPhrasePromptRemovesWorkingFiles) {
    Workspace ws;
    ws.write("letter.txt", std::string(20000, 'w'));
    zuktest::RunOptions opts;
    // Working files go to the scratch directory too, which is checked as well.
    zuktest::ScratchDir tmp;
    opts.env["TMP"] = tmp.path();
    auto r = ws.run_pty({"-c", "letter.txt"}, {{"pass phrase", "\x03"}}, opts);
    EXPECT_EQ(r.exit_code, 6) << r.screen;
    EXPECT_NE(r.screen.find("Stopped at user request"), std::string::npos) << r.screen;
    EXPECT_TRUE(ws.working_files().empty());
    EXPECT_TRUE(tmp.list().empty());
    EXPECT_FALSE(ws.exists("letter.zuk"));
    EXPECT_EQ(ws.read("letter.txt"), std::string(20000, 'w'));
}

TEST(InterruptCli, CtrlCAtAYesNoQuestion) {
    Workspace ws;
    ws.write("packed.bin", std::string("\xA3\x01", 2) + "rest");
    auto r = ws.run_pty({"-a", "packed.bin"}, {{"(y/N)?", "\x03"}});
    EXPECT_EQ(r.exit_code, 6) << r.screen;
    EXPECT_TRUE(ws.working_files().empty());
    EXPECT_FALSE(ws.exists("packed.asc"));
}

}  // namespace
