// Copies between files: binary, canonical text (CR LF line ends, optional
// character conversion and, for clear-signed text, no blanks at line ends),
// standard input and output, and moving a file. The input block
// (COPY_BLOCK bytes) and the output block (twice that, room for every LF
// turned into CR LF) are shared and are cleared after every copy, since
// they held plaintext.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zuk {

// A byte count meaning "to the end of the input".
constexpr long COPY_ALL = LONG_MAX;
// Bytes read per block by the copies; a copy ends after the first shorter
// block. Large enough that stdio hands whole blocks straight to the system.
constexpr size_t COPY_BLOCK = 65536;

// Character conversion a copy applies to each byte it reads: none,
// to_external (local to external set) or to_local. The caller passes it to
// the copy that needs it.
enum copy_conversion { COPY_AS_IS, COPY_TO_EXTERNAL, COPY_TO_LOCAL };

// While on, copy_to_canonical drops blanks (spaces only) at line ends.
void set_clearsig_active(bool on);
bool clearsig_active();

// Opens a file as local text for reading: each CR LF reads as LF (a lone CR
// stays), so text from another system does not canonicalise to CR CR LF.
// Positions (ftell/fseek) are raw byte offsets. nullptr on failure.
FILE* open_local_text(const std::string& name);
// The same on a file already open; the stream owns fd from then on (it is
// closed when the stream cannot be made, too).
FILE* open_local_text_fd(int fd);

// n bytes of local text (as open_local_text reads it) in canonical form into
// out, which has room for 2 n bytes: each byte through the conversion, then
// LF as CR LF; what copy_to_canonical writes, clear-signing aside. Returns
// the bytes written.
size_t to_canonical_text(const uint8_t* text, size_t n, uint8_t* out, copy_conversion conversion);

// Each copy returns 0, or -1 when a write was short (destination left to
// the caller); each stops early at the end of the input. A negative n (or
// COPY_ALL) copies to the end of the input.
// n bytes from src's current position, through the conversion.
int copy_bytes(FILE* src, FILE* dst, long n, copy_conversion conversion = COPY_AS_IS);
// Seeks src to offset from its start, then copy_bytes.
int copy_bytes_at(FILE* src, FILE* dst, long n, long offset);
// n bytes as canonical text: LF becomes CR LF (with clearsig_active a lone
// CR ends a line too, and spaces before a line end, and at the end of the
// input, are dropped); each byte read goes through the conversion first.
int copy_to_canonical(FILE* src, FILE* dst, long n, copy_conversion conversion = COPY_AS_IS);
// n bytes from canonical text: every CR is dropped; each byte read goes
// through the conversion first.
int copy_from_canonical(FILE* src, FILE* dst, long n, copy_conversion conversion = COPY_AS_IS);
// Whole copy of a named file into a named file (created 0600, truncated),
// through the conversion: 0 or -1.
int copy_named_file(const std::string& src_name, const std::string& dst_name,
                    copy_conversion conversion = COPY_AS_IS);
// Whole copy of a named local text file into a named file in canonical form,
// converted to_external: 0 or -1.
int canonical_copy(const std::string& src_name, const std::string& dst_name);
// Renames src to dst, or copies and wipes src when renaming fails: 0, or -1
// (a partial dst is wiped and removed; src stays).
int move_file(const std::string& src_name, const std::string& dst_name);
// Standard input into the named file: 0 or -1.
int stdin_to_file(const std::string& name);
// The data of a stream (a FIFO) read once to its end into the named file:
// 0 or -1.
int stream_to_file(const std::string& stream, const std::string& name);
// The same from the stream open on it (left open), from its position.
int stream_to_file(FILE* in, const std::string& stream, const std::string& name);
// The named file onto standard output: 0 or -1 (after "\aWrite error on
// stdout.\n").
int file_to_stdout(const std::string& name);
// Flushes f; when its error indicator is set reports "\nDisk full.\n" or
// "\nFile write error.\n" and gives -1; else 0.
int check_write_error(FILE* f);
// The report of check_write_error for a write (or flush to the disk) on fd
// that failed with err.
void write_failed_msg(int fd, int err);

}  // namespace zuk
