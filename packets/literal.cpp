// Literal data packets: wrapping a file (binary, or canonical CR LF text);
// literal_strip.cpp unwraps them again.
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

}  // namespace zuk
