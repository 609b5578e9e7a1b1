// The user's file read as its literal packet through a stdio stream of its
// own (fopencookie), so that the encryption stages take it as they take a
// packet file while no plaintext copy is written anywhere; text is
// converted to its canonical form on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "packets/literal.h"
#include "support/copies.h"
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

// Data bytes as the stream gives them: for signed data into the digest of
// the second reading, which, once the last of them is given, must be the
// digest that was signed. False (the reader failed) when it is not.
bool reread(literal_reader* r, const char* p, size_t n) {
    if (!r->rereading) return true;
    sig_digest_update(r->rereading.get(), reinterpret_cast<const uint8_t*>(p), n);
    if (r->data_left > 0) return true;
    const bool sha1 = r->rereading->sha1;
    uint8_t again[SHA1_DIGEST_SIZE];  // secret: wiped below
    int len = sig_digest_final(r->rereading.get(), again);
    bool same = std::memcmp(again, r->signed_data_digest, size_t(len)) == 0;
    explicit_bzero(again, sizeof again);
    sig_digest_init(r->rereading.get(), sha1);  // for a reading from the start
    if (same) return true;
    r->changed = true;
    fail_read(r, 0);
    return false;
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

// Binary data: straight from the file, at most data_left bytes.
ssize_t read_binary_data(literal_reader* r, char* buf, size_t n) {
    size_t done = 0;
    while (done < n && r->data_left > 0) {
        size_t want = std::min(n - done, size_t(r->data_left));
        ssize_t got = read_retrying(r->fd, buf + done, want);
        if (got < 0) return fail_read(r, errno);
        if (got == 0) return fail_read(r, 0);  // the file ended early: it shrank
        r->data_left -= long(got);
        if (!reread(r, buf + done, size_t(got))) return -1;
        done += size_t(got);
    }
    return ssize_t(done);
}

// Text is read a piece of local text at a time and converted into the
// reader's canonical buffer, which has room for twice a piece.
constexpr size_t TEXT_PIECE = 32 * 1024;

// The next piece of local text in canonical form into out: its length, 0
// at the end of the file, -1 with *err set when the read failed.
long convert_piece(FILE* text, uint8_t* out, int* err) {
    uint8_t piece[TEXT_PIECE];  // plaintext: wiped below
    size_t got = fread(piece, 1, sizeof piece, text);
    *err = ferror(text) ? (errno ? errno : EIO) : 0;
    size_t made = to_canonical_text(piece, got, out, COPY_TO_EXTERNAL);
    explicit_bzero(piece, got);
    return *err ? -1 : long(made);
}

// Refills the canonical buffer: false at the end of the file, or after a
// failed read or once the text turns out longer than it was.
bool convert_next_piece(literal_reader* r) {
    int err = 0;
    long made = convert_piece(r->text, r->canonical.data(), &err);
    if (made < 0) fail_read(r, err);
    if (made <= 0) return false;
    r->converted += made;
    if (r->converted > r->data_len) {  // it grew
        fail_read(r, 0);
        return false;
    }
    r->canonical_pos = 0;
    r->canonical_len = size_t(made);
    return true;
}

ssize_t read_text_data(literal_reader* r, char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (r->canonical_pos == r->canonical_len && !convert_next_piece(r)) break;
        size_t k = std::min(n - done, r->canonical_len - r->canonical_pos);
        memcpy(buf + done, r->canonical.data() + r->canonical_pos, k);
        r->canonical_pos += k;
        r->data_left -= long(k);
        if (!reread(r, buf + done, k)) break;
        done += k;
    }
    return r->failed ? -1 : ssize_t(done);
}

// At the end of text: it must have come to the length it had at first.
ssize_t check_text_end(literal_reader* r) {
    return r->converted == r->data_len ? 0 : fail_read(r, 0);
}

ssize_t reader_read(void* cookie, char* buf, size_t n) {
    literal_reader* r = static_cast<literal_reader*>(cookie);
    if (r->failed) return fail_read(r, r->read_errno);
    size_t done = std::min(n, r->head_len - r->head_pos);
    memcpy(buf, r->head + r->head_pos, done);
    r->head_pos += done;
    ssize_t data = r->text ? read_text_data(r, buf + done, n - done) : read_binary_data(r, buf + done, n - done);
    if (data < 0) return -1;
    done += size_t(data);
    if (done == 0 && n > 0) return r->text ? check_text_end(r) : check_end(r);
    return ssize_t(done);
}

// Back to the start of the data, reading it anew.
bool restart_data(literal_reader* r) {
    if (r->text) {
        if (fseek(r->text, 0, SEEK_SET) != 0) return false;
        r->converted = 0;
        r->canonical_pos = r->canonical_len = 0;
        return true;
    }
    return ::lseek(r->fd, 0, SEEK_SET) == 0;
}

// Only rewinding (and asking where the stream is) is needed.
int reader_seek(void* cookie, off64_t* pos, int whence) {
    literal_reader* r = static_cast<literal_reader*>(cookie);
    if (whence == SEEK_CUR && *pos == 0) {
        *pos = off64_t(r->head_pos) + (r->data_len - r->data_left);
        return 0;
    }
    if (whence != SEEK_SET || *pos != 0 || r->failed || !restart_data(r)) {
        errno = EINVAL;
        return -1;
    }
    r->head_pos = 0;
    r->data_left = r->data_len;
    r->ended = false;
    if (r->rereading) sig_digest_init(r->rereading.get(), r->rereading->sha1);
    return 0;
}

// Closes the file (through its text stream, which owns it, for text).
int close_source(literal_reader* r) {
    int rc = 0;
    if (r->text)
        rc = stage_close(r->text);
    else if (r->fd >= 0)
        rc = ::close(r->fd);
    r->text = nullptr;
    r->fd = -1;
    return rc;
}

int reader_close(void* cookie) { return close_source(static_cast<literal_reader*>(cookie)); }

// A reading of the whole text in canonical form, piece by piece into use,
// then back to the start: 0, or the errno of a read that failed.
template <class Use>
int read_canonical_text(literal_reader* r, Use use) {
    int err = 0;
    long made;
    while ((made = convert_piece(r->text, r->canonical.data(), &err)) > 0) use(r->canonical.data(), size_t(made));
    r->canonical.wipe();
    if (made == 0 && fseek(r->text, 0, SEEK_SET) != 0) err = errno ? errno : EIO;
    return err;
}

// The CTB, length field and fields of the packet at `at` in the head, with
// the length field in four bytes or its shortest form: false when they
// cannot be formed.
bool form_head(literal_reader* r, size_t at, const std::string& literal_name, bool force_four) {
    FILE* mem = fmemopen(r->head + at, sizeof r->head - at, "w");
    if (!mem) return false;
    bool ok = write_literal_header(mem, r->mode, literal_name, r->data_len, force_four) >= 0 && fflush(mem) == 0;
    long len = ftell(mem);
    fclose(mem);
    if (!ok || len <= 0) return false;
    r->head_len = at + size_t(len);
    return true;
}

// The data's length: the file's size, or for text the length of its
// canonical form. -1 after a message.
long data_length(literal_reader* r, const std::string& infile, char mode, off_t size, const char* cant_open) {
    if (mode != 't') return long(size);
    r->text = stage_stream(open_local_text_fd(r->fd));
    r->fd = -1;  // the text stream owns it now, or has closed it
    if (!r->text) {
        msg(cant_open, infile.c_str());
        return -1;
    }
    r->canonical.resize(2 * TEXT_PIECE);
    long length = 0;
    int err = read_canonical_text(r, [&](const uint8_t*, size_t n) { length += long(n); });
    if (err == 0) return length;
    input_read_failed_msg(infile, err);
    return -1;
}

}  // namespace

literal_reader::~literal_reader() {
    if (stream)
        stage_close(stream);
    else
        close_source(this);
    if (rereading) sig_digest_wipe(rereading.get());
    explicit_bzero(signed_data_digest, sizeof signed_data_digest);
}

int open_literal_reader(literal_reader* r, const std::string& infile, const std::string& literal_name,
                        char mode, const char* cant_open) {
    if (!cant_open) cant_open = LITERAL_CANT_OPEN;
    // Not blocking: a FIFO put in the file's place would otherwise wait for
    // a writer before it is found to be unfit.
    r->fd = ::open(infile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (r->fd < 0) {
        msg(cant_open, infile.c_str());
        return -1;
    }
    // An empty file, and a kernel file whose size says nothing of what it
    // holds, are left to the literal stage.
    struct stat st;
    if (fstat(r->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 || on_kernel_file_system(r->fd)) {
        close_source(r);
        return LITERAL_READER_UNFIT;
    }
    r->mode = mode;
    r->data_len = data_length(r, infile, mode, st.st_size, cant_open);
    if (r->data_len < 0) {
        close_source(r);
        return -1;
    }
    r->data_left = r->data_len;
    r->head_pos = 0;
    r->ended = r->failed = false;
    r->read_errno = 0;
    cookie_io_functions_t io{};
    io.read = reader_read;
    io.seek = reader_seek;
    io.close = reader_close;
    // Where make_literal writes them: text with the four-byte length field
    // it fills in at the end.
    bool fits = literal_fits(r->data_len, infile);
    if (fits && form_head(r, 0, literal_name, mode == 't')) r->stream = stage_stream(fopencookie(r, "r", io));
    if (!r->stream) {
        if (fits) msg(cant_open, infile.c_str());
        close_source(r);
        return -1;
    }
    return 0;
}

int digest_literal_data(literal_reader* r, const std::string& infile, sig_digest* ctx) {
    int err = 0;
    if (r->text) {
        err = read_canonical_text(r, [&](const uint8_t* p, size_t n) { sig_digest_update(ctx, p, n); });
    } else {
        // Read apart from the stream's position, which stays at the start.
        SecretBuffer piece(COPY_BLOCK);
        off_t at = 0;
        ssize_t got;
        while ((got = ::pread(r->fd, piece.data(), piece.size(), at)) != 0) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                err = errno;
                break;
            }
            sig_digest_update(ctx, piece.data(), size_t(got));
            at += got;
        }
    }
    if (err != 0) {
        input_read_failed_msg(infile, err);
        return -1;
    }
    // The digest of the data alone, for the stream's reading to match.
    sig_digest data_only = *ctx;
    sig_digest_final(&data_only, r->signed_data_digest);
    r->rereading = std::make_unique<sig_digest>();
    sig_digest_init(r->rereading.get(), ctx->sha1);
    return 0;
}

bool put_signature_ahead(literal_reader* r, const uint8_t* packet, size_t len, const std::string& literal_name) {
    if (len > MAX_LITERAL_PREFIX || !form_head(r, len, literal_name, false)) return false;
    memcpy(r->head, packet, len);
    return true;
}

int close_literal_reader(literal_reader* r, const std::string& infile) {
    if (r->stream) stage_close(r->stream);
    r->stream = nullptr;
    if (!r->failed) return 0;
    if (r->changed)
        input_changed_msg(infile);
    else
        input_read_failed_msg(infile, r->read_errno);
    return -1;
}

}  // namespace zuk
