// Opening the files the armor code reads and writes a line at a time through
// stdio. Internal to armor/.
#pragma once

#include <cstdio>
#include <cstring>

#include "support/file_handle.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/stream_buffer.h"

namespace zuk {

// Said when the armored input ends inside a block or its clear text.
inline void armor_ended_msg() { msg("ERROR: ASCII armor decode input ended unexpectedly!\n"); }

// Opens name for reading ("rb") or writing ("w": created, or emptied as
// create_for_writing does) with a 64 KB stream buffer of its own, so that
// lines of 65 characters cost one system call per 64 KB instead of one per
// 4 KB block (setvbuf with a null buffer keeps stdio's 4 KB one). The
// handle closes it with stage_close, which wipes the buffer; an empty
// handle when the file cannot be opened.
inline FileHandle open_armor_stream(const char* name, const char* mode) {
    FILE* f = std::strchr(mode, 'w') ? create_for_writing(name) : std::fopen(name, mode);
    return FileHandle(stage_stream(f), stage_close);
}

}  // namespace zuk
