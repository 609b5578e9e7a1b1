// Copies between files. The shared blocks hold plaintext while a copy runs
// and are cleared at the end of every copy.
#include "support/copies.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "support/charset.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/wipe.h"

namespace zuk {

namespace {

constexpr size_t IN_BLOCK = COPY_BLOCK;
constexpr size_t OUT_BLOCK = 2 * COPY_BLOCK;
constexpr size_t STDIO_BLOCK = 512;

uint8_t in_block[IN_BLOCK];
uint8_t out_block[OUT_BLOCK];
bool clearsig = false;

void clear_blocks() {
    explicit_bzero(in_block, sizeof in_block);
    explicit_bzero(out_block, sizeof out_block);
}

void convert(uint8_t* p, size_t n, copy_conversion conversion) {
    if (conversion == COPY_TO_EXTERNAL)
        for (size_t i = 0; i < n; i++) p[i] = to_external(p[i]);
    else if (conversion == COPY_TO_LOCAL)
        for (size_t i = 0; i < n; i++) p[i] = to_local(p[i]);
}

// Reads the next block of at most IN_BLOCK bytes (at most n), converted.
size_t read_block(FILE* src, long n, copy_conversion conversion) {
    size_t want = n < static_cast<long>(IN_BLOCK) ? static_cast<size_t>(n) : IN_BLOCK;
    size_t got = want ? std::fread(in_block, 1, want, src) : 0;
    convert(in_block, got, conversion);
    return got;
}

// Output through out_block, written whenever it fills.
struct Emitter {
    FILE* dst;
    size_t used = 0;
    bool failed = false;
    void flush() {
        if (used && !failed && std::fwrite(out_block, 1, used, dst) != used) failed = true;
        used = 0;
    }
    void put(uint8_t c) {
        if (used == OUT_BLOCK) flush();
        out_block[used++] = c;
    }
};

// Reading a local text file: CR LF becomes LF, a lone CR stays. The read
// position is the raw position in the file.
struct TextCookie {
    int fd;
    bool pending_cr;
};

// A raw read of at most size - 1 bytes gives at most size bytes: only a CR
// held back from the read before can add one. stdio asks for a whole
// buffer at a time, never for a single byte.
constexpr size_t TEXT_RAW_BLOCK = 65536;

ssize_t text_read(void* cookie, char* buf, size_t size) {
    auto* t = static_cast<TextCookie*>(cookie);
    if (size < 2) {
        errno = EINVAL;
        return -1;
    }
    size_t cap = size - 1 < TEXT_RAW_BLOCK ? size - 1 : TEXT_RAW_BLOCK;
    uint8_t raw[TEXT_RAW_BLOCK];  // plaintext: wiped below
    size_t out = 0;
    while (out == 0) {
        ssize_t r = ::read(t->fd, raw, cap);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) {
            if (t->pending_cr) {
                buf[out++] = '\r';
                t->pending_cr = false;
            }
            break;
        }
        size_t n = size_t(r), i = 0;
        if (t->pending_cr) {
            t->pending_cr = false;
            if (raw[0] != '\n') buf[out++] = '\r';  // else CR LF reads as the LF, copied below
        }
        // Runs between CRs are copied whole.
        while (i < n) {
            const void* cr = std::memchr(raw + i, '\r', n - i);
            size_t run = (cr ? size_t(static_cast<const uint8_t*>(cr) - raw) : n) - i;
            std::memcpy(buf + out, raw + i, run);
            out += run;
            i += run;
            if (!cr) break;
            if (++i == n) {
                t->pending_cr = true;  // the next read tells whether an LF follows
            } else if (raw[i] == '\n') {
                buf[out++] = '\n';
                i++;
            } else {
                buf[out++] = '\r';
            }
        }
        explicit_bzero(raw, n);
    }
    return static_cast<ssize_t>(out);
}

int text_seek(void* cookie, off64_t* pos, int whence) {
    auto* t = static_cast<TextCookie*>(cookie);
    t->pending_cr = false;
    off_t r = ::lseek(t->fd, *pos, whence);
    if (r < 0) return -1;
    *pos = r;
    return 0;
}

int text_close(void* cookie) {
    auto* t = static_cast<TextCookie*>(cookie);
    int r = ::close(t->fd);
    delete t;
    return r;
}

}  // namespace

void set_clearsig_active(bool on) { clearsig = on; }
bool clearsig_active() { return clearsig; }

FILE* open_local_text(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? nullptr : open_local_text_fd(fd);
}

FILE* open_local_text_fd(int fd) {
    auto* t = new TextCookie{fd, false};
    cookie_io_functions_t io{};
    io.read = text_read;
    io.seek = text_seek;
    io.close = text_close;
    FILE* f = fopencookie(t, "r", io);
    if (!f) {
        ::close(fd);
        delete t;
    }
    return f;
}

namespace {

// True when a write to fd failed at the process's file-size limit (ulimit
// -f; the signal it raises is ignored, so the write fails with EFBIG),
// with the limit in *limit.
bool at_file_size_limit(int fd, int err, unsigned long long* limit) {
    struct rlimit fsize {};
    if (getrlimit(RLIMIT_FSIZE, &fsize) != 0 || fsize.rlim_cur == RLIM_INFINITY) return false;
    *limit = static_cast<unsigned long long>(fsize.rlim_cur);
    struct stat st {};
    return err == EFBIG || (fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) >= *limit);
}

}  // namespace

void write_failed_msg(int fd, int err) {
    // A write that failed earlier in a copy may have left errno behind
    // long ago; a file system with no room left tells the same.
    struct statvfs fs {};
    bool full = err == ENOSPC || (fstatvfs(fd, &fs) == 0 && fs.f_bavail == 0 && fs.f_blocks > 0);
    unsigned long long limit = 0;
    if (full)
        msg("\nDisk full.\n");
    else if (at_file_size_limit(fd, err, &limit))
        msg("\nFile too large: the file-size limit of %llu bytes is reached.\n", limit);
    else
        msg("\nFile write error.\n");
}

int check_write_error(FILE* f) {
    errno = 0;
    int flushed = std::fflush(f);
    int err = errno;
    if (flushed != 0 || std::ferror(f)) {
        write_failed_msg(fileno(f), err);
        return -1;
    }
    return 0;
}

int copy_bytes(FILE* src, FILE* dst, long n, copy_conversion conversion) {
    if (n < 0) n = COPY_ALL;
    int status = 0;
    while (n > 0) {
        size_t got = read_block(src, n, conversion);
        if (got && std::fwrite(in_block, 1, got, dst) != got) {
            status = -1;
            break;
        }
        n -= static_cast<long>(got);
        if (got < IN_BLOCK) break;
    }
    clear_blocks();
    return status;
}

int copy_bytes_at(FILE* src, FILE* dst, long n, long offset) {
    if (std::fseek(src, offset, SEEK_SET) != 0) return -1;
    return copy_bytes(src, dst, n);
}

namespace {

// The same for clear-signed text: the armor writer ends a line at a lone CR
// as well (a CR LF has become LF on the way in), so that the signature
// covers the text as it is written and read back; blanks before a line end
// are dropped (*spaces holds back those not yet known to be followed by
// text, across blocks).
void put_clearsigned(Emitter& out, const uint8_t* p, size_t n, long* spaces) {
    for (size_t i = 0; i < n; i++) {
        uint8_t c = p[i] == '\r' ? '\n' : p[i];
        if (c == ' ') {
            ++*spaces;
            continue;
        }
        if (c != '\n')
            for (; *spaces > 0; --*spaces) out.put(' ');
        *spaces = 0;
        if (c == '\n') out.put('\r');
        out.put(c);
    }
}

}  // namespace

int copy_to_canonical(FILE* src, FILE* dst, long n, copy_conversion conversion) {
    if (n < 0) n = COPY_ALL;
    Emitter out{dst};
    long spaces = 0;  // blanks held back while clear-signing
    while (n > 0 && !out.failed) {
        size_t got;
        if (clearsig) {
            got = read_block(src, n, conversion);
            put_clearsigned(out, in_block, got, &spaces);
        } else {
            // The whole block in canonical form straight into the (empty)
            // output block, which has room for it.
            got = read_block(src, n, COPY_AS_IS);
            out.used = to_canonical_text(in_block, got, out_block, conversion);
        }
        out.flush();
        n -= static_cast<long>(got);
        if (got < IN_BLOCK) break;
    }
    clear_blocks();
    return out.failed ? -1 : 0;
}

size_t to_canonical_text(const uint8_t* text, size_t n, uint8_t* out, copy_conversion conversion) {
    uint8_t* o = out;
    if (conversion != COPY_AS_IS && charset_converts()) {
        for (size_t i = 0; i < n; i++) {
            uint8_t c = conversion == COPY_TO_EXTERNAL ? to_external(text[i]) : to_local(text[i]);
            if (c == '\n') *o++ = '\r';
            *o++ = c;
        }
        return size_t(o - out);
    }
    // No byte changes: the runs between LFs are copied whole.
    while (n > 0) {
        const void* lf = std::memchr(text, '\n', n);
        size_t run = lf ? size_t(static_cast<const uint8_t*>(lf) - text) : n;
        std::memcpy(o, text, run);
        o += run;
        if (!lf) break;
        *o++ = '\r';
        *o++ = '\n';
        text += run + 1;
        n -= run + 1;
    }
    return size_t(o - out);
}

int copy_from_canonical(FILE* src, FILE* dst, long n, copy_conversion conversion) {
    if (n < 0) n = COPY_ALL;
    Emitter out{dst};
    while (n > 0 && !out.failed) {
        size_t got = read_block(src, n, conversion);
        for (size_t i = 0; i < got; i++)
            if (in_block[i] != '\r') out.put(in_block[i]);
        out.flush();
        n -= static_cast<long>(got);
        if (got < IN_BLOCK) break;
    }
    clear_blocks();
    return out.failed ? -1 : 0;
}

namespace {
// Runs one whole-file copy from an open source into a new destination file
// through the conversion and checks the destination: 0 or -1.
int copy_into(FILE* src, const std::string& dst_name, int (*copy)(FILE*, FILE*, long, copy_conversion),
              copy_conversion conversion) {
    if (!src) return -1;
    FILE* dst = std::fopen(dst_name.c_str(), "wb");
    if (!dst) {
        std::fclose(src);
        return -1;
    }
    int status = copy(src, dst, COPY_ALL, conversion);
    if (check_write_error(dst) != 0) status = -1;
    std::fclose(src);
    if (std::fclose(dst) != 0) status = -1;
    return status;
}
}  // namespace

int copy_named_file(const std::string& src_name, const std::string& dst_name, copy_conversion conversion) {
    return copy_into(std::fopen(src_name.c_str(), "rb"), dst_name, copy_bytes, conversion);
}

int canonical_copy(const std::string& src_name, const std::string& dst_name) {
    return copy_into(open_local_text(src_name), dst_name, copy_to_canonical, COPY_TO_EXTERNAL);
}

int move_file(const std::string& src_name, const std::string& dst_name) {
    if (std::rename(src_name.c_str(), dst_name.c_str()) == 0) return 0;
    FILE* src = std::fopen(src_name.c_str(), "rb");
    if (!src) return -1;
    FILE* dst = std::fopen(dst_name.c_str(), "wb");
    if (!dst) {
        std::fclose(src);
        return -1;
    }
    int status = copy_bytes(src, dst, COPY_ALL);
    if (status == 0) status = check_write_error(dst);
    std::fclose(src);
    if (status == 0) {
        if (std::fclose(dst) != 0) status = -1;
        if (status == 0) {
            // The source may hold plaintext: wipe it before it goes.
            overwrite_file(src_name);
            std::remove(src_name.c_str());
            return 0;
        }
    } else {
        overwrite_stream(dst);
        std::fclose(dst);
    }
    std::remove(dst_name.c_str());
    return -1;
}

namespace {

// Everything in reaches the named file, in blocks of STDIO_BLOCK bytes.
int copy_in_to_file(FILE* in, const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return -1;
    int status = 0;
    size_t got;
    while ((got = std::fread(in_block, 1, STDIO_BLOCK, in)) > 0) {
        if (std::fwrite(in_block, 1, got, f) != got) {
            status = -1;
            break;
        }
    }
    if (std::ferror(in)) status = -1;
    if (check_write_error(f) != 0) status = -1;
    if (std::fclose(f) != 0) status = -1;
    clear_blocks();
    return status;
}

}  // namespace

int stdin_to_file(const std::string& name) {
    if (settings().verbose) msg_raw("writing stdin to file %s\n", name.c_str());
    return copy_in_to_file(stdin, name);
}

int stream_to_file(const std::string& stream, const std::string& name) {
    FILE* in = std::fopen(stream.c_str(), "rb");
    if (!in) return -1;
    int status = stream_to_file(in, stream, name);
    std::fclose(in);
    return status;
}

int stream_to_file(FILE* in, const std::string& stream, const std::string& name) {
    if (settings().verbose) msg_raw("writing %s to file %s\n", stream.c_str(), name.c_str());
    return copy_in_to_file(in, name);
}

int file_to_stdout(const std::string& name) {
    if (settings().verbose) msg_raw("writing file %s to stdout\n", name.c_str());
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return -1;
    size_t got;
    while ((got = std::fread(in_block, 1, STDIO_BLOCK, f)) > 0)
        if (std::fwrite(in_block, 1, got, stdout) != got) break;
    std::fclose(f);
    clear_blocks();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        msg("\aWrite error on stdout.\n");
        return -1;
    }
    return 0;
}

}  // namespace zuk
