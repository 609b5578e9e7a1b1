#include <gtest/gtest.h>

#include <cstdint>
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
    void* p = zuk::alloc_or_exit(0);
    EXPECT_NE(p, nullptr);
    free(p);
    EXPECT_EXIT(zuk::alloc_or_exit(SIZE_MAX / 2), testing::ExitedWithCode(1), "\n\aOut of memory.\n");
}

}  // namespace
