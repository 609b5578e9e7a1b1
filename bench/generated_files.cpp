/*
 * Fills a buffer chunk by chunk from an xorshift generator, one vocabulary word or eight raw bytes
 * per step, and writes each chunk out. Generator state and column carry over between chunks, so
 * chunk boundaries leave no seam.
 */
#include "generated_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zukbench {

namespace {

constexpr size_t GENERATED_CHUNK = 64 * 1024;

}  // namespace

void write_generated(const std::string& name, size_t size, bool text) {
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) abort();
    static const char* words[] = {"the", "message", "key", "ring", "signature", "armor", "file", "packet",
                                  "trust", "random", "session", "public", "secret", "of", "and", "to",
                                  "with", "pass", "phrase", "compression", "window", "stream", "data"};
    // The seed must not be zero, or the shifts and xors would yield zero forever.
    uint64_t x = text ? 0x9E3779B97F4A7C15ull : 0xD1B54A32D192ED03ull;
    std::vector<char> buf;
    // Text can overshoot the chunk by part of a word and its separator; the slack avoids a
    // reallocation.
    buf.reserve(GENERATED_CHUNK + 128);
    size_t written = 0, col = 0;
    while (written < size) {
        buf.clear();
        while (buf.size() < GENERATED_CHUNK) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            if (text) {
                const char* w = words[x % (sizeof words / sizeof *words)];
                size_t n = strlen(w);
                buf.insert(buf.end(), w, w + n);
                col += n + 1;
                if (col > 64) {
                    buf.push_back('\n');
                    col = 0;
                } else {
                    buf.push_back(' ');
                }
            } else {
                for (int i = 0; i < 8; i++) buf.push_back(char(x >> (8 * i)));
            }
        }
        // Cuts the last chunk: 100000 random bytes go out as 65536, then 34464.
        size_t n = std::min(buf.size(), size - written);
        fwrite(buf.data(), 1, n, f);
        written += n;
    }
    fclose(f);
}

}  // namespace zukbench
