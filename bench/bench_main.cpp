// The benchmark program's entry: Google Benchmark's own, with the
// processor's features as cpuid reports them (and the multiplication
// kernel they select) added to the context printed before the results.
#include <benchmark/benchmark.h>

#include <string>

#include "crypto/cpu_features.h"
#include "crypto/mp_limbs.h"

namespace {

std::string cpu_feature_list() {
    std::string s;
    auto add = [&](bool has, const char* name) {
        if (has) s += s.empty() ? name : std::string(" ") + name;
    };
    add(zuk::cpu_has_sse2(), "sse2");
    add(zuk::cpu_has_avx2(), "avx2");
    add(zuk::cpu_has_sha_ni(), "sha");
    add(zuk::cpu_has_adx_bmi2(), "adx+bmi2");
    add(zuk::cpu_has_avx512_ifma(), "avx512f+vl+ifma");
    return s.empty() ? "none" : s;
}

const char* kernel_name(int kernel) {
    switch (kernel) {
        case 2: return "avx512-ifma (radix 2^52)";
        case 1: return "mulx/adx";
        default: return "portable";
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("cpu_features", cpu_feature_list());
    benchmark::AddCustomContext("mp_kernel", kernel_name(zuk::mpl::addmul_kernel(-1)));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
