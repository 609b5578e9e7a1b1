// Transport armor on 16 MB of random bytes: writing (armor_file) and reading
// (de_armor_file), file to file, against limits measured in the same run:
// the in-memory limit (radix-64 with a plain table and CRC-24 over the same
// bytes in memory, no files), the same work file to file with plain read and
// write calls of 64 KB, and "base64 -d" on the same radix-64 text. The
// pieces alone (radix-64 decoding of lines, CRC-24) are reported as well.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "armor/armor.h"
#include "armor/crc24.h"
#include "scratch_dir.h"
#include "support/settings.h"

namespace {

constexpr size_t ARMOR_BYTES = 16 << 20;
constexpr size_t LINE_BYTES = 48;   // bytes a line of armor holds

struct ArmorFiles {
    std::string dir, plain, armored, b64;   // b64: the radix-64 lines alone
    std::vector<uint8_t> data;
    std::vector<std::string> lines;   // the data as armor lines, for the in-memory cases
};

const ArmorFiles& armor_files() {
    static ArmorFiles af = [] {
        ArmorFiles a;
        a.dir = zukbench::scratch_dir("zuk-bench-armor");
        a.plain = a.dir + "/random.bin";
        a.armored = a.dir + "/random.asc";
        std::mt19937_64 rng(14);
        a.data.resize(ARMOR_BYTES);
        for (auto& b : a.data) b = static_cast<uint8_t>(rng());
        FILE* f = fopen(a.plain.c_str(), "wb");
        fwrite(a.data.data(), 1, a.data.size(), f);
        fclose(f);
        char text[80];
        for (size_t i = 0; i < a.data.size(); i += LINE_BYTES) {
            zuk::encode_armor_line(a.data.data() + i, std::min(LINE_BYTES, a.data.size() - i), text);
            a.lines.emplace_back(text);
        }
        FILE* b = fopen((a.b64 = a.dir + "/random.b64").c_str(), "w");
        for (const std::string& line : a.lines) fprintf(b, "%s\n", line.c_str());
        fclose(b);
        zuk::settings().ARMORLINES = 0;   // one part
        std::string out = a.armored;
        if (zuk::armor_file(a.plain, out, "random.bin", "", nullptr) != 0) fprintf(stderr, "armor_file failed\n");
        a.armored = out;
        return a;
    }();
    return af;
}

// The plain-table radix-64 decoder of the limit: no checks beyond the table.
struct PlainTable {
    uint8_t v[256];
    PlainTable() {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 256; ++i) v[i] = 0;
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
    }
    size_t decode(const std::string& line, uint8_t* out) const {
        size_t o = 0;
        for (size_t i = 0; i + 4 <= line.size() && line[i + 3] != '='; i += 4) {
            uint32_t w = (uint32_t(v[uint8_t(line[i])]) << 18) | (uint32_t(v[uint8_t(line[i + 1])]) << 12) |
                         (uint32_t(v[uint8_t(line[i + 2])]) << 6) | v[uint8_t(line[i + 3])];
            out[o++] = uint8_t(w >> 16);
            out[o++] = uint8_t(w >> 8);
            out[o++] = uint8_t(w);
        }
        return o;
    }
};

void set_bytes(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * ARMOR_BYTES); }

void BM_ArmorRead_Zuk(benchmark::State& state) {
    const ArmorFiles& af = armor_files();
    const std::string out = af.dir + "/decoded.bin";
    for (auto _ : state) {
        long curline = 0;
        if (zuk::de_armor_file(af.armored, out, curline) != 0) state.SkipWithError("de_armor_file");
        std::remove(out.c_str());
    }
    set_bytes(state);
}

void BM_ArmorRead_InMemoryLimit(benchmark::State& state) {
    const ArmorFiles& af = armor_files();
    static const PlainTable table;
    std::vector<uint8_t> out(ARMOR_BYTES + 64);
    for (auto _ : state) {
        size_t o = 0;
        for (const std::string& line : af.lines) o += table.decode(line, out.data() + o);
        benchmark::DoNotOptimize(zuk::crc24_bytes(out.data(), o, zuk::CRC24_INIT));
    }
    set_bytes(state);
}

void BM_ArmorRead_DecodeLines(benchmark::State& state) {
    const ArmorFiles& af = armor_files();
    std::vector<uint8_t> out(ARMOR_BYTES + 64);
    for (auto _ : state) {
        size_t o = 0, count = 0;
        for (const std::string& line : af.lines) {
            if (zuk::decode_armor_line(line.c_str(), out.data() + o, count) != 0) state.SkipWithError("decode");
            o += count;
        }
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state);
}

void BM_ArmorWrite_Zuk(benchmark::State& state) {
    const ArmorFiles& af = armor_files();
    for (auto _ : state) {
        std::string out = af.dir + "/written.asc";
        if (zuk::armor_file(af.plain, out, "random.bin", "", nullptr) != 0) state.SkipWithError("armor_file");
        std::remove(out.c_str());
    }
    set_bytes(state);
}

void BM_ArmorWrite_InMemoryLimit(benchmark::State& state) {
    const ArmorFiles& af = armor_files();
    std::vector<char> text((ARMOR_BYTES / LINE_BYTES + 1) * 66);
    for (auto _ : state) {
        size_t o = 0;
        for (size_t i = 0; i < af.data.size(); i += LINE_BYTES) {
            o += zuk::encode_armor_line(af.data.data() + i, std::min(LINE_BYTES, af.data.size() - i), &text[o]);
            text[o++] = '\n';
        }
        benchmark::DoNotOptimize(zuk::crc24_bytes(af.data.data(), af.data.size(), zuk::CRC24_INIT));
    }
    set_bytes(state);
}

// Reads a whole file in 64 KB pieces, handing each piece to use.
template <class Use>
bool read_in_pieces(const std::string& name, Use use) {
    int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::vector<char> buf(1 << 16);
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) use(buf.data(), size_t(n));
    close(fd);
    return n == 0;
}

// Collects output and writes it in 64 KB pieces.
struct PieceWriter {
    int fd;
    std::vector<uint8_t> buf;
    size_t used = 0;
    explicit PieceWriter(const std::string& name)
        : fd(open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)), buf(1 << 16) {}
    void put(const void* p, size_t n) {
        if (used + n > buf.size()) flush();
        std::memcpy(buf.data() + used, p, n);
        used += n;
    }
    void flush() {
        if (used && write(fd, buf.data(), used) != ssize_t(used)) fprintf(stderr, "write failed\n");
        used = 0;
    }
    ~PieceWriter() {
        flush();
        close(fd);
    }
};

// The armored file's radix-64 lines (between the blank line after the
// headers and the checksum line) decoded with the plain table, CRC-24 over
// the bytes, written in 64 KB pieces.
void BM_ArmorRead_LimitWithFiles(benchmark::State& state) {
    const ArmorFiles& af = armor_files();
    static const PlainTable table;
    const std::string out = af.dir + "/limit.bin";
    for (auto _ : state) {
        PieceWriter w(out);
        std::string line;
        uint32_t crc = zuk::CRC24_INIT;
        bool body = false;
        uint8_t bytes[64];
        read_in_pieces(af.armored, [&](const char* p, size_t n) {
            while (n > 0) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', n));
                const size_t take = nl ? size_t(nl - p) : n;
                line.append(p, take);
                p += take + (nl != nullptr);
                n -= take + (nl != nullptr);
                if (!nl) return;
                if (!body) {
                    body = line.empty();
                } else if (!line.empty() && line[0] != '=' && line[0] != '-') {
                    const size_t count = table.decode(line, bytes);
                    crc = zuk::crc24_bytes(bytes, count, crc);
                    w.put(bytes, count);
                }
                line.clear();
            }
        });
        benchmark::DoNotOptimize(crc);
    }
    std::remove(out.c_str());
    set_bytes(state);
}

void BM_ArmorRead_Base64Tool(benchmark::State& state) {
    const ArmorFiles& af = armor_files();
    const std::string cmd = "base64 -d < " + af.b64 + " > " + af.dir + "/base64.out";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("base64 -d");
    std::remove((af.dir + "/base64.out").c_str());
    set_bytes(state);
}

// The plain file read in 64 KB pieces, encoded and CRC-24'd a line at a
// time, written in 64 KB pieces (headers and the checksum line left out).
void BM_ArmorWrite_LimitWithFiles(benchmark::State& state) {
    const ArmorFiles& af = armor_files();
    const std::string out = af.dir + "/limit.asc";
    for (auto _ : state) {
        PieceWriter w(out);
        uint32_t crc = zuk::CRC24_INIT;
        char text[80];
        read_in_pieces(af.plain, [&](const char* p, size_t n) {
            const uint8_t* u = reinterpret_cast<const uint8_t*>(p);
            crc = zuk::crc24_bytes(u, n, crc);
            for (size_t i = 0; i < n; i += LINE_BYTES) {   // 64 KB is no multiple of 48: fine for a limit
                size_t len = zuk::encode_armor_line(u + i, std::min(LINE_BYTES, n - i), text);
                text[len++] = '\n';
                w.put(text, len);
            }
        });
        benchmark::DoNotOptimize(crc);
    }
    std::remove(out.c_str());
    set_bytes(state);
}

void BM_Crc24(benchmark::State& state) {
    const ArmorFiles& af = armor_files();
    for (auto _ : state) benchmark::DoNotOptimize(zuk::crc24_bytes(af.data.data(), af.data.size(), zuk::CRC24_INIT));
    set_bytes(state);
}

// Interleaved, so that the machine's load falls on both alike.
BENCHMARK(BM_ArmorRead_Zuk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArmorRead_InMemoryLimit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArmorRead_LimitWithFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArmorRead_Base64Tool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArmorRead_DecodeLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArmorWrite_Zuk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArmorWrite_InMemoryLimit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArmorWrite_LimitWithFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Crc24)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
