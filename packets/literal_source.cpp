// The literal stage of the sending side: the user's file read as the packets
// that carry it (a signature, the literal packet's fields, the data) as a
// byte source for the next stage, so that no plaintext copy is written
// anywhere; text is converted to its canonical form on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "packets/literal.h"
#include "support/copies.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/stream_buffer.h"

namespace zuk {

namespace {

// Text is read a piece of local text at a time and converted into the
// source's canonical buffer, which has room for twice a piece.
constexpr size_t TEXT_PIECE = 32 * 1024;

ssize_t read_retrying(int fd, uint8_t* p, size_t n) {
    ssize_t got;
    do {
        got = ::read(fd, p, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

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

// Up to n bytes of the data as the current reading of it goes on: the
// count, 0 at its end, -1 with *err set when a read failed.
long next_data(literal_source* r, uint8_t* p, size_t n, int* err) {
    *err = 0;
    if (r->held) {
        long got = source_get(r->held_data, p, n);
        if (got < 0) *err = EIO;
        return got < 0 ? -1 : got;
    }
    if (r->text) {
        if (r->canonical_pos == r->canonical_len) {
            long made = convert_piece(r->text, r->canonical.data(), err);
            if (made <= 0) return made;
            r->canonical_pos = 0;
            r->canonical_len = size_t(made);
        }
        size_t k = std::min(n, r->canonical_len - r->canonical_pos);
        memcpy(p, r->canonical.data() + r->canonical_pos, k);
        r->canonical_pos += k;
        return long(k);
    }
    if (r->fd < 0) return 0;  // a signature alone: no data
    ssize_t got = read_retrying(r->fd, p, n);
    if (got < 0) *err = errno;
    return long(got);
}

// Back to the start of the data, for another reading of it.
bool restart_data(literal_source* r) {
    if (r->held) {
        r->held_data = spool_source(*r->held);
        return true;
    }
    if (r->text) {
        r->canonical_pos = r->canonical_len = 0;
        return fseek(r->text, 0, SEEK_SET) == 0;
    }
    return r->fd < 0 || ::lseek(r->fd, 0, SEEK_SET) == 0;
}

// A whole reading of the data, piece by piece into use, then back to the
// start: 0, or the errno of a read that failed.
template <class Use>
int read_whole_data(literal_source* r, Use use) {
    SecretBuffer piece(COPY_BLOCK);  // plaintext
    int err = 0;
    long got;
    while ((got = next_data(r, piece.data(), piece.size(), &err)) > 0) use(piece.data(), size_t(got));
    if (got == 0 && !restart_data(r)) err = errno ? errno : EIO;
    return err;
}

// Marks the source failed (for good) and fails the read.
long fail_read(literal_source* r, int err) {
    r->failed = true;
    r->read_errno = err;
    return BYTES_READ_FAILED;
}

// Data bytes as they are read again: for signed data into the digest of
// the second reading, which, once the last of them is given, must be the
// digest that was signed. False (the source failed) when it is not.
bool reread(literal_source* r, const uint8_t* p, size_t n) {
    if (!r->rereading) return true;
    sig_digest_update(r->rereading.get(), p, n);
    if (r->data_left > 0) return true;
    uint8_t again[SHA1_DIGEST_SIZE];  // secret: wiped below
    int len = sig_digest_final(r->rereading.get(), again);
    bool same = std::memcmp(again, r->signed_data_digest, size_t(len)) == 0;
    explicit_bzero(again, sizeof again);
    if (same) return true;
    r->changed = true;
    fail_read(r, 0);
    return false;
}

// Past the data: the file must end there too, or it grew while being read.
long check_end(literal_source* r) {
    if (r->ended) return 0;
    uint8_t extra;
    int err = 0;
    long got = next_data(r, &extra, 1, &err);
    explicit_bzero(&extra, 1);
    if (got != 0) return fail_read(r, err);
    r->ended = true;
    return 0;
}

// The data, at most data_left bytes of it.
long read_data(literal_source* r, uint8_t* buf, size_t n) {
    size_t done = 0;
    while (done < n && r->data_left > 0) {
        int err = 0;
        long got = next_data(r, buf + done, std::min(n - done, size_t(r->data_left)), &err);
        if (got <= 0) return fail_read(r, err);  // a failed read, or the file ended early: it shrank
        r->data_left -= got;
        if (!reread(r, buf + done, size_t(got))) return BYTES_READ_FAILED;
        done += size_t(got);
    }
    return long(done);
}

long packet_get(void* ctx, uint8_t* buf, size_t n) {
    literal_source* r = static_cast<literal_source*>(ctx);
    if (r->failed) return BYTES_READ_FAILED;
    size_t done = std::min(n, r->head_len - r->head_pos);
    memcpy(buf, r->head + r->head_pos, done);
    r->head_pos += done;
    long data = read_data(r, buf + done, n - done);
    if (data < 0) return data;
    done += size_t(data);
    if (done == 0) return check_end(r);
    return long(done);
}

// Closes the file (through its text stream, which owns it, for text).
int close_file(literal_source* r) {
    int rc = 0;
    if (r->text)
        rc = stage_close(r->text);
    else if (r->fd >= 0)
        rc = ::close(r->fd);
    r->text = nullptr;
    r->fd = -1;
    return rc;
}

// The CTB, length field and fields of the literal packet at `at` in the
// head, with the length field in four bytes or its shortest form (none
// for packed data): false when they cannot be formed.
bool form_head(literal_source* r, size_t at, const std::string& literal_name, bool force_four) {
    r->head_len = at;
    if (r->packed) return true;
    FILE* mem = fmemopen(r->head + at, sizeof r->head - at, "w");
    if (!mem) return false;
    bool ok = write_literal_header(mem, r->mode, literal_name, r->data_len, force_four) >= 0 && fflush(mem) == 0;
    long len = ftell(mem);
    fclose(mem);
    if (!ok || len <= 0) return false;
    r->head_len = at + size_t(len);
    return true;
}

// Reads the whole file once into a spool (for text in canonical form),
// digesting it on the way when signing: 0, or the errno of a read that
// failed.
int hold_data(literal_source* r, sig_digest* signing) {
    auto held = std::make_unique<spool>();
    byte_sink into = spool_sink(*held);
    int err = 0;
    SecretBuffer piece(COPY_BLOCK);  // plaintext
    long got;
    while ((got = next_data(r, piece.data(), piece.size(), &err)) > 0) {
        if (signing) sig_digest_update(signing, piece.data(), size_t(got));
        if (sink_put(into, piece.data(), size_t(got)) != BYTES_OK) return EIO;
    }
    close_file(r);  // the spool is read from now on
    r->held = std::move(held);
    r->held_data = spool_source(*r->held);
    return err;
}

// The data's length: the file's size, or what a first reading of it finds
// (for text the length of its canonical form; for signed data, digested on
// the way), or what a spool of it holds when the size tells nothing. -1
// after a message.
long data_length(literal_source* r, const std::string& infile, const struct stat& st, const char* cant_open,
                 sig_digest* signing) {
    const bool size_tells = S_ISREG(st.st_mode) && !on_kernel_file_system(r->fd);
    if (!size_tells) fcntl(r->fd, F_SETFL, fcntl(r->fd, F_GETFL) & ~O_NONBLOCK);
    if (r->mode == 't') {
        r->text = stage_stream(open_local_text_fd(r->fd));
        r->fd = -1;  // the text stream owns it now, or has closed it
        if (!r->text) {
            msg(cant_open, infile.c_str());
            return -1;
        }
        r->canonical.resize(2 * TEXT_PIECE);
    } else if (size_tells && !signing) {
        return long(st.st_size);
    }
    long length = 0;
    int err = size_tells ? read_whole_data(r,
                                           [&](const uint8_t* p, size_t n) {
                                               if (signing) sig_digest_update(signing, p, n);
                                               length += long(n);
                                           })
                         : hold_data(r, signing);
    if (r->held) length = long(r->held->size);
    if (err == 0) return length;
    input_read_failed_msg(infile, err);
    return -1;
}

// Signed data: the digest of the data alone as the first reading found
// it, for the second reading to match.
void keep_signed_digest(literal_source* r, const sig_digest& signing) {
    sig_digest data_only = signing;
    sig_digest_final(&data_only, r->signed_data_digest);
    r->rereading = std::make_unique<sig_digest>();
    sig_digest_init(r->rereading.get(), signing.sha1);
}

}  // namespace

literal_source::~literal_source() {
    close_file(this);
    if (rereading) sig_digest_wipe(rereading.get());
    explicit_bzero(signed_data_digest, sizeof signed_data_digest);
}

int open_literal_source(literal_source* r, const std::string& infile, char mode, const std::string& literal_name,
                        bool packed, const char* cant_open, sig_digest* signing) {
    // Not blocking: a FIFO put in the file's place would otherwise wait for
    // a writer here.
    r->fd = ::open(infile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (r->fd < 0 || fstat(r->fd, &st) != 0) {
        msg(cant_open, infile.c_str());
        close_file(r);
        return -1;
    }
    r->mode = mode;
    r->packed = packed;
    r->data_len = data_length(r, infile, st, cant_open, signing);
    if (r->data_len < 0 || (!packed && !literal_fits(r->data_len, infile))) {
        close_file(r);
        return -1;
    }
    r->data_left = r->data_len;
    if (signing) keep_signed_digest(r, *signing);
    // Where a packet made in a file had its length filled in at the end:
    // text, and data whose size the file did not tell.
    if (!form_head(r, 0, literal_name, mode == 't' || r->held)) {
        msg(cant_open, infile.c_str());
        close_file(r);
        return -1;
    }
    return 0;
}

int make_literal(literal_source* r, const std::string& infile, char mode, const std::string& literal_name,
                 const stage_names& names) {
    if (settings().verbose)
        msg_raw("make_literal: infile = %s, outfile = %s, mode = '%c', literalfile = '%s'\n", names.source.c_str(),
                names.sink.c_str(), mode, literal_name.c_str());
    return open_literal_source(r, infile, mode, literal_name, false, LITERAL_CANT_OPEN);
}

byte_source literal_packet(literal_source& r) { return {packet_get, &r}; }

long long literal_packet_length(const literal_source& r) { return (long long)r.head_len + r.data_len; }

bool put_signature_ahead(literal_source* r, const uint8_t* packet, size_t len, const std::string& literal_name) {
    if (len > MAX_LITERAL_PREFIX || !form_head(r, len, literal_name, false)) return false;
    memcpy(r->head, packet, len);
    return true;
}

bool take_signature_alone(literal_source* r, const uint8_t* packet, size_t len) {
    if (len > MAX_LITERAL_PREFIX) return false;
    memcpy(r->head, packet, len);
    r->head_len = len;
    r->data_len = r->data_left = 0;
    return true;
}

int close_literal(literal_source* r, const std::string& infile) {
    close_file(r);
    r->held.reset();
    if (!r->failed) return 0;
    if (r->changed)
        input_changed_msg(infile);
    else
        input_read_failed_msg(infile, r->read_errno);
    return -1;
}

}  // namespace zuk
