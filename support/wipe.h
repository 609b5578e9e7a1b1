// Wiping files that held plaintext: one pass of pseudo-random words over
// the file's whole length, so that the old bytes are gone from the disk
// blocks before the file is removed.
#pragma once

#include <cstdio>
#include <string>

namespace zuk {

// Overwrites the whole open file from its start; the caller closes it.
// 0, or -1 on a write error.
int overwrite_stream(FILE* f);
// The same on an open descriptor; no allocation, no stdio, so it may run in
// a signal handler. 0, or -1 on a write error.
int overwrite_fd(int fd);
// Opens the file for update (never following a symbolic link), overwrites
// it and closes it: 0, or -1 when it cannot be opened or written.
// Signal-safe.
int overwrite_file(const std::string& name);
// The same with a plain C string; the signal-safe path used by rmtemp.
int overwrite_file_c(const char* name);

}  // namespace zuk
