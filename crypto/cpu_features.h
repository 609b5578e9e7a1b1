// What the processor offers beyond the x86-64 baseline, read once from cpuid,
// so that each primitive can pick its fastest kernel at run time. On other
// processors every answer is false and the portable code runs.
#pragma once

namespace zuk {

bool cpu_has_sse2();
bool cpu_has_avx2();       // also requires the OS to save the YMM registers
bool cpu_has_sha_ni();     // the SHA extensions, with the SSE4.1 they build on
bool cpu_has_adx_bmi2();   // adcx/adox and mulx
// AVX-512 F, VL and IFMA (52-bit multiply-add), with the OS saving the ZMM state.
bool cpu_has_avx512_ifma();

}  // namespace zuk
