// Modular exponentiation: mpr_modpow against GMP's mpz_powm on the same
// random odd moduli, bases and full-length exponents.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <random>

#include "crypto/mp.h"
#include "mp_test_util.h"

namespace {

using namespace zuk;

// Operands for one modulus size, held both as registers and as GMP integers. The generator is
// seeded with the bit count, so the two benchmarks, each building its own case, time the same
// numbers.
struct PowCase {
    mp_register m, b, e;
    mpz_t zm, zb, ze;
    explicit PowCase(int bits) {
        std::mt19937_64 rng(bits);
        mpr_set_precision(MAX_UNITS);
        mpr_clear(m);
        mpr_clear(b);
        mpr_clear(e);
        const int units = bits / 32;
        for (int i = 0; i < units; ++i) {
            m[i] = static_cast<mp_unit>(rng());
            b[i] = static_cast<mp_unit>(rng());
            e[i] = static_cast<mp_unit>(rng());
        }
        // Gives the modulus its full length: for 512 bits there are 16 units, so this is the top
        // bit of m[15].
        m[units - 1] |= 0x80000000u;
        m[0] |= 1;
        // Keeps the base below 2^(bits-1), and so already less than the modulus.
        b[units - 1] &= 0x7FFFFFFFu;
        e[units - 1] &= 0x7FFFFFFFu;
        // Converted only after the bit changes above, so both forms agree.
        mpz_inits(zm, zb, ze, nullptr);
        mptest::to_mpz(zm, m, units);
        mptest::to_mpz(zb, b, units);
        mptest::to_mpz(ze, e, units);
    }
    ~PowCase() { mpz_clears(zm, zb, ze, nullptr); }
};

void BM_MprModpow(benchmark::State& state) {
    PowCase c(static_cast<int>(state.range(0)));
    mp_register r;
    for (auto _ : state) {
        mpr_modpow(r, c.b, c.e, c.m);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_MprModpow)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

void BM_GmpPowm(benchmark::State& state) {
    PowCase c(static_cast<int>(state.range(0)));
    mpz_t r;
    // Set up outside the timed loop, so iterations reuse its storage.
    mpz_init(r);
    for (auto _ : state) {
        mpz_powm(r, c.zb, c.ze, c.zm);
        benchmark::DoNotOptimize(r);
    }
    mpz_clear(r);
}
BENCHMARK(BM_GmpPowm)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace
