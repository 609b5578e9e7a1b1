// The progress indicator around one stage of the run.
#pragma once

#include <string>

#include "support/byte_stream.h"

namespace zuk {

// Watches a stage while the guard lives, when the run may show progress:
// standard error is a terminal, the output does not go to standard output
// (nor is it filter mode), BATCHMODE is off and the run is not quiet. A run
// that ends inside the stage ends the watch in exitZUK.
class StageProgress {
public:
    // The stage raises done by the bytes it has done (a counted_source over
    // its input does), out of total (0 when not known: see input_total).
    StageProgress(const byte_count& done, long long total);
    // The stage reads input_name and writes output_name, and counts nothing.
    StageProgress(const std::string& input_name, const std::string& output_name);
    ~StageProgress();
    StageProgress(const StageProgress&) = delete;
    StageProgress& operator=(const StageProgress&) = delete;
};

// The total for a stage that reads the named input: the size of a regular
// file, 0 for anything else (a FIFO, a terminal, a file not there).
long long input_total(const std::string& input_name);

// Runs stage () with a StageProgress on the count and the total; gives its
// result. For example, with `in` open on the input file:
//     byte_count done{0};
//     counted_source counted{file_source(in), &done};
//     byte_source source = counting(counted);
//     int status = watch_stage(done, input_total(name), [&] { return some_stage(source, sink); });
template <typename Stage>
auto watch_stage(const byte_count& done, long long total, Stage&& stage) {
    StageProgress progress(done, total);
    return stage();
}

// Runs stage () with a StageProgress on input_name and output_name.
template <typename Stage>
auto watch_stage(const std::string& input_name, const std::string& output_name, Stage&& stage) {
    StageProgress progress(input_name, output_name);
    return stage();
}

}  // namespace zuk
