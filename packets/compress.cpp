// Compressed data packets: the packet stage, and an inflater that holds
// readers to the 8192-byte window (the deflate side is in deflate_chunks).
#include "packets/compress.h"

#include <zlib.h>

#include <cstring>

#include "format/framing.h"
#include "packets/stage_files.h"
#include "support/stream_buffer.h"
#include "support/file_kind.h"
#include "support/messages.h"
#include "support/secret_buffer.h"
#include "support/settings.h"

namespace zuk {

namespace {

// Size of the inflater's input pieces.
constexpr size_t ZIP_CHUNK = 64 * 1024;

}  // namespace

bool is_compressible(const std::string& name) {
    uint8_t head[8];
    int got = read_file_head(name, head, sizeof head);
    if (got <= 0) return true;
    return archive_kind({head, size_t(got)}) == ArchiveKind::NONE;
}

namespace {

int file_out(void* ctx, const uint8_t* p, size_t n) {
    return fwrite(p, 1, n, static_cast<FILE*>(ctx)) == n ? 0 : -1;
}

// The compressed bytes on to the stage's sink.
int to_sink(void* ctx, uint8_t* p, size_t n) { return sink_put(*static_cast<const byte_sink*>(ctx), p, n); }

}  // namespace

namespace {

// inflateBack writes every byte through a window of exactly 1 << 13 bytes,
// so a distance beyond 8192 bytes cannot be served and is reported as
// "invalid distance too far back". Plain inflate() would look back into a
// large output buffer instead and accept such a stream.
struct InflateIo {
    InflateSource src;
    void* src_ctx;
    uint8_t* inbuf;  // secret: compressed plaintext, wiped by its owner
    InflateSink sink;
    void* sink_ctx;
    size_t pos = 0;  // bytes of inbuf already taken (by the header reader)
    size_t len = 0;  // bytes in inbuf
    bool in_eof = false;
    bool write_failed = false;
};

void refill(InflateIo& io) {
    io.pos = 0;
    io.len = io.src(io.src_ctx, io.inbuf, ZIP_CHUNK);
    if (io.len == 0) io.in_eof = true;
}

int next_byte(InflateIo& io) {
    if (io.pos == io.len) refill(io);
    return io.pos < io.len ? io.inbuf[io.pos++] : EOF;
}

// Hands the inflater what the header reader left in the buffer, then fresh
// pieces from the source.
unsigned inflate_in(void* ctx, unsigned char** buf) {
    InflateIo* io = static_cast<InflateIo*>(ctx);
    if (io->pos == io->len) refill(*io);
    *buf = io->inbuf + io->pos;
    unsigned n = unsigned(io->len - io->pos);
    io->pos = io->len;
    return n;
}

int inflate_out(void* ctx, unsigned char* buf, unsigned len) {
    InflateIo* io = static_cast<InflateIo*>(ctx);
    if (io->sink(io->sink_ctx, buf, len) != 0) {
        io->write_failed = true;
        return 1;
    }
    return 0;
}

// Inflates the raw deflate stream that follows what io has consumed.
int run_inflate(InflateIo& io) {
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    SecretBuffer window(ZIP_WINDOW);
    if (inflateBackInit(&zs, ZIP_WINDOW_BITS, window.data()) != Z_OK) return INFLATE_NO_MEMORY;
    zs.next_in = nullptr;
    zs.avail_in = 0;
    int rc = inflateBack(&zs, inflate_in, &io, inflate_out, &io);
    // What is left in zs.next_in after Z_STREAM_END lies past the stream's
    // end and is ignored.
    inflateBackEnd(&zs);
    if (rc == Z_STREAM_END) return INFLATE_DONE;
    if (io.write_failed) return INFLATE_WRITE_FAILED;
    if (rc == Z_BUF_ERROR && io.in_eof) return INFLATE_TRUNCATED;
    if (rc == Z_MEM_ERROR) return INFLATE_NO_MEMORY;
    return INFLATE_CORRUPT;
}

// The standard-error part of a failed inflation's report.
void report_inflate_cause(int status) {
    if (status == INFLATE_TRUNCATED) err_msg("\nERROR: unexpected end of compressed data input.\n");
    if (status == INFLATE_NO_MEMORY) fputs("error:  can't allocate unzip buffers\n", stderr);
}

size_t file_source(void* ctx, uint8_t* p, size_t n) { return fread(p, 1, n, static_cast<FILE*>(ctx)); }

}  // namespace

namespace {

// inflate_stream into a sink.
int inflate_file_to(FILE* in, InflateSink sink, void* sink_ctx) {
    SecretBuffer inbuf(ZIP_CHUNK);
    InflateIo io{file_source, in, inbuf.data(), sink, sink_ctx};
    int status = run_inflate(io);
    if (status == INFLATE_DONE || status == INFLATE_WRITE_FAILED) return status;
    report_inflate_cause(status);
    return INFLATE_CORRUPT;
}


}  // namespace

int inflate_stream(FILE* in, FILE* out) { return inflate_file_to(in, file_out, out); }

int inflate_packet_from(InflateSource src, void* src_ctx, FILE* out) {
    return inflate_packet_to(src, src_ctx, file_out, out);
}

int inflate_packet_to(InflateSource src, void* src_ctx, InflateSink sink, void* sink_ctx) {
    SecretBuffer inbuf(ZIP_CHUNK);
    InflateIo io{src, src_ctx, inbuf.data(), sink, sink_ctx};
    int ctb = next_byte(io);
    if (ctb == EOF || (ctb & CTB_TYPE_MASK) != (CTB_COMPRESSED << 2)) return INFLATE_BAD_CTB;
    // The length field, if any, is passed over: the data runs to the end.
    // A field cut short leaves no algorithm byte.
    uint8_t field[4];
    size_t got = 0;
    for (int c; got < size_t(packet_length_size(uint8_t(ctb))) && (c = next_byte(io)) != EOF;)
        field[got++] = uint8_t(c);
    if (parse_packet_length(uint8_t(ctb), field, got) == PACKET_LENGTH_CUT) return INFLATE_BAD_ALGORITHM;
    if (next_byte(io) != COMPRESS_ALG_DEFLATE) return INFLATE_BAD_ALGORITHM;
    return run_inflate(io);
}

int report_inflate_end(int status) {
    if (status == INFLATE_DONE) {
        if (settings().verbose)
            msg("done.  ");
        else if (!settings().quiet)
            msg(".");
        return 0;
    }
    if (status == INFLATE_BAD_CTB) {
        msg_raw("\a\nBad or missing CTB_COMPRESSED byte.\n");
    } else if (status == INFLATE_BAD_ALGORITHM) {
        msg("\a\nUnrecognized compression algorithm.\nThis may require a newer version of ZUK.\n");
    } else {
        report_inflate_cause(status);
        msg("\n\aDecompression error.  Probable corrupted input.\n");
    }
    return -1;
}

int squish_file(const byte_source& in, const byte_sink& out, const stage_names& names) {
    if (settings().verbose) {
        msg_raw("squish_file: infile = '%s', outfile = '%s'\n", names.source.c_str(), names.sink.c_str());
        msg("Compressing file...");
    }
    int rc = deflate_to(in, to_sink, const_cast<byte_sink*>(&out));
    if (rc == DEFLATE_DONE && settings().verbose) msg("compressed.  ");
    return rc;
}

int decompress_file(FILE* in, const byte_sink& out) {
    if (settings().verbose) msg("Decompressing plaintext...");
    int ctb = getc(in);
    // Only the type bits are examined: 0x20, 0xA0 and 0xA3 all start a
    // compressed packet.
    if (ctb == EOF || (ctb & CTB_TYPE_MASK) != (CTB_COMPRESSED << 2)) {
        report_inflate_end(INFLATE_BAD_CTB);
        return -1;
    }
    // The length field, if any, is skipped: the data runs to the end of the file.
    read_packet_length(uint8_t(ctb), in);
    if (getc(in) != COMPRESS_ALG_DEFLATE) {
        report_inflate_end(INFLATE_BAD_ALGORITHM);
        return -1;
    }
    int rc = inflate_file_to(in, out.put, out.ctx);
    if (rc == INFLATE_CORRUPT) {
        report_inflate_end(INFLATE_CORRUPT);  // the cause is already told
        return -1;
    }
    if (rc == INFLATE_DONE) report_inflate_end(INFLATE_DONE);
    int wr = sink_finish(out);
    return (rc < 0 || wr != BYTES_OK) ? -1 : 1;
}

}  // namespace zuk
