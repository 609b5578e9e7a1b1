// The spool: memory first, then an unnamed working file (see spool.h).
#include "support/run_status.h"
#include "support/spool.h"

#include <algorithm>
#include <cstring>

#include "support/copies.h"
#include "support/stream_buffer.h"
#include "support/tempfiles.h"

namespace zuk {

spool::~spool() {
    if (file) stage_close(file);
    if (!file_name.empty()) rmtemp(file_name);
}

namespace {

// Moves what memory holds into a new working file, which takes every byte
// from now on. The file is unnamed and wiped: it may hold plaintext.
int overflow_to_file(spool& s) {
    int made = tempfile(TMP_WIPE | TMP_UNNAMED | TMP_SCRATCH, s.file_name);
    if (made != TEMP_OK) return run_end_or(made, SPOOL_CANNOT_CREATE);
    s.file = stage_stream(fopen(s.file_name.c_str(), "w+b"));
    if (!s.file) return SPOOL_CANNOT_CREATE;
    if (fwrite(s.memory.bytes.data(), 1, s.memory.used, s.file) != s.memory.used) return BYTES_WRITE_FAILED;
    s.memory.bytes.wipe();
    s.memory.bytes.resize(0);
    s.memory.used = 0;
    return BYTES_OK;
}

int spool_put(void* ctx, const uint8_t* p, size_t n) {
    spool& s = *static_cast<spool*>(ctx);
    if (s.status != BYTES_OK) return s.status;
    if (s.reading) return s.status = BYTES_WRITE_FAILED;
    if (!s.file && s.memory.used + n > SPOOL_MEMORY) s.status = overflow_to_file(s);
    if (s.status == BYTES_OK)
        s.status = s.file ? sink_put(file_sink(s.file), p, n) : sink_put(to_memory(s.memory), p, n);
    // A full disk or a file-size limit is told here, where its cause is
    // known: the stage that wrote sees only a refusal.
    if (s.status != BYTES_OK && s.file) check_write_error(s.file);
    if (s.status == BYTES_OK) s.size += static_cast<long long>(n);
    return s.status;
}

long spool_get(void* ctx, uint8_t* p, size_t n) {
    spool& s = *static_cast<spool*>(ctx);
    if (s.status != BYTES_OK) return s.status;
    if (s.file) return source_get(file_source(s.file), p, n);
    size_t take = std::min(n, s.memory.used - s.read_pos);
    if (take == 0) return 0;  // an empty spool may have no memory at all
    memcpy(p, s.memory.bytes.data() + s.read_pos, take);
    s.read_pos += take;
    return long(take);
}

}  // namespace

byte_sink spool_sink(spool& s) { return {spool_put, nullptr, &s}; }

byte_source spool_source(spool& s) {
    s.reading = true;
    s.read_pos = 0;
    if (s.file && s.status == BYTES_OK && (fflush(s.file) != 0 || fseek(s.file, 0, SEEK_SET) != 0))
        s.status = BYTES_READ_FAILED;
    return {spool_get, &s};
}

}  // namespace zuk
