// Data held until it can be read back: where a format needs a length or
// other data before the data itself, and neither reading the source twice
// nor seeking back in the sink can give it. Up to SPOOL_MEMORY bytes stay
// in memory (wiped); beyond that the spool goes on in an unnamed working
// file that is wiped when the spool goes, so a killed run leaves nothing
// readable by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/byte_stream.h"

namespace zuk {

constexpr size_t SPOOL_MEMORY = 1 << 20;

struct spool {
    memory_sink memory;
    std::string file_name;  // the working file, once the spool went beyond memory
    FILE* file = nullptr;
    long long size = 0;     // bytes taken so far
    bool reading = false;
    size_t read_pos = 0;    // in memory, while reading
    int status = BYTES_OK;  // the first failure, which every later call gives again

    spool() = default;
    spool(const spool&) = delete;
    spool& operator=(const spool&) = delete;
    ~spool();
};

// Status of a spool that cannot make or open its working file (the message
// said); TEMP_CANNOT_CREATE (support/run_status.h) when no working file can
// be made at all.
constexpr int SPOOL_CANNOT_CREATE = -103;

// The spool as a sink; finish does nothing (the data is read back next).
byte_sink spool_sink(spool& s);
// From the start of what was taken, as often as it is asked for (each call
// starts over); nothing may be added afterwards.
byte_source spool_source(spool& s);

}  // namespace zuk
