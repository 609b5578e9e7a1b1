// Opening and closing the input and output files of a stage, with the
// stage buffers of stream_buffer.h and the stage's own messages.
#pragma once

#include <cstdio>
#include <string>

namespace zuk {

// Opens name for binary reading with a stage buffer. On failure prints
// cant_open (a message whose one %s takes the name) and returns null.
FILE* open_stage_input(const std::string& name, const char* cant_open) __attribute__((format(printf, 2, 0)));
// Creates name for binary writing with a stage buffer. On failure prints
// cant_create (one %s for the name), closes in (a stage file, or null) and
// returns null.
FILE* create_stage_output(const std::string& name, const char* cant_create, FILE* in)
    __attribute__((format(printf, 2, 0)));
// Flushes and closes a stage output: 0, or -1 after check_write_error's
// message when a write failed.
int close_stage_output(FILE* out);

}  // namespace zuk
