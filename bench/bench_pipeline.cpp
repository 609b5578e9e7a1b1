// End to end: "zuk -c" on a 64 MB text file and a 64 MB random file, and the
// decryption of what it wrote, against the same work done in-process in the
// same run (zlib raw deflate level 5 with an 8 KB window, then this
// project's IDEA-CFB, file to file), and the check of a signed 64 MB file
// against inflation and MD5 in-process; the same at 512 MB; the reading of an
// armored signed 16 MB file against "base64 -d | gzip -d". The child's peak
// resident set size is reported as a counter, at 16 MB, 64 MB and 512 MB,
// to show that memory stays flat. With ZUK_BEFORE_BINARY naming another
// build, its encryption runs too.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "child_process.h"
#include "generated_files.h"
#include "scratch_dir.h"
#include "crypto/idea_cfb.h"
#include "crypto/md5.h"
#include "crypto/passphrase.h"

namespace {

constexpr size_t PIPE_CHUNK = 64 * 1024;
const char PIPE_PASS[] = "bench pass words";

struct PipelineFiles {
    std::string dir;
    std::string text, random;          // 64 MB inputs
    std::string text16, random16;      // 16 MB inputs
};

using zukbench::ChildResult;
using zukbench::report_ms;
using zukbench::wall_seconds;
using zukbench::write_generated;

// The build from before a change, when ZUK_BEFORE_BINARY names one, so that
// before and after run in one process, interleaved; else null.
const char* before_binary() { return getenv("ZUK_BEFORE_BINARY"); }

// Runs zuk (the binary under test, or another build) in the pipeline
// directory; by default with its own peak memory, which costs a fork of the
// measuring helper (left out where only a short run's time counts).
ChildResult run_zuk(const PipelineFiles& pf, const std::vector<std::string>& args,
                    zukbench::ChildOptions options = {.own_peak_memory = true},
                    const std::string& program = ZUK_BINARY_PATH) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return zukbench::run_child(argv, {"ZUKPATH=" + pf.dir, "TMP=" + pf.dir, "PATH=/usr/bin:/bin"}, options);
}

std::vector<std::string> encrypt_args(const PipelineFiles&, const std::string& in, const std::string& out) {
    return {"-c", in, "-o", out, "-z", PIPE_PASS, "+batchmode", "+force"};
}
std::vector<std::string> decrypt_args(const PipelineFiles&, const std::string& in, const std::string& out) {
    return {in, "-o", out, "-z", PIPE_PASS, "+force"};
}

const PipelineFiles& pipeline_files() {
    static PipelineFiles pf = [] {
        PipelineFiles p;
        p.dir = zukbench::scratch_dir("zuk-bench-pipeline");
        p.text = p.dir + "/text64.txt";
        p.random = p.dir + "/random64.bin";
        p.text16 = p.dir + "/text16.txt";
        p.random16 = p.dir + "/random16.bin";
        write_generated(p.text, 64u << 20, true);
        write_generated(p.random, 64u << 20, false);
        write_generated(p.text16, 16u << 20, true);
        write_generated(p.random16, 16u << 20, false);
        // The decryption benchmarks read what zuk wrote.
        for (const std::string* in : {&p.text, &p.random, &p.text16, &p.random16})
            run_zuk(p, encrypt_args(p, *in, *in + ".zuk"));
        return p;
    }();
    return pf;
}

const std::string& pick(const PipelineFiles& pf, int which) {
    switch (which) {
    case 0: return pf.text;
    case 1: return pf.random;
    case 2: return pf.text16;
    default: return pf.random16;
    }
}

void set_bytes_processed(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(state.range(1)) << 20);
}

// Runs zuk (program) on the chosen input once an iteration (encrypting the
// plain file, or decrypting what it wrote of it) and reports the child's
// peak resident set size.
void time_zuk(benchmark::State& state, bool decrypt, const std::string& program = ZUK_BINARY_PATH) {
    const PipelineFiles& pf = pipeline_files();
    std::string in = pick(pf, int(state.range(0))) + (decrypt ? ".zuk" : "");
    std::string out = pf.dir + (decrypt ? "/dec.out" : "/enc.out");
    long rss = 0;
    for (auto _ : state) {
        ChildResult r = run_zuk(pf, decrypt ? decrypt_args(pf, in, out) : encrypt_args(pf, in, out),
                                {.own_peak_memory = true}, program);
        bool ok = r.status == 0 || (decrypt && r.status == 1);
        if (!ok) state.SkipWithError(decrypt ? "zuk decryption failed" : "zuk -c failed");
        rss = std::max(rss, r.max_rss_kb);
        remove(out.c_str());
    }
    state.counters["peak_rss_MB"] = double(rss) / 1024.0;
    set_bytes_processed(state);
}

void BM_Pipeline_ZukEncrypt(benchmark::State& state) { time_zuk(state, false); }
void BM_Pipeline_ZukDecrypt(benchmark::State& state) { time_zuk(state, true); }
// The encryption by the build ZUK_BEFORE_BINARY names.
void BM_Pipeline_ZukEncryptBefore(benchmark::State& state) {
    if (!before_binary()) {
        state.SkipWithError("ZUK_BEFORE_BINARY not set");
        return;
    }
    time_zuk(state, false, before_binary());
}

// The peers' IDEA key, from the pass phrase as zuk derives it.
void peer_key(uint8_t* key) { zuk::hash_pass_phrase(PIPE_PASS, strlen(PIPE_PASS), key); }

// A peer decryption's files and cipher: the input opened at the CKE packet
// zuk wrote, its header and check prefix read and the cipher resynchronised
// after it.
struct PeerDecrypt {
    FILE* in = nullptr;
    FILE* out = nullptr;
    zuk::idea_cfb_context ctx;
};

void open_peer_decrypt(benchmark::State& state, PeerDecrypt* pd, const std::string& in_name,
                       const std::string& out_name, const uint8_t* key) {
    pd->in = fopen(in_name.c_str(), "rb");
    pd->out = fopen(out_name.c_str(), "wb");
    zuk::idea_cfb_init(&pd->ctx, key);
    uint8_t head[15];
    if (fread(head, 1, sizeof head, pd->in) != sizeof head) state.SkipWithError("short ciphertext");
    zuk::idea_cfb_decrypt(&pd->ctx, head + 5, head + 5, 10);
    zuk::idea_cfb_sync(&pd->ctx);
}

// Closes a peer run's files and cipher and removes its output.
void close_peer(FILE* in, FILE* out, zuk::idea_cfb_context* ctx, const std::string& out_name) {
    zuk::idea_cfb_destroy(ctx);
    fclose(in);
    fclose(out);
    remove(out_name.c_str());
}

// In-process peer of the encryption: deflate level 5, 8 KB window, then
// IDEA-CFB with the same key derivation, file to file in 64 KB pieces, on
// one thread.
void peer_encrypt(const std::string& in_name, const std::string& out_name) {
    std::vector<uint8_t> inbuf(PIPE_CHUNK), outbuf(PIPE_CHUNK);
    uint8_t key[16];
    peer_key(key);
    FILE* in = fopen(in_name.c_str(), "rb");
    FILE* out = fopen(out_name.c_str(), "wb");
    zuk::idea_cfb_context ctx;
    zuk::idea_cfb_init(&ctx, key);
    z_stream zs{};
    deflateInit2(&zs, 5, Z_DEFLATED, -13, 8, Z_DEFAULT_STRATEGY);
    int flush;
    do {
        size_t got = fread(inbuf.data(), 1, inbuf.size(), in);
        flush = feof(in) ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = inbuf.data();
        zs.avail_in = uInt(got);
        do {
            zs.next_out = outbuf.data();
            zs.avail_out = uInt(outbuf.size());
            deflate(&zs, flush);
            size_t have = outbuf.size() - zs.avail_out;
            zuk::idea_cfb_encrypt(&ctx, outbuf.data(), outbuf.data(), have);
            fwrite(outbuf.data(), 1, have, out);
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&zs);
    close_peer(in, out, &ctx, out_name);
}

void BM_Pipeline_InProcessEncrypt(benchmark::State& state) {
    const PipelineFiles& pf = pipeline_files();
    const std::string& in_name = pick(pf, int(state.range(0)));
    for (auto _ : state) peer_encrypt(in_name, pf.dir + "/peer.out");
    set_bytes_processed(state);
}

// In-process peer of the decryption: IDEA-CFB over the CKE packet zuk
// wrote, then inflate, file to file. False when the inflation failed.
bool peer_decrypt(benchmark::State& state, const std::string& in_name, const std::string& out_name) {
    std::vector<uint8_t> inbuf(PIPE_CHUNK), outbuf(PIPE_CHUNK);
    uint8_t key[16];
    peer_key(key);
    PeerDecrypt pd;
    open_peer_decrypt(state, &pd, in_name, out_name, key);
    z_stream zs{};
    inflateInit2(&zs, -13);
    bool skipped_header = false;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        size_t got = fread(inbuf.data(), 1, inbuf.size(), pd.in);
        if (got == 0) break;
        zuk::idea_cfb_decrypt(&pd.ctx, inbuf.data(), inbuf.data(), got);
        zs.next_in = inbuf.data();
        zs.avail_in = uInt(got);
        if (!skipped_header) {  // the compressed packet's 0xA3 0x01
            zs.next_in += 2;
            zs.avail_in -= 2;
            skipped_header = true;
        }
        do {
            zs.next_out = outbuf.data();
            zs.avail_out = uInt(outbuf.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            fwrite(outbuf.data(), 1, outbuf.size() - zs.avail_out, pd.out);
        } while (zs.avail_out == 0 && rc == Z_OK);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
    }
    inflateEnd(&zs);
    close_peer(pd.in, pd.out, &pd.ctx, out_name);
    return rc == Z_STREAM_END;
}

void BM_Pipeline_InProcessDecrypt(benchmark::State& state) {
    const PipelineFiles& pf = pipeline_files();
    std::string in_name = pick(pf, int(state.range(0))) + ".zuk";
    for (auto _ : state)
        if (!peer_decrypt(state, in_name, pf.dir + "/peer.out")) state.SkipWithError("peer inflate failed");
    set_bytes_processed(state);
}

// The same decryption with the inflater zuk must use: inflateBack through an
// exact 8 KB window, so that a back-reference beyond the window is an error
// (inflate() into a 64 KB buffer lets one into that buffer pass). Shows what
// the window rule itself costs.
struct ExactWindowIo {
    FILE* in;
    FILE* out;
    zuk::idea_cfb_context* ctx;
    std::vector<uint8_t>* inbuf;
    bool skipped_header = false;
};

unsigned exact_window_in(void* p, unsigned char** buf) {
    ExactWindowIo* io = static_cast<ExactWindowIo*>(p);
    size_t got = fread(io->inbuf->data(), 1, io->inbuf->size(), io->in);
    zuk::idea_cfb_decrypt(io->ctx, io->inbuf->data(), io->inbuf->data(), got);
    *buf = io->inbuf->data();
    if (!io->skipped_header && got >= 2) {  // the compressed packet's 0xA3 0x01
        io->skipped_header = true;
        *buf += 2;
        got -= 2;
    }
    return unsigned(got);
}

int exact_window_out(void* p, unsigned char* buf, unsigned len) {
    return fwrite(buf, 1, len, static_cast<ExactWindowIo*>(p)->out) == len ? 0 : 1;
}

bool peer_decrypt_exact_window(benchmark::State& state, const std::string& in_name, const std::string& out_name) {
    std::vector<uint8_t> inbuf(PIPE_CHUNK), window(8192);
    uint8_t key[16];
    peer_key(key);
    PeerDecrypt pd;
    open_peer_decrypt(state, &pd, in_name, out_name, key);
    z_stream zs{};
    inflateBackInit(&zs, 13, window.data());
    ExactWindowIo io{pd.in, pd.out, &pd.ctx, &inbuf};
    bool ok = inflateBack(&zs, exact_window_in, &io, exact_window_out, &io) == Z_STREAM_END;
    inflateBackEnd(&zs);
    close_peer(pd.in, pd.out, &pd.ctx, out_name);
    return ok;
}

void BM_Pipeline_InProcessDecryptExactWindow(benchmark::State& state) {
    const PipelineFiles& pf = pipeline_files();
    std::string in_name = pick(pf, int(state.range(0))) + ".zuk";
    for (auto _ : state)
        if (!peer_decrypt_exact_window(state, in_name, pf.dir + "/peer.out"))
            state.SkipWithError("peer inflate failed");
    set_bytes_processed(state);
}

// A 512 MB text file, made on first use (it takes a while).
const std::string& big_text() {
    static std::string name = [] {
        std::string n = pipeline_files().dir + "/text512.txt";
        write_generated(n, 512u << 20, true);
        return n;
    }();
    return name;
}

// "zuk -c" of the 512 MB text file held to one CPU and to state.range(0)
// CPUs, and the in-process single-thread limit, one after the other in
// each iteration so that the machine's load falls on all three alike; with
// ZUK_BEFORE_BINARY, that build on state.range(0) CPUs as well.
void BM_Parallel_ZukEncrypt512(benchmark::State& state) {
    const PipelineFiles& pf = pipeline_files();
    const std::string& in = big_text();
    std::string out = pf.dir + "/big.out";
    int cpus = int(state.range(0));
    std::vector<double> one, many, before, limit;
    auto time_run = [&](const std::string& program, int n) {
        double t = wall_seconds([&] {
            if (run_zuk(pf, encrypt_args(pf, in, out), {.cpus = n}, program).status != 0)
                state.SkipWithError("zuk -c failed");
        });
        remove(out.c_str());
        return t;
    };
    bool before_first = false;  // the two builds take turns at going first
    for (auto _ : state) {
        one.push_back(time_run(ZUK_BINARY_PATH, 1));
        if (before_binary() && before_first) before.push_back(time_run(before_binary(), cpus));
        many.push_back(time_run(ZUK_BINARY_PATH, cpus));
        if (before_binary() && !before_first) before.push_back(time_run(before_binary(), cpus));
        before_first = !before_first;
        limit.push_back(wall_seconds([&] { peer_encrypt(in, pf.dir + "/peer.out"); }));
    }
    double t1 = report_ms(state, "zuk_1cpu", one);
    double tn = report_ms(state, "zuk_ncpu", many);
    double tl = report_ms(state, "inprocess_1thread", limit);
    state.counters["speedup"] = t1 / tn;
    state.counters["ncpu_to_limit"] = tn / tl;
    if (!before.empty()) state.counters["ncpu_to_before"] = tn / report_ms(state, "before_ncpu", before);
}

// A 1-byte "zuk -c" against a 1-byte "openssl enc" with a given key and IV
// (AES-128-CFB: OpenSSL 3 serves IDEA only through its legacy provider),
// alternating, each as a child process.
void BM_Startup_OneByte(benchmark::State& state) {
    const PipelineFiles& pf = pipeline_files();
    std::string in = pf.dir + "/one.txt", out = pf.dir + "/one.out";
    FILE* f = fopen(in.c_str(), "wb");
    fputc('x', f);
    fclose(f);
    std::vector<std::string> openssl = {"/usr/bin/openssl", "enc", "-aes-128-cfb", "-K",
                                        "00112233445566778899aabbccddeeff", "-iv",
                                        "0f0e0d0c0b0a09080706050403020100", "-in", in, "-out", out};
    std::vector<double> zuk_t, ossl_t;
    for (auto _ : state) {
        zuk_t.push_back(wall_seconds([&] {
            if (run_zuk(pf, encrypt_args(pf, in, out), {}).status != 0) state.SkipWithError("zuk -c failed");
        }));
        ossl_t.push_back(wall_seconds([&] {
            if (zukbench::run_child(openssl, {"PATH=/usr/bin:/bin"}).status != 0) state.SkipWithError("openssl failed");
        }));
    }
    remove(out.c_str());
    double z = report_ms(state, "zuk", zuk_t);
    double o = report_ms(state, "openssl", ossl_t);
    state.counters["ratio"] = z / o;
}

// The 64 MB inputs signed by the fixture key "alice" (the keyrings copied
// into the pipeline directory), made on first use.
const PipelineFiles& signed_files() {
    static const PipelineFiles& pf = [] () -> const PipelineFiles& {
        const PipelineFiles& p = pipeline_files();
        for (const char* ring : {"pubring.zuk", "secring.zuk"}) {
            std::string cmd = std::string("cp '" ZUK_BENCH_FIXTURES "/") + ring + "' '" + p.dir + "/'";
            if (std::system(cmd.c_str()) != 0) abort();
        }
        for (const std::string* in : {&p.text, &p.random})
            if (run_zuk(p, {"-s", *in, "-u", "alice", "-z", "alice pass", "-o", *in + ".sig", "+batchmode", "+force"})
                    .status != 0)
                abort();
        return p;
    }();
    return pf;
}

// The in-process limit of checking a signed file: inflate (when the file is
// a compressed packet) file to file in 64 KB pieces, with MD5 over all that
// the inflation gives (a little more than the signed data itself).
bool peer_verify(const std::string& in_name, const std::string& out_name) {
    std::vector<uint8_t> inbuf(PIPE_CHUNK), outbuf(PIPE_CHUNK);
    FILE* in = fopen(in_name.c_str(), "rb");
    FILE* out = fopen(out_name.c_str(), "wb");
    zuk::md5_context md5;
    zuk::md5_init(&md5);
    z_stream zs{};
    inflateInit2(&zs, -13);
    size_t got = fread(inbuf.data(), 1, inbuf.size(), in);
    bool compressed = got >= 2 && inbuf[0] == 0xA3;
    size_t skip = compressed ? 2 : 0;  // the compressed packet's 0xA3 0x01
    int rc = Z_OK;
    for (; got > 0; got = fread(inbuf.data(), 1, inbuf.size(), in), skip = 0) {
        if (!compressed) {
            zuk::md5_update(&md5, inbuf.data(), got);
            fwrite(inbuf.data(), 1, got, out);
            continue;
        }
        zs.next_in = inbuf.data() + skip;
        zs.avail_in = uInt(got - skip);
        do {
            zs.next_out = outbuf.data();
            zs.avail_out = uInt(outbuf.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            size_t have = outbuf.size() - zs.avail_out;
            zuk::md5_update(&md5, outbuf.data(), have);
            fwrite(outbuf.data(), 1, have, out);
        } while (zs.avail_out == 0 && rc == Z_OK);
        if (rc != Z_OK) break;
    }
    uint8_t digest[zuk::MD5_DIGEST_SIZE];
    zuk::md5_final(digest, &md5);
    inflateEnd(&zs);
    fclose(in);
    fclose(out);
    remove(out_name.c_str());
    return !compressed || rc == Z_STREAM_END;
}

// Checking the signature of a signed 64 MB file (text or random) and
// storing its data, against the in-process limit, one after the other in
// each iteration.
void BM_Pipeline_Verify(benchmark::State& state) {
    const PipelineFiles& pf = signed_files();
    std::string in = (state.range(0) == 0 ? pf.text : pf.random) + ".sig";
    std::string out = pf.dir + "/verified.out";
    std::vector<double> zuk_t, limit_t;
    long rss = 0;
    for (auto _ : state) {
        zuk_t.push_back(wall_seconds([&] {
            ChildResult r = run_zuk(pf, {in, "-o", out, "+batchmode", "+force"});
            if (r.status != 0) state.SkipWithError("zuk signature check failed");
            rss = std::max(rss, r.max_rss_kb);
        }));
        remove(out.c_str());
        limit_t.push_back(wall_seconds([&] {
            if (!peer_verify(in, pf.dir + "/peer.out")) state.SkipWithError("peer inflate failed");
        }));
    }
    double z = report_ms(state, "zuk", zuk_t);
    double l = report_ms(state, "inprocess", limit_t);
    state.counters["ratio"] = z / l;
    state.counters["peak_rss_MB"] = double(rss) / 1024.0;
}

// The 512 MB text and random files, each encrypted ("zuk -c", as the
// decryption reads it) and signed ("zuk -s"), made on first use.
struct LargeFiles {
    std::string text, random;
};

const LargeFiles& large_files() {
    static const LargeFiles lf = [] {
        const PipelineFiles& pf = signed_files();  // the signing keyrings
        LargeFiles l{big_text(), pf.dir + "/random512.bin"};
        write_generated(l.random, 512u << 20, false);
        for (const std::string* in : {&l.text, &l.random}) {
            if (run_zuk(pf, encrypt_args(pf, *in, *in + ".zuk")).status != 0) abort();
            if (run_zuk(pf, {"-s", *in, "-u", "alice", "-z", "alice pass", "-o", *in + ".sig", "+batchmode"})
                    .status != 0)
                abort();
        }
        return l;
    }();
    return lf;
}

// Decryption (range 0: 0 text, 1 random) or signature check (2 text, 3
// random) of a 512 MB file by zuk, then by the in-process limit (for
// decryption both inflaters, `inflate()` and the exact window), one after
// the other in each iteration.
void BM_Pipeline_Large512(benchmark::State& state) {
    const PipelineFiles& pf = pipeline_files();
    const LargeFiles& lf = large_files();
    const bool verify = state.range(0) >= 2;
    const std::string& plain = state.range(0) % 2 == 0 ? lf.text : lf.random;
    const std::string in = plain + (verify ? ".sig" : ".zuk");
    const std::string out = pf.dir + "/large.out", peer_out = pf.dir + "/peer.out";
    std::vector<double> zuk_t, limit_t, exact_t;
    long rss = 0;
    for (auto _ : state) {
        zuk_t.push_back(wall_seconds([&] {
            ChildResult r = verify ? run_zuk(pf, {in, "-o", out, "+batchmode", "+force"})
                                   : run_zuk(pf, decrypt_args(pf, in, out));
            if (r.status != 0 && !(r.status == 1 && !verify)) state.SkipWithError("zuk failed");
            rss = std::max(rss, r.max_rss_kb);
        }));
        remove(out.c_str());
        limit_t.push_back(wall_seconds([&] {
            bool ok = verify ? peer_verify(in, peer_out) : peer_decrypt(state, in, peer_out);
            if (!ok) state.SkipWithError("peer inflate failed");
        }));
        remove(peer_out.c_str());
        if (verify) continue;
        exact_t.push_back(wall_seconds([&] {
            if (!peer_decrypt_exact_window(state, in, peer_out)) state.SkipWithError("peer inflate failed");
        }));
    }
    double z = report_ms(state, "zuk", zuk_t);
    state.counters["ratio"] = z / report_ms(state, "inprocess", limit_t);
    if (!exact_t.empty()) state.counters["ratio_exact_window"] = z / report_ms(state, "exact_window", exact_t);
    state.counters["peak_rss_MB"] = double(rss) / 1024.0;
}

// The 16 MB text and random files signed with armor ("zuk -sa", one
// part), and the same files compressed by gzip and written in radix-64 by
// base64, made on first use.
const PipelineFiles& armored_files() {
    static const PipelineFiles& pf = [] () -> const PipelineFiles& {
        const PipelineFiles& p = signed_files();
        for (const std::string* in : {&p.text16, &p.random16}) {
            if (run_zuk(p, {"-sa", *in, "-u", "alice", "-z", "alice pass", "-o", *in + ".asc", "+batchmode",
                            "+armorlines=0"})
                    .status != 0)
                abort();
            std::string cmd = "gzip -c '" + *in + "' | base64 > '" + *in + ".gz.b64'";
            if (std::system(cmd.c_str()) != 0) abort();
        }
        return p;
    }();
    return pf;
}

// Reading an armored signed 16 MB file (range 0: 0 text, 1 random) end to
// end, "zuk FILE.asc", against "base64 -d | gzip -d" of the same data, one
// after the other in each iteration.
void BM_Pipeline_ReadArmor(benchmark::State& state) {
    const PipelineFiles& pf = armored_files();
    const std::string& plain = state.range(0) == 0 ? pf.text16 : pf.random16;
    const std::string out = pf.dir + "/armor.out", peer_out = pf.dir + "/peer.out";
    const std::vector<std::string> peer = {"/bin/sh", "-c",
                                           "base64 -d '" + plain + ".gz.b64' | gzip -d > '" + peer_out + "'"};
    std::vector<double> zuk_t, peer_t;
    long rss = 0;
    for (auto _ : state) {
        zuk_t.push_back(wall_seconds([&] {
            ChildResult r = run_zuk(pf, {plain + ".asc", "-o", out, "+batchmode", "+force"});
            if (r.status != 0) state.SkipWithError("zuk reading failed");
            rss = std::max(rss, r.max_rss_kb);
        }));
        remove(out.c_str());
        peer_t.push_back(wall_seconds([&] {
            if (zukbench::run_child(peer, {"PATH=/usr/bin:/bin"}).status != 0) state.SkipWithError("peer failed");
        }));
        remove(peer_out.c_str());
    }
    double z = report_ms(state, "zuk", zuk_t);
    state.counters["ratio"] = z / report_ms(state, "base64_gzip", peer_t);
    state.counters["peak_rss_MB"] = double(rss) / 1024.0;
}

// Arguments: input (0 text 64 MB, 1 random 64 MB, 2 text 16 MB, 3 random 16 MB), size in MB.
void pipeline_args(benchmark::internal::Benchmark* b) {
    b->Args({0, 64})->Args({1, 64})->Args({2, 16})->Args({3, 16});
    b->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
}
void peer_args(benchmark::internal::Benchmark* b) {
    b->Args({0, 64})->Args({1, 64});
    b->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Pipeline_ZukEncrypt)->Apply(pipeline_args);
BENCHMARK(BM_Pipeline_ZukEncryptBefore)->Apply(peer_args);
BENCHMARK(BM_Pipeline_InProcessEncrypt)->Apply(peer_args);
BENCHMARK(BM_Pipeline_ZukDecrypt)->Apply(pipeline_args);
BENCHMARK(BM_Pipeline_InProcessDecrypt)->Apply(peer_args);
BENCHMARK(BM_Pipeline_InProcessDecryptExactWindow)->Apply(peer_args);
BENCHMARK(BM_Pipeline_Verify)->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Large512)->DenseRange(0, 3)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_ReadArmor)->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parallel_ZukEncrypt512)->Arg(4)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Startup_OneByte)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
