// The text of the progress indicator, made without allocation or stdio: it
// is written from the timer's signal handler.
#pragma once

#include <cstddef>

namespace zuk {

// What the indicator shows. With a known total: how far the stage has read
// its input of total bytes, and the rate of that reading; without one
// (total 0): the bytes the stage has written, and their rate.
struct ProgressFigures {
    long long done = 0;
    long long total = 0;
    long long rate = 0;  // bytes a second; 0 while it is not known
};

// Room for the longest text, its terminating zero included.
constexpr size_t PROGRESS_TEXT_MAX = 64;

// Writes " [45% of 390.2 MB, 87.9 MB/s, 0:12 left]" (the time left only
// once there is a rate), or without a total " [175.8 MB, 87.9 MB/s]", into
// buf, which holds PROGRESS_TEXT_MAX bytes; gives the length.
size_t progress_text(char* buf, const ProgressFigures& f);

}  // namespace zuk
