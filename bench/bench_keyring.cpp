// Key commands on a keyring of ring_keys() keys (100,000 unless
// ZUK_BENCH_RING_KEYS says otherwise) whose two certifiers are the last two
// keys: the real binary (and, when ZUK_BEFORE_BINARY names another build,
// that one too) run as a child on a fresh copy of the keyring for each
// iteration.
//
// The certifiers are real 512-bit keys (OpenSSL makes them); the last is
// the user's own and certifies the other, and both certify every other key,
// so every key carries two certifications and every signature check
// verifies a real signature. The other keys need no secret half: their key
// packets hold made-up 512-bit moduli with distinct key IDs, which is all a
// certification covers. The keyring is built once, its trust bytes settled
// by one -kc and one -km of the binary under test, and kept under the build
// directory for later runs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"
#include "crypto/mp.h"
#include "crypto/rsaglue2.h"
#include "keyring/key_packets.h"
#include "keyring/trust_bytes.h"
#include "packets/conventional.h"
#include "common/made_up_ring.h"
#include "support/settings.h"

namespace {

using namespace zuktest;

const char CERTIFIER[] = "Certifier Last <certifier@example.net>";
const char SECOND_CERTIFIER[] = "Certifier Second <second@example.net>";

int ring_keys() {
    static const int keys = [] {
        const char* given = getenv("ZUK_BENCH_RING_KEYS");
        int n = given ? atoi(given) : 0;
        return n >= 3 ? n : 100000;
    }();
    return keys;
}

std::string read_all(const std::string& name) {
    std::string out;
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    fclose(f);
    return out;
}

bool write_all(const std::string& name, const std::string& bytes) {
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

struct KeyringFiles {
    std::string cache;    // pubring.zuk, secring.zuk, newkey.zuk, plain.txt as built
    std::string scratch;  // ZUKPATH of the runs: fresh copies for each iteration
};

// Runs program with args (ZUKPATH and TMP the scratch folder) with its own
// peak memory, and how long it took.
zukbench::ChildResult run_child(const KeyringFiles& kf, const std::string& program,
                                const std::vector<std::string>& args, double& seconds, int cpus = 0) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto start = std::chrono::steady_clock::now();
    zukbench::ChildResult r = zukbench::run_child(
        argv, {"ZUKPATH=" + kf.scratch, "TMP=" + kf.scratch, "PATH=/usr/bin:/bin"},
        {.cpus = cpus, .own_peak_memory = true});
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// Puts fresh copies of the built files into the scratch folder.
bool fresh_copies(const KeyringFiles& kf) {
    for (const char* name : {"pubring.zuk", "secring.zuk", "newkey.zuk", "plain.txt"})
        if (!write_all(kf.scratch + "/" + name, read_all(kf.cache + "/" + name))) return false;
    std::string cmd = "rm -f '" + kf.scratch + "'/*.bak '" + kf.scratch + "'/plain.out '" + kf.scratch + "'/first.zuk";
    return std::system(cmd.c_str()) == 0;
}

// The key block of a real key as a one-key keyring holds it: the secret
// half when secret, else the public one.
Bytes real_key_block(const KeyringFiles& kf, const rsatest::TestKey& key, const char* userid, bool secret) {
    uint8_t uid[256];
    zuk::set_userid(uid, userid);
    std::string name = kf.cache + "/one.zuk";
    zuk::mpr_set_precision(zuk::MAX_UNITS);
    if (zuk::write_key_block(name, nullptr, MADE_UP_KEY_CREATED, uid, key.n, key.e, secret ? key.d : nullptr,
                             secret ? key.p : nullptr, secret ? key.q : nullptr, secret ? key.u : nullptr) != 0)
        abort();
    Bytes block = read_all(name);
    unlink(name.c_str());
    return block;
}

void build_keyring(const KeyringFiles& kf) {
    zuk::settings().quiet = true;  // no "Just a moment..." for each signature
    rsatest::TestKey certifier(512, 17);
    rsatest::TestKey second(512, 17);
    Bytes ring;
    for (uint32_t i = 0; i + 2 < uint32_t(ring_keys()); ++i) ring += certified_block({&certifier, &second}, i, true);
    // The second certifier's block, certified by the last, as a key added
    // to the keyring holds it, its owner trust answered (marginal).
    Bytes second_block = real_key_block(kf, second, SECOND_CERTIFIER, false);
    Bytes second_key = second_block.substr(0, 3 + ((uint8_t(second_block[1]) << 8) | uint8_t(second_block[2])));
    ring += second_key + trust(zuk::KC_OWNER_MARGINAL) + user_id(SECOND_CERTIFIER) + trust(0) +
            certification(certifier, second_key, SECOND_CERTIFIER) + trust(0);
    ring += real_key_block(kf, certifier, CERTIFIER, false);
    if (!write_all(kf.cache + "/pubring.zuk", ring) ||
        !write_all(kf.cache + "/secring.zuk", real_key_block(kf, certifier, CERTIFIER, true)) ||
        !write_all(kf.cache + "/newkey.zuk", certified_block({&certifier}, uint32_t(ring_keys()), false)) ||
        !write_all(kf.cache + "/plain.txt", std::string(1024, 'x') + "\n"))
        abort();
    // Settle the trust bytes as a user's keyring has them.
    fresh_copies(kf);
    double seconds = 0;
    if (run_child(kf, ZUK_BINARY_PATH, {"-kc", "+batchmode"}, seconds).status != 0 ||
        run_child(kf, ZUK_BINARY_PATH, {"-km", "+batchmode"}, seconds).status != 0)
        abort();
    if (!write_all(kf.cache + "/pubring.zuk", read_all(kf.scratch + "/pubring.zuk"))) abort();
}

const KeyringFiles& keyring_files() {
    static KeyringFiles kf = [] {
        KeyringFiles k;
        k.cache = std::string(ZUK_BENCH_CACHE_DIR) + "/bench-keyring-" + std::to_string(ring_keys());
        k.scratch = zukbench::scratch_dir("zuk-bench-keyring");
        if (!exists(k.cache + "/pubring.zuk")) {
            mkdir(k.cache.c_str(), 0700);
            build_keyring(k);
        }
        return k;
    }();
    return kf;
}

// Argument 0: the binary under test; 1: the one ZUK_BEFORE_BINARY names.
// cpus > 0 holds the child to that many CPUs.
void time_command(benchmark::State& state, const std::vector<std::string>& args, int cpus = 0) {
    const KeyringFiles& kf = keyring_files();
    std::string program = ZUK_BINARY_PATH;
    if (state.range(0) == 1) {
        const char* before = getenv("ZUK_BEFORE_BINARY");
        if (!before) {
            state.SkipWithError("ZUK_BEFORE_BINARY not set");
            return;
        }
        program = before;
    }
    long rss_kb = 0;
    for (auto _ : state) {
        if (!fresh_copies(kf)) {
            state.SkipWithError("cannot copy the keyring");
            return;
        }
        double seconds = 0;
        zukbench::ChildResult r = run_child(kf, program, args, seconds, cpus);
        if (r.status != 0) {
            state.SkipWithError(("exit status " + std::to_string(r.status)).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        rss_kb = std::max(rss_kb, r.max_rss_kb);
    }
    struct stat st {};
    stat((kf.cache + "/pubring.zuk").c_str(), &st);
    state.counters["peak_rss_MB"] = double(rss_kb) / 1024;
    state.counters["keyring_MB"] = double(st.st_size) / (1024 * 1024);
}

// Argument 1: the CPUs the check may use.
void BM_Keyring_Check(benchmark::State& state) {
    time_command(state, {"-kc", "+batchmode"}, int(state.range(1)));
}
void BM_Keyring_Maintain(benchmark::State& state) { time_command(state, {"-km", "+batchmode"}); }
void BM_Keyring_List(benchmark::State& state) { time_command(state, {"-kv"}); }
void BM_Keyring_AddOne(benchmark::State& state) {
    time_command(state, {"-ka", keyring_files().scratch + "/newkey.zuk", "+batchmode"});
}
void BM_Keyring_EncryptToLast(benchmark::State& state) {
    const std::string& dir = keyring_files().scratch;
    time_command(state, {"-e", dir + "/plain.txt", CERTIFIER, "-o", dir + "/plain.out", "+batchmode", "+force"});
}
void BM_Keyring_ExtractFirst(benchmark::State& state) {
    const std::string& dir = keyring_files().scratch;
    time_command(state, {"-kx", made_up_key_id(0), dir + "/first.zuk", "+batchmode", "+force"});
}
void BM_Keyring_RemoveMiddle(benchmark::State& state) {
    time_command(state, {"-kr", made_up_key_id(uint32_t(ring_keys() / 2)), "+batchmode", "+force"});
}
// The bare process: what a run that reads no keyring takes.
void BM_Keyring_Bare(benchmark::State& state) { time_command(state, {"--version"}); }

// The RSA public operations -kc needs, on one CPU in this process: one
// opening of a 512-bit signature (exponent 17) for each certification of
// the keyring.
void BM_Keyring_CheckRsaPublic(benchmark::State& state) {
    rsatest::TestKey key(512, 17);
    zuk::mpr_set_precision(zuk::MAX_UNITS);
    zuk::mp_register sig;
    const uint8_t digest[16] = {1, 2, 3};
    zuk::rsa_sign_digest(sig, digest, 16, key.rec);
    long signatures = 2L * (ring_keys() - 2) + 1;
    uint8_t out[zuk::RSA_MAX_BLOCK_BYTES];
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < signatures; ++i)
            if (zuk::rsa_open_signature(out, sizeof out, sig, key.rec.pub) != 16) state.SkipWithError("open");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["signatures"] = double(signatures);
}

void before_after(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1)->ArgName("before")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

}  // namespace

BENCHMARK(BM_Keyring_CheckRsaPublic)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Keyring_Check)
    ->Args({0, 1})->Args({1, 1})->Args({0, 4})->Args({1, 4})->Args({0, 0})->Args({1, 0})
    ->ArgNames({"before", "cpus"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Keyring_Maintain)->Apply(before_after);
BENCHMARK(BM_Keyring_List)->Apply(before_after);
BENCHMARK(BM_Keyring_AddOne)->Apply(before_after);
BENCHMARK(BM_Keyring_EncryptToLast)->Apply(before_after);
BENCHMARK(BM_Keyring_ExtractFirst)->Apply(before_after);
BENCHMARK(BM_Keyring_RemoveMiddle)->Apply(before_after);
BENCHMARK(BM_Keyring_Bare)->Apply(before_after);
