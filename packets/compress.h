// Compressed data packets: 0xA3 (type 8, no length field), algorithm byte 1,
// then one raw deflate stream (level 5, 8192-byte window) to the end of the
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zuk {

// Deflate parameters used on both sides.
constexpr int ZIP_LEVEL = 5;
constexpr int ZIP_WINDOW_BITS = 13;    // 8192 bytes
constexpr int ZIP_WINDOW = 1 << ZIP_WINDOW_BITS;

// True when the file's first 8 bytes match no known archive signature
// (archive_kind from support). A file that cannot be read counts as
// compressible.
bool is_compressible(const std::string& name);

// Writes the compressed packet of the whole input file into the output.
// Returns 0, or -1 after a message. A write error while deflating ends the
// run (exit code 23).
int squish_file(const std::string& infile, const std::string& outfile);

// Receives each piece of a compressed packet as it is made; may change the
// bytes in place (to encipher them). Returns 0, or nonzero to stop.
using DeflateSink = int (*)(void* ctx, uint8_t* p, size_t n);

// Passes 0xA3 0x01 and the raw deflate stream of everything from in's
// current position to its end to the sink. Returns 0, -1 on a read error,
// -2 when the sink refused (no message).
int deflate_to(FILE* in, DeflateSink sink, void* sink_ctx);
// deflate_to into a file.
int deflate_stream(FILE* in, FILE* out);

// Inflates one raw deflate stream from in's current position into out,
// rejecting any back-reference beyond the 8192-byte window. Bytes after the
// stream's end are ignored. Returns 0, -1 on corrupt or truncated data (the
// "unexpected end" message is printed for truncation), -2 on a write error.
int inflate_stream(FILE* in, FILE* out);

// Reads the compressed packet at the start of the input and writes the
// inflated data to the output. Returns 1, or -1 after a message; a partial
// output is left to the caller (a working file).
int decompress_file(const std::string& infile, const std::string& outfile);

}  // namespace zuk
