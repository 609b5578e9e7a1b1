// Receiving a whole message end to end: an armored (one part), signed,
// compressed message encrypted to the fixture key "alice" ("zuk -esa"),
// read by "zuk FILE.asc -o OUT":
// - 128 MB of text and of random bytes against the in-process limit, one
//   thread that reads the armored input once, decodes its radix-64 with
//   this project's decoder and CRC-24, deciphers IDEA-CFB, inflates with
//   the 8 KB window and takes MD5 over the data, all in memory, then writes
//   the plaintext once;
// - 512 MB of random bytes against "base64 -d | openssl enc -d | gzip -d",
//   the same data compressed by gzip, enciphered by openssl (AES-128-CFB:
//   OpenSSL 3 serves IDEA only through its legacy provider) and written in
//   radix-64 by base64;
// - the bytes the receiving run writes to files, quiet and verbose, against
//   the plaintext's size (strace: the run is not dumpable, so its
//   /proc/PID/io is closed to the benchmark).
// Both sides run one after the other in each iteration. With
// ZUK_BEFORE_BINARY naming another build, that build runs too, in turn.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "armor/armor.h"
#include "armor/crc24.h"
#include "bench_timing.h"
#include "child_process.h"
#include "common/file_trace.h"
#include "crypto/idea_cfb.h"
#include "crypto/md5.h"
#include "generated_files.h"
#include "scratch_dir.h"

namespace {

using zukbench::report_ms;
using zukbench::wall_seconds;

constexpr size_t MB = size_t(1) << 20;
constexpr size_t LIMIT_CHUNK = 64 * 1024;
constexpr size_t LINE_BYTES = 48;  // bytes a line of armor holds
const char ALICE_PASS[] = "alice pass";

struct ReceiveFiles {
    std::string dir;
    std::string text, random;  // 128 MB plaintexts; their messages are NAME.asc, the limit's input NAME.lim
    std::string random512;     // its message NAME.asc, the pipeline's input NAME.b64
};

std::vector<std::string> zuk_env(const std::string& dir) {
    return {"ZUKPATH=" + dir, "TMP=" + dir, "PATH=/usr/bin:/bin", std::string("ZUKPASS=") + ALICE_PASS};
}

// The build from before a change, when ZUK_BEFORE_BINARY names one; else null.
const char* before_binary() { return std::getenv("ZUK_BEFORE_BINARY"); }

zukbench::ChildResult run_zuk(const std::string& dir, std::vector<std::string> args, bool own_peak_memory = false,
                              const std::string& program = ZUK_BINARY_PATH) {
    args.insert(args.begin(), program);
    return zukbench::run_child(args, zuk_env(dir), {.own_peak_memory = own_peak_memory});
}

void run_shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::abort();
    }
}

// The message zuk sends of the plaintext: signed by alice, compressed,
// encrypted to alice, armored in one part.
void send_message(const std::string& dir, const std::string& plain) {
    if (run_zuk(dir, {"-esa", plain, "alice", "-u", "alice", "-o", plain + ".asc", "+armorlines=0", "+batchmode",
                      "+force"})
            .status != 0)
        std::abort();
}

// The limit's key and IV: any will do, the limit enciphers its own input.
void limit_key(uint8_t key[16]) {
    for (int i = 0; i < 16; ++i) key[i] = uint8_t(0x5A ^ (i * 37));
}

// The whole file, read into a buffer of its size.
std::string read_whole(const std::string& name) {
    std::string bytes;
    int fd = open(name.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) std::abort();
    bytes.resize(size_t(st.st_size));
    size_t done = 0;
    for (ssize_t n; done < bytes.size() && (n = read(fd, bytes.data() + done, bytes.size() - done)) > 0;)
        done += size_t(n);
    close(fd);
    bytes.resize(done);
    return bytes;
}

// The limit's input of a plaintext: raw deflate (level 5, 8 KB window),
// IDEA-CFB, radix-64 lines of 48 bytes with the CRC-24 line after them, as
// the armor of a message holds them (without the BEGIN and END lines).
void write_limit_input(const std::string& plain, const std::string& out_name) {
    std::string data = read_whole(plain);
    z_stream zs{};
    deflateInit2(&zs, 5, Z_DEFLATED, -13, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> packed(deflateBound(&zs, uLong(data.size())));
    zs.next_in = reinterpret_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = packed.data();
    zs.avail_out = uInt(packed.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    uint8_t key[16];
    limit_key(key);
    zuk::idea_cfb_context ctx;
    zuk::idea_cfb_init(&ctx, key);
    zuk::idea_cfb_encrypt(&ctx, packed.data(), packed.data(), packed.size());
    zuk::idea_cfb_destroy(&ctx);
    FILE* f = std::fopen(out_name.c_str(), "wb");
    if (!f) std::abort();
    char line[80];
    for (size_t i = 0; i < packed.size(); i += LINE_BYTES) {
        zuk::encode_armor_line(packed.data() + i, std::min(LINE_BYTES, packed.size() - i), line);
        std::fprintf(f, "%s\n", line);
    }
    uint32_t crc = zuk::crc24_bytes(packed.data(), packed.size(), zuk::CRC24_INIT);
    const uint8_t crc_bytes[3] = {uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    zuk::encode_armor_line(crc_bytes, 3, line);
    std::fprintf(f, "=%s\n", line);
    std::fclose(f);
}

const ReceiveFiles& receive_files() {
    static const ReceiveFiles rf = [] {
        ReceiveFiles r;
        r.dir = zukbench::scratch_dir("zuk-bench-receive");
        run_shell("cp '" ZUK_BENCH_FIXTURES "/pubring.zuk' '" ZUK_BENCH_FIXTURES "/secring.zuk' '" + r.dir + "/'");
        r.text = r.dir + "/text128.txt";
        r.random = r.dir + "/random128.bin";
        zukbench::write_generated(r.text, 128 * MB, true);
        zukbench::write_generated(r.random, 128 * MB, false);
        for (const std::string* plain : {&r.text, &r.random}) {
            send_message(r.dir, *plain);
            write_limit_input(*plain, *plain + ".lim");
        }
        return r;
    }();
    return rf;
}

// The in-process limit: the whole input read at once, then in pieces of 64
// KB of ciphertext: each line copied out and decoded from radix-64, CRC-24, IDEA-CFB, inflate into
// the plaintext's buffer with MD5 over what comes out; then one write of
// the plaintext. False when the data did not come out whole.
bool limit_receive(const std::string& in_name, const std::string& out_name, size_t plain_size) {
    const std::string armored = read_whole(in_name);
    // Not cleared first: the inflation writes every byte that is written out.
    std::unique_ptr<uint8_t[]> plain(new uint8_t[plain_size + 1]);
    std::vector<uint8_t> cipher(LIMIT_CHUNK + 64);
    uint8_t key[16];
    limit_key(key);
    zuk::idea_cfb_context ctx;
    zuk::idea_cfb_init(&ctx, key);
    zuk::md5_context md5;
    zuk::md5_init(&md5);
    z_stream zs{};
    inflateInit2(&zs, -13);
    zs.next_out = plain.get();
    zs.avail_out = uInt(plain_size + 1);
    uint32_t crc = zuk::CRC24_INIT;
    int rc = Z_OK;
    const char* p = armored.data();
    const char* end = p + armored.size();
    while (p < end && *p != '=' && rc == Z_OK) {
        size_t filled = 0;
        while (p < end && *p != '=' && filled < LIMIT_CHUNK) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!lf || size_t(lf - p) >= zuk::ARMOR_LINE_BUF) return false;
            // The decoder takes a line ended by NUL, as the armor reader
            // hands it over from its own buffer.
            char line[zuk::ARMOR_LINE_BUF];
            std::memcpy(line, p, size_t(lf - p));
            line[lf - p] = '\0';
            size_t count = 0;
            if (zuk::decode_armor_line(line, size_t(lf - p), cipher.data() + filled, count) != 0) return false;
            filled += count;
            p = lf + 1;
        }
        crc = zuk::crc24_bytes(cipher.data(), filled, crc);
        zuk::idea_cfb_decrypt(&ctx, cipher.data(), cipher.data(), filled);
        uint8_t* before = zs.next_out;
        zs.next_in = cipher.data();
        zs.avail_in = uInt(filled);
        rc = inflate(&zs, Z_NO_FLUSH);
        zuk::md5_update(&md5, before, size_t(zs.next_out - before));
    }
    uint8_t digest[zuk::MD5_DIGEST_SIZE];
    zuk::md5_final(digest, &md5);
    inflateEnd(&zs);
    zuk::idea_cfb_destroy(&ctx);
    benchmark::DoNotOptimize(crc);
    benchmark::DoNotOptimize(digest);
    int fd = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool ok = rc == Z_STREAM_END && zs.total_out == plain_size && fd >= 0;
    for (size_t done = 0; ok && done < plain_size;) {
        ssize_t n = write(fd, plain.get() + done, plain_size - done);
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    if (fd >= 0) close(fd);
    std::remove(out_name.c_str());
    return ok;
}

// 128 MB (range 0: 0 text, 1 random): zuk, then the limit, in each iteration.
void BM_Receive_Armored128(benchmark::State& state) {
    const ReceiveFiles& rf = receive_files();
    const std::string& plain = state.range(0) == 0 ? rf.text : rf.random;
    const std::string out = rf.dir + "/received.out", limit_out = rf.dir + "/limit.out";
    std::vector<double> zuk_t, limit_t, before_t;
    long rss = 0;
    auto time_zuk = [&](const std::string& program, bool measured) {
        double t = wall_seconds([&] {
            auto r = run_zuk(rf.dir, {plain + ".asc", "-o", out, "+batchmode", "+force"}, true, program);
            if (r.status != 0) state.SkipWithError("zuk failed");
            if (measured) rss = std::max(rss, r.max_rss_kb);
        });
        std::remove(out.c_str());
        return t;
    };
    for (auto _ : state) {
        zuk_t.push_back(time_zuk(ZUK_BINARY_PATH, true));
        if (before_binary()) before_t.push_back(time_zuk(before_binary(), false));
        limit_t.push_back(wall_seconds([&] {
            if (!limit_receive(plain + ".lim", limit_out, 128 * MB)) state.SkipWithError("limit failed");
        }));
    }
    const double z = report_ms(state, "zuk", zuk_t), l = report_ms(state, "limit", limit_t);
    state.counters["ratio"] = z / l;
    state.counters["zuk_MBps"] = 128 * MB / z / 1e6;
    state.counters["limit_MBps"] = 128 * MB / l / 1e6;
    state.counters["peak_rss_MB"] = double(rss) / 1024.0;
    if (!before_t.empty()) state.counters["ratio_to_before"] = z / report_ms(state, "before", before_t);
}

// The 512 MB random message, and the pipeline's input of the same data,
// made on first use.
const std::string& random512() {
    static const std::string name = [] {
        const ReceiveFiles& rf = receive_files();
        std::string n = rf.dir + "/random512.bin";
        zukbench::write_generated(n, 512 * MB, false);
        send_message(rf.dir, n);
        run_shell("gzip -c '" + n + "' | openssl enc -aes-128-cfb -K 00112233445566778899aabbccddeeff -iv "
                  "0f0e0d0c0b0a09080706050403020100 | base64 > '" + n + ".b64'");
        return n;
    }();
    return name;
}

void BM_Receive_Random512AgainstPipeline(benchmark::State& state) {
    const ReceiveFiles& rf = receive_files();
    const std::string& plain = random512();
    const std::string out = rf.dir + "/received.out", peer_out = rf.dir + "/peer.out";
    const std::vector<std::string> peer = {
        "/bin/sh", "-c",
        "base64 -d '" + plain + ".b64' | openssl enc -d -aes-128-cfb -K 00112233445566778899aabbccddeeff -iv "
        "0f0e0d0c0b0a09080706050403020100 | gzip -d > '" + peer_out + "'"};
    std::vector<double> zuk_t, peer_t, before_t;
    auto time_zuk = [&](const std::string& program) {
        double t = wall_seconds([&] {
            if (run_zuk(rf.dir, {plain + ".asc", "-o", out, "+batchmode", "+force"}, false, program).status != 0)
                state.SkipWithError("zuk failed");
        });
        std::remove(out.c_str());
        return t;
    };
    for (auto _ : state) {
        zuk_t.push_back(time_zuk(ZUK_BINARY_PATH));
        if (before_binary()) before_t.push_back(time_zuk(before_binary()));
        peer_t.push_back(wall_seconds([&] {
            if (zukbench::run_child(peer, {"PATH=/usr/bin:/bin"}).status != 0) state.SkipWithError("peer failed");
        }));
        std::remove(peer_out.c_str());
    }
    const double z = report_ms(state, "zuk", zuk_t), p = report_ms(state, "pipeline", peer_t);
    state.counters["ratio"] = z / p;
    state.counters["zuk_MBps"] = 512 * MB / z / 1e6;
    state.counters["pipeline_MBps"] = 512 * MB / p / 1e6;
    if (!before_t.empty()) state.counters["ratio_to_before"] = z / report_ms(state, "before", before_t);
}

// The bytes a receiving run writes to files (range 0: 0 text, 1 random;
// range 1: 0 quiet, 2 verbose; range 2: 0 this build, 1 ZUK_BEFORE_BINARY's),
// over the plaintext's size; and the files it creates beside its output.
void BM_Receive_BytesWritten(benchmark::State& state) {
    if (!zuktest::file_tracing_available()) {
        state.SkipWithError("strace cannot trace here");
        return;
    }
    if (state.range(2) == 1 && !before_binary()) {
        state.SkipWithError("ZUK_BEFORE_BINARY not set");
        return;
    }
    const std::string program = state.range(2) == 1 ? before_binary() : ZUK_BINARY_PATH;
    const ReceiveFiles& rf = receive_files();
    const std::string& plain = state.range(0) == 0 ? rf.text : rf.random;
    const std::string out = rf.dir + "/received.out", log = rf.dir + "/trace";
    zuktest::FileTrace trace;
    for (auto _ : state) {
        std::vector<std::string> argv = {program, plain + ".asc", "-o", out, "+batchmode", "+force",
                                         "+verbose=" + std::to_string(state.range(1))};
        argv = zuktest::traced_argv(log, argv);
        argv[0] = "/usr/bin/strace";
        if (zukbench::run_child(argv, zuk_env(rf.dir)).status != 0) state.SkipWithError("zuk failed");
        trace = zuktest::read_file_trace(log);
        std::remove(out.c_str());
    }
    const double written = double(trace.written_in(rf.dir));
    state.counters["written_MB"] = written / double(MB);
    state.counters["written_to_plaintext"] = written / double(128 * MB);
    state.counters["files_created"] = double(trace.created_in(rf.dir).size());
}

}  // namespace

BENCHMARK(BM_Receive_Armored128)->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receive_Random512AgainstPipeline)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receive_BytesWritten)
    ->ArgsProduct({{0, 1}, {0, 2}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
