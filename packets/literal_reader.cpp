// The user's file read as its binary literal packet through a stdio stream
// of its own (fopencookie), so that the encryption stages take it as they
// take a packet file while no plaintext copy is written anywhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "packets/literal.h"
#include "support/stream_buffer.h"
#include "support/files.h"
#include "support/messages.h"

namespace zuk {

namespace {

ssize_t read_retrying(int fd, char* p, size_t n) {
    ssize_t got;
    do {
        got = ::read(fd, p, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Marks the reader failed (for good) and fails the read.
ssize_t fail_read(literal_reader* r, int err) {
    r->failed = true;
    r->read_errno = err;
    errno = err ? err : EIO;
    return -1;
}

// Past the data: the file must end there too, or it grew while being read.
ssize_t check_end(literal_reader* r) {
    if (r->ended) return 0;
    char extra;
    ssize_t got = read_retrying(r->fd, &extra, 1);
    explicit_bzero(&extra, 1);
    if (got < 0) return fail_read(r, errno);
    if (got > 0) return fail_read(r, 0);
    r->ended = true;
    return 0;
}

ssize_t reader_read(void* cookie, char* buf, size_t n) {
    literal_reader* r = static_cast<literal_reader*>(cookie);
    if (r->failed) return fail_read(r, r->read_errno);
    size_t done = std::min(n, r->head_len - r->head_pos);
    memcpy(buf, r->head + r->head_pos, done);
    r->head_pos += done;
    while (done < n && r->data_left > 0) {
        size_t want = std::min(n - done, size_t(r->data_left));
        ssize_t got = read_retrying(r->fd, buf + done, want);
        if (got < 0) return fail_read(r, errno);
        if (got == 0) return fail_read(r, 0);  // the file ended early: it shrank
        done += size_t(got);
        r->data_left -= long(got);
    }
    if (done == 0 && n > 0) return check_end(r);
    return ssize_t(done);
}

// Only rewinding (and asking where the stream is) is needed.
int reader_seek(void* cookie, off64_t* pos, int whence) {
    literal_reader* r = static_cast<literal_reader*>(cookie);
    if (whence == SEEK_CUR && *pos == 0) {
        *pos = off64_t(r->head_pos) + (r->data_len - r->data_left);
        return 0;
    }
    if (whence != SEEK_SET || *pos != 0 || r->failed || ::lseek(r->fd, 0, SEEK_SET) != 0) {
        errno = EINVAL;
        return -1;
    }
    r->head_pos = 0;
    r->data_left = r->data_len;
    r->ended = false;
    return 0;
}

int reader_close(void* cookie) {
    literal_reader* r = static_cast<literal_reader*>(cookie);
    int rc = ::close(r->fd);
    r->fd = -1;
    return rc;
}

// The CTB, length field and fields of the packet, written where make_literal
// would write them: false when they cannot be formed.
bool form_head(literal_reader* r, const std::string& literal_name) {
    FILE* mem = fmemopen(r->head, sizeof r->head, "w");
    if (!mem) return false;
    bool ok = write_literal_header(mem, 'b', literal_name, r->data_len, false) >= 0 && fflush(mem) == 0;
    long len = ftell(mem);
    fclose(mem);
    if (!ok || len <= 0) return false;
    r->head_len = size_t(len);
    return true;
}

}  // namespace

literal_reader::~literal_reader() {
    if (stream) stage_close(stream);
}

int open_literal_reader(literal_reader* r, const std::string& infile, const std::string& literal_name) {
    // Not blocking: a FIFO put in the file's place would otherwise wait for
    // a writer before it is found to be unfit.
    r->fd = ::open(infile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (r->fd < 0) {
        msg("\n\aCan't open input plaintext file '%s'\n", infile.c_str());
        return -1;
    }
    // An empty file, and a kernel file whose size says nothing of what it
    // holds, are left to the literal stage.
    struct stat st;
    if (fstat(r->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 || on_kernel_file_system(r->fd)) {
        ::close(r->fd);
        r->fd = -1;
        return LITERAL_READER_UNFIT;
    }
    r->data_len = r->data_left = long(st.st_size);
    r->head_pos = 0;
    r->ended = r->failed = false;
    r->read_errno = 0;
    cookie_io_functions_t io{};
    io.read = reader_read;
    io.seek = reader_seek;
    io.close = reader_close;
    bool fits = literal_fits(r->data_len, infile);
    if (fits && form_head(r, literal_name)) r->stream = stage_stream(fopencookie(r, "r", io));
    if (!r->stream) {
        if (fits) msg("\n\aCan't open input plaintext file '%s'\n", infile.c_str());
        ::close(r->fd);
        r->fd = -1;
        return -1;
    }
    return 0;
}

int close_literal_reader(literal_reader* r, const std::string& infile) {
    if (r->stream) stage_close(r->stream);
    r->stream = nullptr;
    if (!r->failed) return 0;
    input_read_failed_msg(infile, r->read_errno);
    return -1;
}

}  // namespace zuk
