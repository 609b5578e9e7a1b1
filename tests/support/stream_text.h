// Reads back what was written to a temporary stream (messages, echo).
#pragma once

#include <cstdio>
#include <string>

inline std::string stream_text(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
    return s;
}
