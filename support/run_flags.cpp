/*
 * Keeps the run's one flags record, handed out by reference.
 */
#include "support/run_flags.h"

namespace zuk {

namespace {
RunFlags flags;
}

RunFlags& run_flags() { return flags; }

void reset_run_flags() { flags = RunFlags{}; }

}  // namespace zuk
