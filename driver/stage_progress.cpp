/*
 * Ties the progress display to an object's lifetime: construction starts a watch only if the run's
 * flags and settings allow it. Destruction calls progress_end in either case, so that call must
 * accept that no watch was begun.
 */
#include "driver/stage_progress.h"

#include <sys/stat.h>

#include "support/progress.h"
#include "support/run_flags.h"
#include "support/settings.h"

namespace zuk {

namespace {

bool progress_allowed() {
    const RunFlags& rf = run_flags();
    const Settings& s = settings();
    return !rf.filter_mode && !rf.to_stdout && !s.BATCHMODE && !s.quiet && stderr_is_terminal();
}

}  // namespace

StageProgress::StageProgress(const byte_count& done, long long total) {
    if (progress_allowed()) progress_begin(done, total);
}

StageProgress::StageProgress(const std::string& input_name, const std::string& output_name) {
    if (progress_allowed()) progress_begin(input_name, output_name);
}

StageProgress::~StageProgress() { progress_end(); }

long long input_total(const std::string& input_name) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file gives its target's size.
    if (stat(input_name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<long long>(st.st_size);
}

}  // namespace zuk
