// The progress indicator reads the count a stage raises: nothing in the
// second of grace, then the count against the total given (or the bytes
// done when there is none), taken back when the watch ends. The ticks are
// driven through progress_tick_at, standard error goes to a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/test_util.h"
#include "support/progress.h"
#include "support/progress_text.h"

namespace {

using zuk::byte_count;

// Standard error into a scratch file while it lives.
class StderrToFile {
public:
    StderrToFile() {
        int fd = open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        saved_ = dup(2);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrToFile() {
        dup2(saved_, 2);
        close(saved_);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;
    std::string text() const { return zuktest::read_file(name_); }

private:
    zuktest::ScratchDir dir_;
    std::string name_ = dir_.file("stderr");
    int saved_ = -1;
};

std::string figures_text(long long done, long long total, long long rate) {
    char text[zuk::PROGRESS_TEXT_MAX];
    zuk::ProgressFigures f;
    f.done = done;
    f.total = total;
    f.rate = rate;
    return std::string(text, zuk::progress_text(text, f));
}

constexpr char TAKE_BACK[] = "\0338\033[K";

class ProgressByCount : public ::testing::Test {
protected:
    void SetUp() override { setenv("TERM", "vt100", 1); }
    void TearDown() override { zuk::progress_end(); }
};

// What a watch of total bytes draws at a tick elapsed_ms after it began,
// once the stage has done `done`; with end, also what ending it writes.
std::string drawn(long long total, long long done, long elapsed_ms, bool end = false) {
    StderrToFile err;
    byte_count count{0};
    zuk::progress_begin(count, total);
    count = done;
    zuk::progress_tick_at(elapsed_ms);
    if (end) zuk::progress_end();
    return err.text();
}

TEST_F(ProgressByCount, ShowsTheCountAgainstTheTotalAfterTheGrace) {
    EXPECT_EQ(drawn(4000000, 1000000, 500), "");  // a short stage shows nothing
    const std::string shown = drawn(4000000, 1000000, 2000, true);
    EXPECT_NE(shown.find(figures_text(1000000, 4000000, 500000)), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with(TAKE_BACK)) << shown;
}

TEST_F(ProgressByCount, WithoutATotalShowsTheBytesDone) {
    const std::string shown = drawn(0, 3000000, 1500);
    EXPECT_NE(shown.find(figures_text(3000000, 0, 2000000)), std::string::npos) << shown;
}

TEST_F(ProgressByCount, ADumbTerminalShowsNothing) {
    setenv("TERM", "dumb", 1);
    EXPECT_EQ(drawn(100, 50, 2000, true), "");
}

}  // namespace
