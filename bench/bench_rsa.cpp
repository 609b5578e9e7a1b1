// RSA against OpenSSL on the same keys: the private (CRT) operation as
// rsa_sign_digest against RSA_sign (and on the mulx/adx kernel alone), the public operation as
// rsa_open_signature against RSA_verify, and 2048-bit key generation
// (randomness from the operating system, no keystrokes) against OpenSSL's.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "crypto/mp.h"
#include "crypto/mp_limbs.h"
#include "crypto/primes.h"
#include "crypto/random.h"
#include "crypto/rsa_keygen.h"
#include "crypto/rsaglue2.h"
#include "rsa_test_util.h"

namespace {

using namespace zuk;

using BenchKey = rsatest::TestKey;

// Makes the key for a size on first use and keeps it until the process ends. The benchmarks of
// both libraries that ask for the same size get the same object, so a setting changed on its
// OpenSSL key carries over to later benchmarks. Callers fetch it before their timed loop, which
// keeps key generation out of the results.
BenchKey& bench_key(int bits) {
    static std::map<int, std::unique_ptr<BenchKey>> keys;
    auto& slot = keys[bits];
    if (!slot) slot = std::make_unique<BenchKey>(bits, 65537);
    return *slot;
}

// 16 bytes is the length of an MD5 digest, which RSA_sign and RSA_verify require with NID_md5.
const uint8_t kDigest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_ZukRsaPrivate(benchmark::State& state) {
    BenchKey& k = bench_key(static_cast<int>(state.range(0)));
    mpr_set_precision(MAX_UNITS);
    mp_register sig;
    for (auto _ : state) {
        // Zero means success here, while RSA_sign below returns 1 for it. SkipWithError does not
        // leave the loop body, so the line after it still runs.
        if (rsa_sign_digest(sig, kDigest, 16, k.rec) != 0) state.SkipWithError("sign");
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(BM_ZukRsaPrivate)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

// The same on the mulx/adx kernel, the path of CPUs without AVX-512 IFMA.
void BM_ZukRsaPrivateAdx(benchmark::State& state) {
    // Kernel 1 is what dudect_rsa.cpp selects for mulx-adx. The choice is made outside the timed
    // loop and ended with -1 after it, so that later benchmarks do not inherit it.
    mpl::addmul_kernel(1);
    BM_ZukRsaPrivate(state);
    mpl::addmul_kernel(-1);
}
BENCHMARK(BM_ZukRsaPrivateAdx)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

// OpenSSL as it is used by default (with blinding, as the private operation
// here is), and without blinding.
void openssl_private(benchmark::State& state, bool blinding) {
    BenchKey& k = bench_key(static_cast<int>(state.range(0)));
    if (!blinding) RSA_blinding_off(k.rsa);
    // RSA_sign needs room for a whole modulus: 128 bytes for a 1024-bit key, 256 for 2048.
    std::vector<uint8_t> sig(RSA_size(k.rsa));
    unsigned len = 0;
    for (auto _ : state) {
        if (RSA_sign(NID_md5, kDigest, 16, sig.data(), &len, k.rsa) != 1) state.SkipWithError("sign");
        benchmark::DoNotOptimize(sig.data());
    }
    // The key is shared through bench_key, so blinding must be back on before another benchmark
    // uses it.
    if (!blinding) RSA_blinding_on(k.rsa, nullptr);
}
void BM_OpenSslRsaPrivate(benchmark::State& state) { openssl_private(state, true); }
void BM_OpenSslRsaPrivateNoBlinding(benchmark::State& state) { openssl_private(state, false); }
BENCHMARK(BM_OpenSslRsaPrivate)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslRsaPrivateNoBlinding)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

void BM_ZukRsaPublic(benchmark::State& state) {
    BenchKey& k = bench_key(static_cast<int>(state.range(0)));
    mpr_set_precision(MAX_UNITS);
    mp_register sig;
    // Signed once before the loop, so that only the public operation is timed.
    rsa_sign_digest(sig, kDigest, 16, k.rec);
    uint8_t out[RSA_MAX_BLOCK_BYTES];
    for (auto _ : state) {
        // Success is the length of the recovered digest, 16 bytes, not zero.
        if (rsa_open_signature(out, sizeof out, sig, k.rec.pub) != 16) state.SkipWithError("open");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ZukRsaPublic)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

void BM_OpenSslRsaPublic(benchmark::State& state) {
    BenchKey& k = bench_key(static_cast<int>(state.range(0)));
    std::vector<uint8_t> sig(RSA_size(k.rsa));
    unsigned len = 0;
    RSA_sign(NID_md5, kDigest, 16, sig.data(), &len, k.rsa);
    for (auto _ : state) {
        if (RSA_verify(NID_md5, kDigest, 16, sig.data(), len, k.rsa) != 1) state.SkipWithError("verify");
    }
}
BENCHMARK(BM_OpenSslRsaPublic)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

void BM_ZukKeyGen(benchmark::State& state) {
    random_force_os_gather(1);
    prime_set_progress(false);
    mp_register n, e, d, p, q, u;
    for (auto _ : state) {
        if (rsa_make_key_pair(n, e, d, p, q, u, static_cast<int>(state.range(0)), 0) != 0)
            state.SkipWithError("keygen");
    }
    prime_set_progress(true);
    random_force_os_gather(-1);
}
// The prime search takes a random time for each key, so the count is fixed: 5 repetitions of 10
// keys, with only the aggregates over the repetitions reported.
BENCHMARK(BM_ZukKeyGen)->Arg(2048)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_OpenSslKeyGen(benchmark::State& state) {
    for (auto _ : state) {
        EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(state.range(0)));
        if (!key) state.SkipWithError("keygen");
        // Reached with null after a failure too, which EVP_PKEY_free accepts. The release is part
        // of the measured time.
        EVP_PKEY_free(key);
    }
}
BENCHMARK(BM_OpenSslKeyGen)->Arg(2048)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
