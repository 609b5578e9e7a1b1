/*
 * Checks the calls that end the process. Each statement under EXPECT_EXIT runs in a child process,
 * which has to end with the given code and print text to stderr that matches the pattern.
 * Settings, hooks and the stored exit code changed inside such a block are lost with the child, so
 * the tests undo nothing afterwards.
 */
#include <gtest/gtest.h>

#include <setjmp.h>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "support/alloc.h"
#include "support/exit.h"
#include "support/settings.h"

namespace {

void wipe_marker() { write(2, "[wipe]", 6); }
void seed_marker() { write(2, "[seed]", 6); }

TEST(ExitTest, UsageExitPrintsTheHintAndUsesTheStoredCode) {
    EXPECT_EXIT(zuk::usage_exit(), testing::ExitedWithCode(127),
                "\nFor a usage summary, type:  zuk -h\nFor more detailed help, consult the ZUK User's Guide.\n");
    EXPECT_EXIT(
        {
            zuk::set_exitcode(2);
            zuk::usage_exit();
        },
        testing::ExitedWithCode(2), "usage summary");
}

TEST(ExitTest, ExitRunsTheHooksInOrder) {
    EXPECT_EXIT(
        {
            zuk::settings().verbose = true;
            zuk::set_exit_wipe_hook(wipe_marker);
            zuk::set_exit_seed_hook(seed_marker);
            zuk::exitZUK(4);
        },
        testing::ExitedWithCode(4), "exitZUK: exitcode = 4\n\\[wipe\\]\\[seed\\]");
}

sigjmp_buf seam_jump;
int seam_code = -1;
void leave_through_seam(int code) {
    seam_code = code;
    siglongjmp(seam_jump, 1);
}

// exitZUK(code) with the replaced final exit: the code it passed on.
int exit_through_seam(int code) {
    // Reset first, so that a call which never reaches the seam yields -1 and not the code of the
    // call before it.
    seam_code = -1;
    // The first return of sigsetjmp is 0 and enters exitZUK; the jump out of the seam makes it
    // return 1, which skips the call and falls through to the return.
    if (sigsetjmp(seam_jump, 1) == 0) zuk::exitZUK(code);
    return seam_code;
}

// A replaced final exit gets the code after the clean-up, and the next
// exitZUK is a whole exit again (hooks run once more).
TEST(ExitTest, ReplacedFinalExitReturnsControlAndCanBeEnteredAgain) {
    EXPECT_EXIT(
        {
            zuk::settings().verbose = true;
            zuk::set_exit_wipe_hook(wipe_marker);
            zuk::set_final_exit(leave_through_seam);
            if (exit_through_seam(3) != 3 || exit_through_seam(4) != 4) std::_Exit(99);
            zuk::set_final_exit(nullptr);
            zuk::exitZUK(7);
        },
        testing::ExitedWithCode(7),
        "exitcode = 3\n\\[wipe\\]exitZUK: exitcode = 4\n\\[wipe\\]exitZUK: exitcode = 7\n\\[wipe\\]");
}

TEST(ExitTest, OutputWrittenBeforeTheExitIsFlushed) {
    EXPECT_EXIT(
        {
            std::fputs("buffered", stderr);
            std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
            zuk::exitZUK(0);
        },
        testing::ExitedWithCode(0), "buffered");
}

TEST(ExitTest, AllocOrExitEndsTheRunWhenMemoryRunsOut) {
    // A size of zero must still give a pointer, because a null result from malloc(0) is allowed
    // and would look like memory running out.
    void* p = zuk::alloc_or_exit(0);
    EXPECT_NE(p, nullptr);
    free(p);
    EXPECT_EXIT(zuk::alloc_or_exit(SIZE_MAX / 2), testing::ExitedWithCode(1), "\nOut of memory.\n");
}

}  // namespace
