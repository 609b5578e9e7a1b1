// Running a program as a child process for the end-to-end benchmarks:
// standard streams on /dev/null, a given environment, optionally held to
// the first few CPUs, optionally with the child's own peak memory.
#pragma once

#include <string>
#include <vector>

namespace zukbench {

struct ChildResult {
    int status = -1;       // exit code, or -1 when it did not exit normally
    long max_rss_kb = 0;   // the child's peak resident set size (with own_peak_memory)
};

struct ChildOptions {
    // > 0: the child may run only on the first cpus CPUs this process may
    // use (so a program that sizes its thread pool from its CPU mask starts
    // that many threads).
    int cpus = 0;
    // Run the child through measure_child, which forks it from a small
    // process of its own: exec keeps the high-water mark of the memory it
    // replaces, so a child spawned straight from the benchmark would report
    // the benchmark's peak. Costs one more fork and exec: leave it off where
    // only time is measured.
    bool own_peak_memory = false;
};

// Runs argv[0] (a path) with the arguments and environment and waits for it.
ChildResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const ChildOptions& options = {});

}  // namespace zukbench
