// Whether standard output and standard error are terminals decides only
// whether bell bytes pass: it is asked once a run for each, not for every
// piece of a listing or every message line written.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_helpers.h"
#include "common/made_up_ring.h"
#include "common/test_util.h"

using namespace zuktest;

namespace {

// Made-up keys enough for a listing of many buffers' worth.
constexpr uint32_t KEYS = 3000;

// The terminal checks (TCGETS) made on descriptor fd in the trace at log.
int terminal_checks(const std::string& log, int fd) {
    std::ifstream in(log);
    const std::string call = "ioctl(" + std::to_string(fd) + ", TCGETS";
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(call) != std::string::npos) ++count;
    return count;
}

TEST(TerminalChecksCli, ALongListingAndItsMessagesAskOnceEach) {
    if (!file_tracing_available()) GTEST_SKIP() << "strace cannot trace here";
    ScratchDir dir;
    Bytes ring;
    for (uint32_t i = 0; i < KEYS; ++i)
        ring += made_up_key_packet(i) + trust(zuk::KC_OWNER_UNKNOWN) + user_id(made_up_userid(i)) + trust(0);
    write_file(dir.file("pubring.zuk"), ring);
    RunOptions opts;
    opts.cwd = dir.path();
    const std::string log = dir.file("trace.log");
    RunResult r = run_program({"strace", "-f", "-qq", "-e", "trace=ioctl", "-o", log, "--", ZUK_BINARY_PATH, "-kv"},
                              zukcli::traceable(opts));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The listing fills many buffers, the banner writes several lines.
    ASSERT_GT(r.out.size(), size_t(100000));
    ASSERT_GE(split_lines(r.err).size(), size_t(3)) << r.err;
    EXPECT_EQ(terminal_checks(log, 1), 1);
    EXPECT_EQ(terminal_checks(log, 2), 1);
}

}  // namespace
