// Stage files are read and written once from end to end; a large stdio
// buffer keeps the number of system calls per megabyte low.
#pragma once

#include <cstdio>

namespace zuk {

constexpr size_t STAGE_STREAM_BUFFER = 1 << 16;

// Gives a freshly opened stage file (before any I/O on it) a 64 KB buffer
// owned by this module; returns f. A null f is passed through.
FILE* stage_stream(FILE* f);
// fclose for a file given to stage_stream: the buffer, which may have held
// plaintext, is wiped and freed. Returns fclose's result.
int stage_close(FILE* f);

}  // namespace zuk
