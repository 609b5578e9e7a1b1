#include "crypto/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace zuk {

namespace {

struct CpuFeatures {
    bool sse2 = false, avx2 = false, sha_ni = false, adx_bmi2 = false, avx512_ifma = false;
};

// The register state the OS saves (XCR0), or 0 without OSXSAVE and AVX.
unsigned saved_state(unsigned ecx1) {
    bool osxsave = (ecx1 & (1u << 27)) && (ecx1 & (1u << 28));  // OSXSAVE and AVX
    if (!osxsave) return 0;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return lo;
}

CpuFeatures read_cpu_features() {
    CpuFeatures f;
    unsigned a, b, c1, d1, b7 = 0, c7 = 0, d7;
    if (!__get_cpuid(1, &a, &b, &c1, &d1)) return f;
    if (!__get_cpuid_count(7, 0, &a, &b7, &c7, &d7)) b7 = 0;
    f.sse2 = d1 & (1u << 26);
    const unsigned xcr0 = saved_state(c1);
    f.avx2 = (xcr0 & 6) == 6 && (b7 & (1u << 5));
    // XMM, YMM, the opmask registers and both halves of the ZMM file.
    const bool zmm = (xcr0 & 0xE6) == 0xE6;
    f.avx512_ifma = zmm && (b7 & (1u << 16)) && (b7 & (1u << 31)) && (b7 & (1u << 21));  // F, VL, IFMA
    f.sha_ni = (b7 & (1u << 29)) && (c1 & (1u << 19)) && (c1 & (1u << 9));  // SHA, SSE4.1, SSSE3
    f.adx_bmi2 = (b7 & (1u << 19)) && (b7 & (1u << 8));
    return f;
}

const CpuFeatures& cpu() {
    static const CpuFeatures features = read_cpu_features();
    return features;
}

}  // namespace

bool cpu_has_sse2() { return cpu().sse2; }
bool cpu_has_avx2() { return cpu().avx2; }
bool cpu_has_sha_ni() { return cpu().sha_ni; }
bool cpu_has_adx_bmi2() { return cpu().adx_bmi2; }
bool cpu_has_avx512_ifma() { return cpu().avx512_ifma; }

}  // namespace zuk

#else

namespace zuk {

bool cpu_has_sse2() { return false; }
bool cpu_has_avx2() { return false; }
bool cpu_has_sha_ni() { return false; }
bool cpu_has_adx_bmi2() { return false; }
bool cpu_has_avx512_ifma() { return false; }

}  // namespace zuk

#endif
