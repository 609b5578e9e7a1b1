// Timing helpers of the benchmarks that time both sides within each
// iteration and report their own counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace zukbench {

// Seconds of wall time that f takes.
template <class F>
double wall_seconds(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reports min, median and max of the samples, in milliseconds, as counters
// prefixed with the name; gives the median.
inline double report_ms(benchmark::State& state, const std::string& name, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    double median = samples[samples.size() / 2];
    state.counters[name + "_min_ms"] = samples.front() * 1e3;
    state.counters[name + "_med_ms"] = median * 1e3;
    state.counters[name + "_max_ms"] = samples.back() * 1e3;
    return median;
}

}  // namespace zukbench
