// Wiping: one pass of a lagged-Fibonacci sequence, seeded from the file's
// length, over the whole file. Works on descriptors with a static block so
// that the interrupt path (cleanup_tempfiles) can use it.
#include "support/wipe.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace zuk {

namespace {

constexpr int WIPE_WORDS = 2048;
constexpr size_t WIPE_BLOCK = WIPE_WORDS * 4;

// The generator state and the byte block written to the disk. Neither holds
// secrets (the words depend only on the file's length); the block is still
// cleared after each wipe.
uint32_t words[WIPE_WORDS];
uint8_t block[WIPE_BLOCK];

void seed_words(uint32_t length) {
    uint32_t s = ~length;
    for (int i = 54; i >= 0; i--) {
        for (int b = 0; b < 32; b++) {
            bool out = (s & 0x80000000u) != 0;
            s <<= 1;
            if (out) s ^= 0x04C11DB7u;
        }
        words[i] = s;
    }
}

void next_block() {
    for (int k = WIPE_WORDS - 1; k >= 0; k--)
        words[k] = words[(k + 24) % WIPE_WORDS] + words[(k + 55) % WIPE_WORDS];
    for (int k = 0; k < WIPE_WORDS; k++) {
        uint32_t w = words[k];
        block[4 * k] = static_cast<uint8_t>(w);
        block[4 * k + 1] = static_cast<uint8_t>(w >> 8);
        block[4 * k + 2] = static_cast<uint8_t>(w >> 16);
        block[4 * k + 3] = static_cast<uint8_t>(w >> 24);
    }
}

}  // namespace

int overwrite_fd(int fd) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || ::lseek(fd, 0, SEEK_SET) < 0) return -1;
    uint64_t left = static_cast<uint64_t>(end);
    seed_words(static_cast<uint32_t>(left));
    int status = 0;
    while (left > 0) {
        next_block();
        size_t n = left < WIPE_BLOCK ? static_cast<size_t>(left) : WIPE_BLOCK;
        size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(fd, block + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                status = -1;
                break;
            }
            done += static_cast<size_t>(w);
        }
        if (status < 0) break;
        left -= n;
    }
    for (size_t i = 0; i < WIPE_BLOCK; i++) block[i] = 0;
    // The new bytes must reach the disk before the file is removed, or the
    // old blocks would stay there unchanged.
    if (status == 0 && end > 0) ::fdatasync(fd);
    return status;
}

int overwrite_stream(FILE* f) {
    std::fflush(f);
    int status = overwrite_fd(fileno(f));
    std::fseek(f, 0, SEEK_END);
    return status;
}

int overwrite_file_c(const char* name) {
    int fd = ::open(name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    int status = overwrite_fd(fd);
    if (::close(fd) != 0) status = -1;
    return status;
}

int overwrite_file(const std::string& name) { return overwrite_file_c(name.c_str()); }

}  // namespace zuk
