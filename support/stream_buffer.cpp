// Large stdio buffers for stage files, wiped when their file is closed.
#include "support/stream_buffer.h"

#include <cstdlib>
#include <cstring>

namespace zuk {

namespace {

// A stage has at most four files open at once; a few spare rows cover
// nested stages (compression inside encryption).
struct BufferRow {
    FILE* file = nullptr;
    char* buffer = nullptr;
};
BufferRow rows[8];

}  // namespace

FILE* stage_stream(FILE* f) {
    if (!f) return f;
    for (BufferRow& r : rows) {
        if (r.file) continue;
        r.buffer = static_cast<char*>(malloc(STAGE_STREAM_BUFFER));
        if (!r.buffer) return f;  // stdio's own buffer serves
        if (setvbuf(f, r.buffer, _IOFBF, STAGE_STREAM_BUFFER) != 0) {
            free(r.buffer);
            r.buffer = nullptr;
            return f;
        }
        r.file = f;
        return f;
    }
    return f;
}

int stage_close(FILE* f) {
    int rc = fclose(f);
    for (BufferRow& r : rows) {
        if (r.file != f) continue;
        explicit_bzero(r.buffer, STAGE_STREAM_BUFFER);
        free(r.buffer);
        r = BufferRow{};
        break;
    }
    return rc;
}

}  // namespace zuk
