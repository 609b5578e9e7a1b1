// Wiping: one pass of a lagged-Fibonacci sequence, seeded from the file's
// length, over the whole file. Works on descriptors with a static block so
// that the interrupt path (cleanup_tempfiles) can use it.
#include "support/wipe.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zuk {

namespace {

constexpr int WIPE_WORDS = 2048;
constexpr size_t WIPE_BLOCK = WIPE_WORDS * 4;

// The generator state and the byte block written to the disk. Neither holds
// secrets (the words depend only on the file's length); the block is still
// cleared after each wipe.
uint32_t words[WIPE_WORDS];
// Several blocks go out in one write, to keep the system calls few on
// large files; the bytes are those of the blocks one after the other.
constexpr size_t BLOCKS_PER_WRITE = 8;
uint8_t batch[WIPE_BLOCK * BLOCKS_PER_WRITE];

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

// The next 2048 words, least significant byte first, into block. Each word
// is the sum of the words 24 and 55 places above it (mod 2048), newest
// values first; the loop is split where those indexes wrap.
void next_block(uint8_t* block) {
    constexpr int N = WIPE_WORDS;
    int k = N - 1;
    for (; k >= N - 24; k--) words[k] = words[k + 24 - N] + words[k + 55 - N];
    for (; k >= N - 55; k--) words[k] = words[k + 24] + words[k + 55 - N];
    for (; k >= 0; k--) words[k] = words[k + 24] + words[k + 55];
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(block, words, WIPE_BLOCK);
#else
    for (int i = 0; i < N; i++) {
        uint32_t w = words[i];
        block[4 * i] = static_cast<uint8_t>(w);
        block[4 * i + 1] = static_cast<uint8_t>(w >> 8);
        block[4 * i + 2] = static_cast<uint8_t>(w >> 16);
        block[4 * i + 3] = static_cast<uint8_t>(w >> 24);
    }
#endif
}

// True when the file system reports every byte of the file as delayed
// allocation: no disk block has ever been given to the file, so neither its
// old bytes nor the new ones have been written out. Asked after the
// overwrite, this has no race with the write-back: a block written out
// before or during the overwrite is an allocated extent from then on.
// Unknown (the query is not supported, or there are more extents than
// asked for) counts as false.
bool never_written_out(int fd) {
    constexpr unsigned ASKED = 16;
    alignas(struct fiemap) uint8_t space[sizeof(struct fiemap) + ASKED * sizeof(struct fiemap_extent)];
    std::memset(space, 0, sizeof space);
    struct fiemap* map = reinterpret_cast<struct fiemap*>(space);
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = 0;  // not FIEMAP_FLAG_SYNC: that would write the file out
    map->fm_extent_count = ASKED;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) return false;
    for (unsigned i = 0; i < map->fm_mapped_extents; i++)
        if (!(map->fm_extents[i].fe_flags & FIEMAP_EXTENT_DELALLOC)) return false;
    return (map->fm_extents[map->fm_mapped_extents - 1].fe_flags & FIEMAP_EXTENT_LAST) != 0;
}

}  // namespace

int overwrite_fd(int fd) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || ::lseek(fd, 0, SEEK_SET) < 0) return -1;
    uint64_t left = static_cast<uint64_t>(end);
    seed_words(static_cast<uint32_t>(left));
    int status = 0;
    while (left > 0 && status == 0) {
        size_t n = 0;
        for (size_t b = 0; b < BLOCKS_PER_WRITE && n < left; b++) {
            next_block(batch + n);
            n += WIPE_BLOCK;
        }
        if (n > left) n = static_cast<size_t>(left);
        size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(fd, batch + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                status = -1;
                break;
            }
            done += static_cast<size_t>(w);
        }
        left -= n;
    }
    for (size_t i = 0; i < sizeof batch; i++) batch[i] = 0;
    // The new bytes must reach the disk before the file is removed, or the
    // old blocks would stay there unchanged. A file that has never been
    // written out holds nothing on the disk to wipe, and the removal drops
    // its pages unwritten, so it needs no sync (a small working file,
    // removed within the write-back delay, usually is one).
    if (status == 0 && end > 0 && !never_written_out(fd)) ::fdatasync(fd);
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
