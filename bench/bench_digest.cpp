// MD5 and SHA-1 throughput against OpenSSL's libcrypto, in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "crypto/md5.h"
#include "crypto/sha1.h"

namespace {

// Times one-shot MD5 and SHA-1 over the same 1 MB input, through this program's functions and
// through EVP_Digest, and reports bytes per second. Two helpers build the input ahead of the timed
// loop; the registered wrappers pick the digest. The SHA-1 wrapper also selects a code path for
// its run.
constexpr size_t DIGEST_BENCH_SIZE = 1 << 20;

std::vector<uint8_t> digest_input() {
    std::vector<uint8_t> v(DIGEST_BENCH_SIZE);
    // A fixed pattern (7, 138, 13, ...) gives both libraries identical input.
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 131 + 7);
    return v;
}

// N must be the digest's full length, since the callee gets only a pointer and cannot check the
// room.
template <size_t N>
void zuk_digest(benchmark::State& state, void (*digest)(const uint8_t*, size_t, uint8_t*)) {
    auto in = digest_input();
    uint8_t d[N];
    for (auto _ : state) {
        digest(in.data(), in.size(), d);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void openssl_digest(benchmark::State& state, const EVP_MD* md) {
    auto in = digest_input();
    uint8_t d[EVP_MAX_MD_SIZE];
    unsigned len;
    for (auto _ : state) {
        EVP_Digest(in.data(), in.size(), d, &len, md, nullptr);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Md5_Zuk(benchmark::State& state) { zuk_digest<16>(state, zuk::md5_buffer); }
void BM_Md5_OpenSSL(benchmark::State& state) { openssl_digest(state, EVP_md5()); }

// Argument 1: the path the CPU allows (SHA extensions when present); 0: portable.
void BM_Sha1_Zuk(benchmark::State& state) {
    // The setting outlasts this call, so it is put back to false after the run.
    zuk::sha1_force_portable(state.range(0) == 0);
    state.SetLabel(state.range(0) == 0 || !zuk::sha1_have_shani() ? "portable" : "sha-ni");
    zuk_digest<20>(state, zuk::sha1_buffer);
    zuk::sha1_force_portable(false);
}

void BM_Sha1_OpenSSL(benchmark::State& state) { openssl_digest(state, EVP_sha1()); }

}  // namespace

BENCHMARK(BM_Md5_Zuk);
BENCHMARK(BM_Md5_OpenSSL);
BENCHMARK(BM_Sha1_Zuk)->Arg(1)->Arg(0);
BENCHMARK(BM_Sha1_OpenSSL);
