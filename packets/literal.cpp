// Literal data packets: wrapping a file (binary, or canonical CR LF text)
// and unwrapping it again.
#include "packets/literal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "format/framing.h"
#include "packets/conventional.h"
#include "packets/signature.h"
#include "packets/stage_files.h"
#include "support/stream_buffer.h"
#include "support/copies.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "support/shown_text.h"

namespace zuk {

namespace {

constexpr int LITERAL_TIMESTAMP_SIZE = 4;
constexpr int MAX_LITERAL_NAME = 255;
static_assert(MAX_LITERAL_HEAD == 1 + 4 + 2 + MAX_LITERAL_NAME + LITERAL_TIMESTAMP_SIZE);

}  // namespace

int write_literal_header(FILE* out, char mode, const std::string& literal_name, long data_len,
                         bool force_four) {
    std::string name = literal_name;
    forward_slashes(name);
    if (name.size() > MAX_LITERAL_NAME) name.resize(MAX_LITERAL_NAME);
    uint32_t body = uint32_t(2 + name.size() + LITERAL_TIMESTAMP_SIZE + size_t(data_len));
    int header_len = write_packet_header(out, CTB_LITERAL_DATA, body, force_four);
    uint8_t fields[2 + MAX_LITERAL_NAME + LITERAL_TIMESTAMP_SIZE] = {};
    fields[0] = uint8_t(mode);
    fields[1] = uint8_t(name.size());
    memcpy(fields + 2, name.data(), name.size());
    size_t nfields = 2 + name.size() + LITERAL_TIMESTAMP_SIZE;  // the timestamp stays 0
    if (header_len < 0 || fwrite(fields, 1, nfields, out) != nfields) return -1;
    return header_len;
}

bool literal_fits(long data_len, const std::string& infile, long around) {
    const long max_body = 0xFFFFFFFFL - 6 - MAX_LITERAL_NAME - around;
    if (data_len >= 0 && data_len <= max_body) return true;
    msg("\n\aFile '%s' is too large for a literal packet.\n", shown_name(infile).c_str());
    return false;
}

long encryption_overhead(bool signed_data) {
    constexpr long LITERAL_HEADER = 1 + 4;  // its CTB and a four-byte length field
    return CHECK_PREFIX_SIZE + LITERAL_HEADER + (signed_data ? MAX_SIG_PACKET : 0);
}

void input_read_failed_msg(const std::string& infile, int read_errno) {
    if (read_errno)
        msg("\n\aError: cannot read '%s': %s\n", shown_name(infile).c_str(), strerror(read_errno));
    else
        msg("\n\aError: '%s' changed size while it was read.\n", shown_name(infile).c_str());
}

void input_changed_msg(const std::string& infile) {
    msg("\n\aError: '%s' changed while it was read.\n", shown_name(infile).c_str());
}

namespace {

// Copies the in_len bytes of a binary input after the packet's fields:
// 0, or -1 after a message. A file that shrank or grew since its size was
// taken (or a kernel file whose size is not what it holds) would get a
// length field that is not its data's.
int copy_binary_data(FILE* in, FILE* out, long in_len, const std::string& infile) {
    const long start = ftell(out);
    if (copy_bytes(in, out, in_len) < 0) {
        msg_raw("\n\aUnable to append to literal plaintext file");
        msg_raw(": %s\n", strerror(errno));
        return -1;
    }
    if (ferror(in)) {
        input_read_failed_msg(infile, errno ? errno : EIO);
        return -1;
    }
    if (ftell(out) - start != in_len || getc(in) != EOF) {
        input_read_failed_msg(infile, 0);
        return -1;
    }
    return 0;
}

}  // namespace

int make_literal(const std::string& infile, const std::string& outfile, char mode,
                 const std::string& literal_name) {
    if (settings().verbose)
        msg_raw("make_literal: infile = %s, outfile = %s, mode = '%c', literalfile = '%s'\n",
                infile.c_str(), outfile.c_str(), mode, literal_name.c_str());
    bool text = mode == 't';
    FILE* in = stage_stream(text ? open_local_text(infile) : fopen(infile.c_str(), "rb"));
    if (!in) {
        msg(LITERAL_CANT_OPEN, infile.c_str());
        return -1;
    }
    // Text is converted on the way, and a kernel file holds what it holds
    // whatever its size says, so their length is known only at the end: a
    // four-byte length field is written now and filled in then.
    const bool length_at_end = text || on_kernel_file_system(fileno(in));
    long in_len = length_at_end ? 0 : remaining_length(in);
    if (!literal_fits(in_len, infile)) {
        stage_close(in);
        return -1;
    }
    FILE* out = create_stage_output(outfile, "\n\aCan't create plaintext file '%s'\n", in);
    if (!out) return -1;

    int header_len = write_literal_header(out, mode, literal_name, in_len, length_at_end);
    bool failed = header_len < 0;

    if (!failed && !length_at_end) {
        if (copy_binary_data(in, out, in_len, infile) != 0) {
            stage_close(in);
            stage_close(out);
            return -1;
        }
    } else if (!failed) {
        failed = (text ? copy_to_canonical(in, out, COPY_ALL, COPY_TO_EXTERNAL) : copy_bytes(in, out, COPY_ALL)) < 0;
        if (!failed) {
            long size = ftell(out);
            failed = size < header_len || size - header_len > 0xFFFFFFFFL || fseek(out, 0, SEEK_SET) != 0 ||
                     write_packet_header(out, CTB_LITERAL_DATA, uint32_t(size - header_len), true) != header_len;
        }
    }
    stage_close(in);
    int wr = close_stage_output(out);
    return (failed || wr < 0) ? -1 : 0;
}

namespace {

// Reads a literal packet's header and fields, leaving in at its data.
// *mode_out and *name_out get what was read (the name as terminated text, so that it
// stops at a NUL byte), *data_len the data's length (COPY_ALL: to the end).
// 0, or -1 after a message.
int read_literal_fields(FILE* in, const std::string& infile, char* mode_out, std::string* name_out,
                        long* data_len) {
    int ctb = getc(in);
    if (!is_ctb_of_type(ctb, CTB_LITERAL_DATA) && !is_ctb_of_type(ctb, CTB_LITERAL_DATA_ALT)) {
        msg_raw("\n\a'%s' is not a literal plaintext file.\n", shown_name(infile).c_str());
        return -1;
    }
    // A missing (-1) or truncated (-2) length field: the data runs to the end.
    long length = read_packet_length(uint8_t(ctb), in);
    int mode = getc(in);
    if (mode != 'b' && mode != 't' && mode != 'l') {
        unsupported_format_msg();
        return -1;
    }
    *mode_out = char(mode);
    if (settings().verbose) msg("File type: '%c'\n", mode);

    int name_len = getc(in);
    char name[MAX_LITERAL_NAME + 1] = {};
    if (name_len == EOF || fread(name, 1, size_t(name_len), in) != size_t(name_len)) {
        unsupported_format_msg();
        return -1;
    }
    *data_len = COPY_ALL;
    if (length >= 0) {
        *data_len = packet_type(uint8_t(ctb)) == CTB_LITERAL_DATA ? length - 6 - name_len : length;
        if (*data_len < 0) {
            // The length cannot even hold the fields that were read.
            unsupported_format_msg();
            return -1;
        }
    }
    if (name_len > 0) {
        if (settings().verbose) msg("Original plaintext file name was: '%s'\n", shown_text(name).c_str());
        *name_out = name;
    }
    if (mode == 'l') {
        char local_type[5] = {};
        size_t got = fread(local_type, 1, 4, in);
        (void)got;
        msg_raw("\n\aUnrecognised local binary type %s\n", local_type);
        return -1;
    }
    uint8_t stamp[LITERAL_TIMESTAMP_SIZE];
    if (fread(stamp, 1, sizeof stamp, in) != sizeof stamp) {
        unsupported_format_msg();
        return -1;
    }
    // Data cut short of the length its packet announces would be stored as
    // if it were whole; refuse it instead.
    if (*data_len != COPY_ALL && remaining_length(in) < *data_len) {
        literal_truncated_msg(infile);
        return -1;
    }
    return 0;
}

}  // namespace

int strip_literal(const std::string& infile, const std::string& outfile, std::string* name_out,
                  char* mode_out) {
    if (mode_out) *mode_out = 'b';
    if (name_out) name_out->clear();
    if (settings().verbose) msg_raw("strip_literal: infile = %s, outfile = %s\n", infile.c_str(), outfile.c_str());
    FILE* in = open_stage_input(infile, LITERAL_CANT_OPEN);
    if (!in) return -1;
    char mode = 'b';
    std::string name;
    long data_len = COPY_ALL;
    int fields = read_literal_fields(in, infile, &mode, &name, &data_len);
    // The mode and name are handed back even when what follows them is
    // refused.
    if (mode_out) *mode_out = mode;
    if (name_out) *name_out = name;
    if (fields < 0) {
        stage_close(in);
        return -1;
    }
    FILE* out = create_stage_output(outfile, "\n\aCan't create plaintext file '%s'\n", in);
    if (!out) return -1;
    int rc;
    if (mode == 't') {
        rc = copy_from_canonical(in, out, data_len, COPY_TO_LOCAL);
    } else {
        rc = copy_bytes(in, out, data_len);
    }
    stage_close(in);
    int wr = close_stage_output(out);
    return (rc < 0 || wr < 0) ? -1 : 0;
}

}  // namespace zuk

namespace zuk {

namespace {

int put_out(literal_stream* ls, const uint8_t* p, size_t n) {
    return n == 0 || fwrite(p, 1, n, ls->out) == n ? 0 : -1;
}

// The stripped data: at most data_left bytes; what lies beyond the packet
// is not part of the plaintext, as in strip_literal. Signed data is
// digested on the way.
int put_data(literal_stream* ls, const uint8_t* p, size_t n) {
    if (!ls->to_end) {
        if (long(n) > ls->data_left) n = size_t(ls->data_left);
        ls->data_left -= long(n);
    }
    if (ls->signature()) ls->digester->update(p, n);
    return put_out(ls, p, n);
}

// Verdicts on the held first bytes.
constexpr int HEAD_NEEDS_MORE = -1;
constexpr int HEAD_PASSES = 0;
constexpr int HEAD_STRIPPED = 1;

// The most that is held before a verdict: a signature packet and the
// longest literal header.
constexpr size_t MAX_STREAM_HEAD = sizeof(sig_packet::raw) + MAX_LITERAL_HEAD;

size_t head_limit(const literal_stream* ls) {
    return ls->accept_signature ? MAX_STREAM_HEAD : MAX_LITERAL_HEAD;
}

// Judges the literal header that starts `at` bytes into the held bytes;
// when it is stripped, *used is where its data begins.
int judge_literal_head(literal_stream* ls, size_t at, size_t* used) {
    const std::string& h = ls->head;
    auto byte = [&](size_t i) { return uint8_t(h[at + i]); };
    size_t held = h.size() - at;
    if (held == 0) return HEAD_NEEDS_MORE;
    int type = packet_type(byte(0));
    if (!(byte(0) & CTB_DESIGNATOR) || (type != CTB_LITERAL_DATA && type != CTB_LITERAL_DATA_ALT))
        return HEAD_PASSES;
    size_t len_size = size_t(packet_length_size(byte(0)));
    size_t pos = 1 + len_size;
    if (held < pos + 2) return HEAD_NEEDS_MORE;
    if (byte(pos) != 'b') return HEAD_PASSES;  // text and local modes take the staged path
    size_t name_len = byte(pos + 1);
    size_t head_len = pos + 2 + name_len + LITERAL_TIMESTAMP_SIZE;
    if (held < head_len) return HEAD_NEEDS_MORE;
    long length = -1;
    if (len_size > 0) {
        length = 0;
        for (size_t i = 1; i <= len_size; i++) length = (length << 8) | byte(i);
    }
    long data_len = length;
    if (length >= 0 && type == CTB_LITERAL_DATA) data_len = length - 6 - long(name_len);
    if (length >= 0 && data_len < 0) return HEAD_PASSES;  // damaged: strip_literal reports it
    ls->to_end = length < 0;
    ls->data_left = data_len;
    // As terminated text: the name stops at a NUL byte.
    const char* name = h.c_str() + at + pos + 2;
    ls->name = std::string(name, strnlen(name, name_len));
    ls->mode = 'b';
    *used = at + head_len;
    return HEAD_STRIPPED;
}

bool starts_signature(const std::string& h) {
    uint8_t ctb = uint8_t(h[0]);
    return (ctb & CTB_DESIGNATOR) && packet_type(ctb) == CTB_SIGNATURE;
}

// Judges the held first bytes: a literal packet, or with accept_signature
// a checkable signature packet and then a literal packet.
int judge_head(literal_stream* ls, size_t* used) {
    if (!ls->accept_signature || !starts_signature(ls->head)) return judge_literal_head(ls, 0, used);
    const uint8_t* held = reinterpret_cast<const uint8_t*>(ls->head.data());
    int taken = take_sig_packet(held, ls->head.size(), &ls->sig);
    if (taken == SIG_PACKET_NEEDS_MORE) return HEAD_NEEDS_MORE;
    if (taken != 0 || document_sig_fault(ls->sig) != SigPacketFault::NONE) return HEAD_PASSES;
    int verdict = judge_literal_head(ls, size_t(ls->sig.header + ls->sig.length), used);
    if (verdict == HEAD_STRIPPED)
        ls->digester = std::make_unique<BackgroundDigest>(ls->sig.digest_algorithm == DIGEST_SHA1);
    return verdict;
}

void wipe_head(literal_stream* ls) {
    if (!ls->head.empty()) explicit_bzero(ls->head.data(), ls->head.size());
    ls->head.clear();
}

}  // namespace

literal_stream::~literal_stream() { wipe_head(this); }

int literal_stream_put(literal_stream* ls, const uint8_t* p, size_t n) {
    if (ls->decided) return ls->stripped ? put_data(ls, p, n) : put_out(ls, p, n);
    // Room for the longest head at once, so that no copy of these bytes
    // is left behind in freed memory by a reallocation.
    const size_t limit = head_limit(ls);
    if (ls->head.capacity() < limit) ls->head.reserve(limit);
    size_t take = std::min(n, limit - ls->head.size());
    ls->head.append(reinterpret_cast<const char*>(p), take);
    if (ls->head.empty()) return 0;
    size_t used = 0;
    int verdict = judge_head(ls, &used);
    if (verdict == HEAD_NEEDS_MORE && ls->head.size() < limit) return 0;  // wait for more
    ls->decided = true;
    ls->stripped = verdict == HEAD_STRIPPED;
    const uint8_t* held = reinterpret_cast<const uint8_t*>(ls->head.data());
    int rc = ls->stripped ? put_data(ls, held + used, ls->head.size() - used) : put_out(ls, held, ls->head.size());
    wipe_head(ls);
    if (rc == 0) rc = literal_stream_put(ls, p + take, n - take);
    return rc;
}

int literal_stream_sink(void* ctx, const uint8_t* p, size_t n) {
    return literal_stream_put(static_cast<literal_stream*>(ctx), p, n);
}

int literal_stream_end(literal_stream* ls) {
    if (!ls->decided) {
        // Too short to judge: the bytes go on as they are.
        ls->decided = true;
        int rc = put_out(ls, reinterpret_cast<const uint8_t*>(ls->head.data()), ls->head.size());
        wipe_head(ls);
        return rc;
    }
    ls->truncated = ls->stripped && !ls->to_end && ls->data_left > 0;
    if (!ls->signature()) return ls->truncated ? LITERAL_TRUNCATED : 0;
    const sig_packet& sp = ls->sig;
    ls->digester->finish(sp.raw + sp.class_offset, sp.hashed_count, ls->digest);
    return 0;
}

literal_stream* stripping_into(literal_stream* ls, FILE* out) {
    if (!ls || settings().verbose) return nullptr;
    ls->out = out;
    return ls;
}

int report_literal_end(int end_status, const std::string& outfile) {
    if (end_status != LITERAL_TRUNCATED) return 0;
    // Named as the literal stage names its input: this stage's output.
    literal_truncated_msg(outfile);
    return LITERAL_STRIP_FAILED;
}

void literal_truncated_msg(const std::string& infile) {
    msg("\n\aLiteral data in '%s' is truncated.\n", shown_name(infile).c_str());
}

}  // namespace zuk
