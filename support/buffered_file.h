// Keyrings are read a packet at a time, with a position taken before each
// packet and a seek to the next one. On an ordinary stdio stream each of
// those is an lseek system call (glibc's ftell asks the kernel, and every
// fseek resynchronises the descriptor), about ninety a key. A buffered file
// of this module keeps the position itself and reads the file in large
// windows (pread), so that telling and seeking cost no system call and a
// keyring is read with one call per window.
#pragma once

#include <string>

#include "support/file_handle.h"

namespace zuk {

// Bytes a buffered file reads from the file at a time.
constexpr size_t BUFFERED_FILE_WINDOW = 1 << 16;

// Opens name as a stdio stream over a buffered file -> an empty handle when
// it cannot be opened. mode is "rb" (reading) or "r+b" (reading, and
// writing in place: what is written goes to the file at once and into the
// window, so that what is read afterwards sees it).
FileHandle open_buffered_file(const std::string& name, const char* mode);

}  // namespace zuk
