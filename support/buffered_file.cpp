// A stdio stream (fopencookie) over a descriptor read in windows with
// pread: the position lives here, so ftell and fseek are arithmetic.
#include "support/buffered_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace zuk {

namespace {

// stdio's own buffer in front of the window: small, because stdio drops
// and refills it on every fseek (which then costs a copy of this size).
constexpr size_t STDIO_BUFFER = 256;

struct BufferedFile {
    int fd = -1;
    off64_t pos = 0;           // where the next read or write happens
    off64_t window_start = 0;  // file offset of window[0]
    size_t window_len = 0;     // bytes of the window that hold the file
    off64_t end = -1;          // where a short read found the file's end; -1: not yet
    std::unique_ptr<char[]> window{new char[BUFFERED_FILE_WINDOW]};
    char stdio_buffer[STDIO_BUFFER];
};

bool in_window(const BufferedFile& b, off64_t at) {
    return at >= b.window_start && at < b.window_start + off64_t(b.window_len);
}

// Reads the window that starts at pos -> false on a read error. At the
// end of the file the window stays as it is, and the end is noted so that
// reading there again asks the kernel no more.
bool fill_window(BufferedFile& b) {
    if (b.end >= 0 && b.pos >= b.end) return true;
    ssize_t got;
    do {
        got = pread(b.fd, b.window.get(), BUFFERED_FILE_WINDOW, b.pos);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    if (size_t(got) < BUFFERED_FILE_WINDOW) b.end = b.pos + got;
    if (got == 0) return true;
    b.window_start = b.pos;
    b.window_len = size_t(got);
    return true;
}

ssize_t read_buffered(void* cookie, char* buf, size_t size) {
    BufferedFile& b = *static_cast<BufferedFile*>(cookie);
    size_t done = 0;
    while (done < size) {
        if (!in_window(b, b.pos)) {
            if (!fill_window(b)) return done > 0 ? ssize_t(done) : -1;
            if (!in_window(b, b.pos)) break;  // end of file
        }
        size_t offset = size_t(b.pos - b.window_start);
        size_t n = std::min(size - done, b.window_len - offset);
        memcpy(buf + done, b.window.get() + offset, n);
        done += n;
        b.pos += off64_t(n);
    }
    return ssize_t(done);
}

// Writes at pos and keeps the window's copy of those bytes current.
ssize_t write_buffered(void* cookie, const char* buf, size_t size) {
    BufferedFile& b = *static_cast<BufferedFile*>(cookie);
    size_t done = 0;
    while (done < size) {
        ssize_t put = pwrite(b.fd, buf + done, size - done, b.pos + off64_t(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return 0;  // stdio takes 0 as the error
        done += size_t(put);
    }
    off64_t from = std::max(b.pos, b.window_start);
    off64_t to = std::min(b.pos + off64_t(size), b.window_start + off64_t(b.window_len));
    if (from < to) memcpy(b.window.get() + (from - b.window_start), buf + (from - b.pos), size_t(to - from));
    b.pos += off64_t(size);
    if (b.end >= 0 && b.pos > b.end) b.end = b.pos;
    return ssize_t(size);
}

int seek_buffered(void* cookie, off64_t* offset, int whence) {
    BufferedFile& b = *static_cast<BufferedFile*>(cookie);
    off64_t base = 0;
    if (whence == SEEK_CUR) {
        base = b.pos;
    } else if (whence == SEEK_END) {
        struct stat st {};
        if (fstat(b.fd, &st) != 0) return -1;
        base = st.st_size;
    }
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    b.pos = base + *offset;
    *offset = b.pos;
    return 0;
}

int close_buffered(void* cookie) {
    BufferedFile* b = static_cast<BufferedFile*>(cookie);
    int status = close(b->fd);
    delete b;
    return status;
}

}  // namespace

FileHandle open_buffered_file(const std::string& name, const char* mode) {
    bool update = std::strcmp(mode, "r+b") == 0;
    int fd = open(name.c_str(), (update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return FileHandle();
    auto* b = new BufferedFile;
    b->fd = fd;
    cookie_io_functions_t io{read_buffered, update ? write_buffered : nullptr, seek_buffered, close_buffered};
    FILE* f = fopencookie(b, update ? "r+" : "r", io);
    if (!f) {
        close_buffered(b);
        return FileHandle();
    }
    setvbuf(f, b->stdio_buffer, _IOFBF, STDIO_BUFFER);
    return FileHandle(f);
}

}  // namespace zuk
