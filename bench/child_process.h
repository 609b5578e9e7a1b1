// Running a program as a child process for the end-to-end benchmarks:
// standard streams on /dev/null, a given environment, optionally held to
// the first few CPUs; the child's own rusage comes back from wait4.
#pragma once

#include <string>
#include <vector>

namespace zukbench {

struct ChildResult {
    int status = -1;       // exit code, or -1 when it did not exit normally
    long max_rss_kb = 0;   // the child's peak resident set size
};

// Runs argv[0] (a path) with the arguments and environment and waits for
// it. With cpus > 0 the child may run only on the first cpus CPUs this
// process may use (so a program that sizes its thread pool from its CPU
// mask starts that many threads).
ChildResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int cpus = 0);

}  // namespace zukbench
