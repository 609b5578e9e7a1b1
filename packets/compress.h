// Compressed data packets: 0xA3 (type 8, no length field), algorithm byte 1,
// then one raw deflate stream (level 5, 8192-byte window) to the end of the
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "packets/stage_names.h"
#include "support/byte_stream.h"

namespace zuk {

// Deflate parameters used on both sides.
constexpr int ZIP_LEVEL = 5;
constexpr int ZIP_WINDOW_BITS = 13;    // 8192 bytes
constexpr int ZIP_WINDOW = 1 << ZIP_WINDOW_BITS;

// True when the file's first 8 bytes match no known archive signature
// (archive_kind from support). A file that cannot be read counts as
// compressible.
bool is_compressible(const std::string& name);

// The compression stage: the compressed packet of everything `in` gives,
// into out. DEFLATE_DONE, DEFLATE_READ_FAILED (what the source's owner
// says why), or DEFLATE_SINK_REFUSED (likewise the sink's); nothing
// printed besides the verbose trace.
int squish_file(const byte_source& in, const byte_sink& out, const stage_names& names);

// Receives each piece of a compressed packet as it is made; may change the
// bytes in place (to encipher them). Returns 0, or nonzero to stop.
using DeflateSink = int (*)(void* ctx, uint8_t* p, size_t n);

// The input is compressed in chunks of this size, each primed with the
// tail of the one before, on up to deflate_threads() threads. An input of
// at most one chunk gives the same bytes as one plain deflate stream.
constexpr size_t DEFLATE_CHUNK = 256 * 1024;

// The number of threads to compress with: the usable CPUs, at most 8.
unsigned deflate_threads();

// Passes 0xA3 0x01 and the raw deflate stream of everything `in` gives
// to the sink, in order, from the calling thread. The bytes do not depend
// on the thread count. Returns DEFLATE_DONE, DEFLATE_READ_FAILED, or
// DEFLATE_SINK_REFUSED (no message). When zlib cannot get its memory, the
// run ends (exit code 7).
constexpr int DEFLATE_DONE = 0;
constexpr int DEFLATE_READ_FAILED = -1;
constexpr int DEFLATE_SINK_REFUSED = -2;
int deflate_to(const byte_source& in, DeflateSink sink, void* sink_ctx, unsigned threads = deflate_threads());

// Inflates one raw deflate stream from in's current position into out,
// rejecting any back-reference beyond the 8192-byte window. Bytes after the
// stream's end are ignored. Returns 0, -1 on corrupt or truncated data (the
// "unexpected end" message is printed for truncation), -2 on a write error.
int inflate_stream(FILE* in, FILE* out);

// Supplies the next bytes of a compressed packet to the inflater: fills up
// to n bytes at p (which it may use as it likes) and returns the count; 0 at
// the end of the data.
using InflateSource = size_t (*)(void* ctx, uint8_t* p, size_t n);

// Statuses of inflate_packet_from, and what report_inflate_end prints.
constexpr int INFLATE_DONE = 0;
constexpr int INFLATE_CORRUPT = -1;        // "Decompression error"
constexpr int INFLATE_WRITE_FAILED = -2;   // the output refused a write (no message)
constexpr int INFLATE_TRUNCATED = -3;      // "unexpected end of compressed data input", then as corrupt
constexpr int INFLATE_NO_MEMORY = -4;      // "can't allocate unzip buffers", then as corrupt
constexpr int INFLATE_BAD_ALGORITHM = -5;  // "Unrecognized compression algorithm"
constexpr int INFLATE_BAD_CTB = -6;        // "Bad or missing CTB_COMPRESSED byte"

// Reads a whole compressed packet from the source: the CTB (already found
// to be of type 8), the length field it announces (skipped), the algorithm
// byte, then the raw deflate stream, inflated into out with the 8192-byte
// window rule. Bytes after the stream's end are ignored. Returns one of the
// statuses above; prints nothing.
int inflate_packet_from(InflateSource src, void* src_ctx, FILE* out);
// Takes each inflated piece; 0, or nonzero for a failed write.
using InflateSink = int (*)(void* ctx, const uint8_t* p, size_t n);
// The same into a sink.
int inflate_packet_to(InflateSource src, void* src_ctx, InflateSink sink, void* sink_ctx);

// Prints how an inflation ended: for INFLATE_DONE "done.  " (verbose) or
// "." (unless quiet), returning 0; for a failure (not INFLATE_WRITE_FAILED,
// which the write check reports) its messages, returning -1.
int report_inflate_end(int status);

// Reads the compressed packet at in's position and writes the inflated data
// into out, which is finished. Returns 1, or -1 after a message; what out
// took is the caller's to discard.
int decompress_file(FILE* in, const byte_sink& out);

}  // namespace zuk
