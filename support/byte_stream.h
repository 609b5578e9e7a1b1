// How the stages of a message hand their bytes on. Each stage reads from a
// byte_source and writes to a byte_sink that its caller owns and composes,
// in the manner of a zlib stream over the caller's buffers: a file, the
// standard streams, a spool, memory and the next stage's input are all the
// same to the stage, so that no stage needs a working file to meet another.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "support/secret_buffer.h"

namespace zuk {

// Statuses of the plain sources and sinks below. A stage passes a nonzero
// status it gets from its sink or source up unchanged, so that the caller
// learns which part of the chain stopped.
constexpr int BYTES_OK = 0;
constexpr int BYTES_READ_FAILED = -101;   // the file's error indicator says why
constexpr int BYTES_WRITE_FAILED = -102;  // likewise (check_write_error)

// Takes the bytes a stage makes. put: 0, or a nonzero status that stops the
// writer (which passes it up). finish: no more bytes come; flushes what is
// held and finishes the next stage in turn (0 or a status); null when there
// is nothing to do.
struct byte_sink {
    int (*put)(void* ctx, const uint8_t* p, size_t n) = nullptr;
    int (*finish)(void* ctx) = nullptr;
    void* ctx = nullptr;
};
int sink_put(const byte_sink& sink, const void* p, size_t n);
int sink_finish(const byte_sink& sink);

// Gives the bytes a stage reads. get: fills 1..n bytes at p and gives the
// count, 0 at the end of the data, or a negative status.
struct byte_source {
    long (*get)(void* ctx, uint8_t* p, size_t n) = nullptr;
    void* ctx = nullptr;
};
long source_get(const byte_source& source, uint8_t* p, size_t n);
// Fills all n bytes unless the data ends first: the count filled (less
// than n only at the end), or a negative status.
long source_read(const byte_source& source, uint8_t* p, size_t n);

// Hands everything the source gives to the sink, in pieces of
// PASS_ON_PIECE bytes through a buffer that is wiped afterwards (the bytes
// may be plaintext); the sink is not finished. 0, or the first negative
// status of either.
constexpr size_t PASS_ON_PIECE = 64 * 1024;
int pass_on(const byte_source& source, const byte_sink& sink);

// Bytes a stage has done, read by the progress indicator from its timer.
using byte_count = std::atomic<long long>;

// An open FILE as a sink (put: fwrite; finish: fflush) or a source (fread
// from its position). The file stays open.
byte_sink file_sink(FILE* f);
byte_source file_source(FILE* f);

// A source that raises `done` by every byte it passes on from `inner`:
// the progress of a stage that reads it. The record must outlive the
// source made from it.
struct counted_source {
    byte_source inner;
    byte_count* done = nullptr;
};
byte_source counting(counted_source& c);

// A sink that keeps the bytes in memory (wiped when it goes: the bytes may
// be plaintext), and a source that gives a span of memory once.
struct memory_sink {
    SecretBuffer bytes;
    size_t used = 0;
};
byte_sink to_memory(memory_sink& m);
struct memory_source {
    const uint8_t* p = nullptr;
    size_t left = 0;
};
byte_source from_memory(memory_source& m);

// A stdio stream over a sink or a source, for code that formats its output
// with stdio or reads with getc; the record must outlive the stream. A put
// or get that fails sets the stream's error indicator; its status stays in
// `status`. fclose gives the sink's finish.
struct sink_stream_state {
    byte_sink sink;
    int status = BYTES_OK;
};
FILE* open_sink_stream(sink_stream_state& state);
struct source_stream_state {
    byte_source source;
    int status = BYTES_OK;
};
FILE* open_source_stream(source_stream_state& state);

}  // namespace zuk
