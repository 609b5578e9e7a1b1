// The plain sources and sinks of the stages: files, memory, and stdio
// streams over either for code that formats with stdio.
#include "support/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace zuk {

int sink_put(const byte_sink& sink, const void* p, size_t n) {
    // An empty put stops here, so the sink's own put function sees n of at least 1 when called
    // through this.
    if (n == 0) return BYTES_OK;
    return sink.put(sink.ctx, static_cast<const uint8_t*>(p), n);
}

int sink_finish(const byte_sink& sink) { return sink.finish ? sink.finish(sink.ctx) : BYTES_OK; }

long source_get(const byte_source& source, uint8_t* p, size_t n) {
    // This 0 looks the same as the end of the data, so a caller that tests for the end must ask
    // for at least one byte.
    if (n == 0) return 0;
    return source.get(source.ctx, p, n);
}

long source_read(const byte_source& source, uint8_t* p, size_t n) {
    size_t filled = 0;
    while (filled < n) {
        // One get may give less than was asked: for n = 10, gets of 4 and then 6 bytes fill the
        // buffer in two rounds. A negative status drops the count of what was already filled.
        long got = source_get(source, p + filled, n - filled);
        if (got < 0) return got;
        if (got == 0) break;
        filled += size_t(got);
    }
    return long(filled);
}

int pass_on(const byte_source& source, const byte_sink& sink) {
    SecretBuffer piece(PASS_ON_PIECE);
    for (;;) {
        long got = source_get(source, piece.data(), piece.size());
        if (got <= 0) return int(got);
        int status = sink_put(sink, piece.data(), size_t(got));
        if (status != BYTES_OK) return status;
    }
}

namespace {

int file_put(void* ctx, const uint8_t* p, size_t n) {
    return fwrite(p, 1, n, static_cast<FILE*>(ctx)) == n ? BYTES_OK : BYTES_WRITE_FAILED;
}

int file_flush(void* ctx) { return fflush(static_cast<FILE*>(ctx)) == 0 ? BYTES_OK : BYTES_WRITE_FAILED; }

long file_get(void* ctx, uint8_t* p, size_t n) {
    FILE* f = static_cast<FILE*>(ctx);
    size_t got = fread(p, 1, n, f);
    // A read that fails after some bytes hands those on first. The stream's error indicator stays
    // set, so a later call that gets nothing reports the failure and not the end.
    if (got == 0 && ferror(f)) return BYTES_READ_FAILED;
    return long(got);
}

long counted_get(void* ctx, uint8_t* p, size_t n) {
    counted_source& c = *static_cast<counted_source*>(ctx);
    long got = source_get(c.inner, p, n);
    if (got > 0) c.done->fetch_add(got, std::memory_order_relaxed);
    return got;
}

int memory_put(void* ctx, const uint8_t* p, size_t n) {
    memory_sink& m = *static_cast<memory_sink*>(ctx);
    // The buffer's size is its capacity and used marks the valid part. Doubling keeps regrowth
    // rare: with size 100, used 90 and n 20 it grows to 200, while an empty buffer grows to
    // exactly n.
    if (m.used + n > m.bytes.size()) m.bytes.resize(std::max(m.used + n, 2 * m.bytes.size()));
    memcpy(m.bytes.data() + m.used, p, n);
    m.used += n;
    return BYTES_OK;
}

long memory_get(void* ctx, uint8_t* p, size_t n) {
    memory_source& m = *static_cast<memory_source*>(ctx);
    size_t take = std::min(n, m.left);
    memcpy(p, m.p, take);
    m.p += take;
    m.left -= take;
    return long(take);
}

ssize_t sink_stream_write(void* cookie, const char* p, size_t n) {
    sink_stream_state& s = *static_cast<sink_stream_state*>(cookie);
    // The first failure sticks: later writes no longer reach the sink, and status keeps the
    // original cause.
    if (s.status == BYTES_OK) s.status = sink_put(s.sink, p, n);
    return s.status == BYTES_OK ? ssize_t(n) : -1;
}

int sink_stream_close(void* cookie) {
    sink_stream_state& s = *static_cast<sink_stream_state*>(cookie);
    // fclose writes out what stdio still buffers before this runs, so finish follows the last put.
    // After a failed put the sink is not finished.
    if (s.status == BYTES_OK) s.status = sink_finish(s.sink);
    return s.status == BYTES_OK ? 0 : EOF;
}

ssize_t source_stream_read(void* cookie, char* p, size_t n) {
    source_stream_state& s = *static_cast<source_stream_state*>(cookie);
    if (s.status != BYTES_OK) return -1;
    long got = source_get(s.source, reinterpret_cast<uint8_t*>(p), n);
    if (got < 0) {
        // stdio learns only of the -1, so the status is kept here for the caller.
        s.status = int(got);
        return -1;
    }
    return got;
}

}  // namespace

byte_sink file_sink(FILE* f) { return {file_put, file_flush, f}; }

byte_source file_source(FILE* f) { return {file_get, f}; }

byte_source counting(counted_source& c) { return {counted_get, &c}; }

byte_sink to_memory(memory_sink& m) { return {memory_put, nullptr, &m}; }

byte_source from_memory(memory_source& m) { return {memory_get, &m}; }

FILE* open_sink_stream(sink_stream_state& state) {
    cookie_io_functions_t io{};
    io.write = sink_stream_write;
    io.close = sink_stream_close;
    return fopencookie(&state, "w", io);
}

FILE* open_source_stream(source_stream_state& state) {
    cookie_io_functions_t io{};
    // With no close function set, fclose leaves the source untouched.
    io.read = source_stream_read;
    return fopencookie(&state, "r", io);
}

}  // namespace zuk
