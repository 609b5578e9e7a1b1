// The progress indicator around one file stage of the run.
#pragma once

#include <string>

namespace zuk {

// Watches the stage reading input_name and writing output_name while the
// guard lives, when the run may show progress: standard error is a
// terminal, the output does not go to standard output (nor is it filter
// mode), BATCHMODE is off and the run is not quiet. A run that ends inside the stage ends the watch in exitZUK.
class StageProgress {
public:
    StageProgress(const std::string& input_name, const std::string& output_name);
    ~StageProgress();
    StageProgress(const StageProgress&) = delete;
    StageProgress& operator=(const StageProgress&) = delete;
};

// Runs stage () with a StageProgress on input_name and output_name; gives
// its result.
template <typename Stage>
auto watch_stage(const std::string& input_name, const std::string& output_name, Stage&& stage) {
    StageProgress progress(input_name, output_name);
    return stage();
}

}  // namespace zuk
