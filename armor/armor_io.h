// Opening the files the armor code reads and writes a line at a time through
// stdio. Internal to armor/.
#pragma once

#include <cstdio>

namespace zuk {

// fopen with a 64 KB stream buffer, so that lines of 65 characters cost one
// system call per 64 KB instead of one per 4 KB block; nullptr as fopen.
inline FILE* open_armor_stream(const char* name, const char* mode) {
    FILE* f = std::fopen(name, mode);
    if (f) std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return f;
}

}  // namespace zuk
