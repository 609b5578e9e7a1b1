// IDEA CFB over 64 MB against Botan's IDEA/CFB, in the same run; and the
// multi-block variants alone.
#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>

#include <memory>
#include <vector>

#include "crypto/idea.h"
#include "crypto/idea_cfb.h"

namespace {

// Measures IDEA at two levels: CFB over 64 MB in both directions, beside Botan under the same key,
// and the block functions alone over 64 KB. The CFB runs read one shared input, built on first
// use, and write to buffers of their own. Botan works in place and so copies the input before each
// pass; a separate benchmark times that copy.
constexpr size_t IDEA_BENCH_SIZE = 64u << 20;
const uint8_t bench_key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t bench_iv[8] = {0};

// The buffer is shared by reference: a caller that wrote to it would change the input of later
// benchmarks.
std::vector<uint8_t>& idea_input() {
    static std::vector<uint8_t> v = [] {
        std::vector<uint8_t> b(IDEA_BENCH_SIZE);
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 167 + 3);
        return b;
    }();
    return v;
}

void zuk_cfb(benchmark::State& state, bool decrypt) {
    auto& in = idea_input();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        zuk::idea_cfb_context ctx;
        // CFB chains each block to the one before, so every pass starts from a fresh context; its
        // set-up and destruction are part of the time.
        zuk::idea_cfb_init(&ctx, bench_key);
        (decrypt ? zuk::idea_cfb_decrypt : zuk::idea_cfb_encrypt)(&ctx, in.data(), out.data(), in.size());
        zuk::idea_cfb_destroy(&ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_IdeaCfbEncrypt_Zuk(benchmark::State& state) { zuk_cfb(state, false); }
void BM_IdeaCfbDecrypt_Zuk(benchmark::State& state) { zuk_cfb(state, true); }

void botan_cfb(benchmark::State& state, Botan::Cipher_Dir dir) {
    auto& in = idea_input();
    Botan::secure_vector<uint8_t> buf(in.size());
    auto mode = Botan::Cipher_Mode::create_or_throw("IDEA/CFB", dir);
    mode->set_key(bench_key, 16);
    for (auto _ : state) {
        // finish overwrites buf with its result, so without this copy the next pass would process
        // the previous output.
        std::copy(in.begin(), in.end(), buf.begin());
        // start begins a new message with the IV; the key set before the loop stays in force.
        mode->start(bench_iv, 8);
        mode->finish(buf);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_IdeaCfbEncrypt_Botan(benchmark::State& state) { botan_cfb(state, Botan::ENCRYPTION); }
void BM_IdeaCfbDecrypt_Botan(benchmark::State& state) { botan_cfb(state, Botan::DECRYPTION); }

// The copy the Botan runs make first, to subtract from their times.
void BM_IdeaCopy64MB(benchmark::State& state) {
    auto& in = idea_input();
    std::vector<uint8_t> buf(in.size());
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), buf.begin());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_IdeaBlocks(benchmark::State& state) {
    using Fn = void (*)(const uint8_t*, uint8_t*, size_t, const uint16_t*);
    // The benchmark argument indexes both arrays, so their order must match, and a new variant
    // also needs its CPU check and Arg.
    Fn fns[] = {zuk::idea_blocks_scalar, zuk::idea_blocks_sse2, zuk::idea_blocks_avx2};
    const char* names[] = {"scalar", "sse2", "avx2"};
    int v = int(state.range(0));
    // This check must precede the call, as running instructions the CPU lacks would kill the whole
    // benchmark process.
    if ((v == 1 && !zuk::idea_have_sse2()) || (v == 2 && !zuk::idea_have_avx2())) {
        state.SkipWithError("not supported on this CPU");
        return;
    }
    std::vector<uint8_t> in(1 << 16), out(in.size());
    // IDEA uses 52 subkeys: six for each of eight rounds and four for the output step.
    uint16_t ks[52];
    zuk::idea_key_schedule(bench_key, ks);
    for (auto _ : state) {
        // The length is in 8-byte blocks, not bytes: 65536 / 8 = 8192.
        fns[v](in.data(), out.data(), in.size() / 8, ks);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(names[v]);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

}  // namespace

BENCHMARK(BM_IdeaCfbEncrypt_Zuk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdeaCfbEncrypt_Botan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdeaCfbDecrypt_Zuk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdeaCfbDecrypt_Botan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdeaCopy64MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdeaBlocks)->Arg(0)->Arg(1)->Arg(2);
