// The progress indicator's text, from the figures the timer reads.
#include <gtest/gtest.h>

#include <string>

#include "support/progress_text.h"

namespace {

using zuk::ProgressFigures;

// Bytes in one of the text's MB, so 45 * MB shows as 45% of 100 * MB.
constexpr long long MB = 1024 * 1024;

// The figures are given as bytes done, total bytes and bytes per second; a total of 0 means it is
// not known.
struct TextCase {
    const char* label;
    ProgressFigures figures;
    const char* text;
};

class ProgressText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressText, ShowsTheFigures) {
    char buf[zuk::PROGRESS_TEXT_MAX];
    size_t len = zuk::progress_text(buf, GetParam().figures);
    EXPECT_EQ(std::string(buf, len), GetParam().text);
    // The returned length leaves out the terminating zero, which must still be in the buffer.
    EXPECT_EQ(buf[len], '\0');
}

// Time left is the remaining bytes over the rate: 55 MB at 10 MB/s is 5.5 s, shown as 0:06, and
// 9000 s shows as 2:30:00. Sizes stop at 999999999.9 MB, which 2^50 bytes (2^30 MB) exceeds, and
// times at 99:59:59.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressText,
    ::testing::Values(
        TextCase{"written_bytes_without_a_total", {(1758 * MB + 9) / 10, 0, (879 * MB + 9) / 10},
                 " [175.8 MB, 87.9 MB/s]"},
        TextCase{"percentage_rate_and_time_left", {45 * MB, 100 * MB, 10 * MB},
                 " [45% of 100.0 MB, 10.0 MB/s, 0:06 left]"},
        // The seconds left are rounded up: the indicator never says 0:00
        // while bytes remain.
        TextCase{"time_left_rounded_up", {100 * MB - 1, 100 * MB, 10 * MB}, " [99% of 100.0 MB, 10.0 MB/s, 0:01 left]"},
        TextCase{"no_time_before_a_rate", {0, 100 * MB, 0}, " [0% of 100.0 MB, 0.0 MB/s]"},
        TextCase{"hours", {0, 9000 * MB, MB}, " [0% of 9000.0 MB, 1.0 MB/s, 2:30:00 left]"},
        TextCase{"longest_time", {0, 1LL << 50, 1}, " [0% of 999999999.9 MB, 0.0 MB/s, 99:59:59 left]"},
        TextCase{"done_beyond_the_total", {120 * MB, 100 * MB, MB}, " [100% of 100.0 MB, 1.0 MB/s, 0:00 left]"},
        // The largest figures still fit the buffer.
        TextCase{"largest", {1LL << 62, 1LL << 62, 1LL << 62},
                 " [100% of 999999999.9 MB, 999999999.9 MB/s, 0:00 left]"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
