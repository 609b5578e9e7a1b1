// A file read in windows with pread, the position kept here.
#include "support/buffered_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zuk {

// The window may hold a secret key that is stored unprotected.
BufferedFile::~BufferedFile() {
    explicit_bzero(window.get(), window_len);
    if (fd >= 0) close(fd);
}

namespace {

// Reads the window that starts at `at` -> false on a read error. At the end
// of the file the window stays as it is, and the end is noted so that
// reading there again asks the kernel no more.
bool fill_window(BufferedFile& f, off64_t at) {
    if (f.end >= 0 && at >= f.end) return true;
    ssize_t got;
    do {
        got = pread(f.fd, f.window.get(), BUFFERED_FILE_WINDOW, at);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        f.failed = true;
        return false;
    }
    if (size_t(got) < BUFFERED_FILE_WINDOW) f.end = at + got;
    if (got == 0) return true;
    f.window_start = at;
    f.window_len = size_t(got);
    return true;
}

// Where the bytes wanted from the position end, cut at the end of the file
// when that is known.
off64_t wanted_end(const BufferedFile& f, size_t n) {
    off64_t to = f.pos + off64_t(n);
    if (f.end >= 0 && to > f.end) to = std::max(f.end, f.pos);
    return to;
}

bool window_holds(const BufferedFile& f, off64_t from, off64_t to) {
    return from >= f.window_start && to <= f.window_start + off64_t(f.window_len);
}

}  // namespace

BufferedFileHandle open_buffered_reader(const std::string& name, bool update) {
    int fd = open(name.c_str(), (update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return nullptr;
    BufferedFileHandle f(new BufferedFile);
    f->fd = fd;
    return f;
}

const uint8_t* buffered_view_slow(BufferedFile& f, size_t n, size_t* avail) {
    n = std::min(n, BUFFERED_FILE_WINDOW);
    if (!window_holds(f, f.pos, wanted_end(f, n)) && !fill_window(f, f.pos)) {
        *avail = 0;
        return f.window.get();
    }
    off64_t to = wanted_end(f, n);
    if (!window_holds(f, f.pos, f.pos)) {
        *avail = 0;  // at or past the end, beyond the window
        return f.window.get();
    }
    off64_t window_end = f.window_start + off64_t(f.window_len);
    *avail = size_t(std::min(to, window_end) - f.pos);
    return f.window.get() + (f.pos - f.window_start);
}

int buffered_getc_slow(BufferedFile& f) {
    size_t avail = 0;
    const uint8_t* p = buffered_view(f, 1, &avail);
    if (avail == 0) return EOF;
    f.pos++;
    return *p;
}

size_t buffered_read(BufferedFile& f, void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t want = std::min(n - done, BUFFERED_FILE_WINDOW);
        size_t avail = 0;
        const uint8_t* p = buffered_view(f, want, &avail);
        memcpy(static_cast<uint8_t*>(buf) + done, p, avail);
        done += avail;
        f.pos += off64_t(avail);
        if (avail < want) break;
    }
    return done;
}

// Writes at the position and keeps the window's copy of those bytes current.
bool buffered_write(BufferedFile& f, const void* buf, size_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t put = pwrite(f.fd, bytes + done, n - done, f.pos + off64_t(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    off64_t from = std::max(f.pos, f.window_start);
    off64_t to = std::min(f.pos + off64_t(n), f.window_start + off64_t(f.window_len));
    if (from < to) memcpy(f.window.get() + (from - f.window_start), bytes + (from - f.pos), size_t(to - from));
    f.pos += off64_t(n);
    if (f.end >= 0 && f.pos > f.end) f.end = f.pos;
    return true;
}

int buffered_copy(BufferedFile& f, FILE* out, long n) {
    while (n != 0) {
        size_t want = n < 0 ? BUFFERED_FILE_WINDOW : std::min(size_t(n), BUFFERED_FILE_WINDOW);
        size_t avail = 0;
        const uint8_t* p = buffered_view(f, want, &avail);
        if (avail > 0 && fwrite(p, 1, avail, out) != avail) return -1;
        f.pos += off64_t(avail);
        if (n > 0) n -= long(avail);
        if (avail < want) break;
    }
    return 0;
}

long buffered_size(const BufferedFile& f) {
    struct stat st {};
    if (fstat(f.fd, &st) != 0) return -1;
    return long(st.st_size);
}

}  // namespace zuk
