/*
 * Wraps malloc so that a failed request ends the run instead of returning null.
 */
#include "support/alloc.h"

#include <cstdio>
#include <cstdlib>

#include "support/exit.h"
#include "support/messages.h"

namespace zuk {

void out_of_memory_msg() { err_msg("\n\aOut of memory.\n"); }

void* alloc_or_exit(size_t size) {
    // malloc(0) may return null, which would look like exhaustion below.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) {
        out_of_memory_msg();
        exitZUK(1);
    }
    return p;
}

}  // namespace zuk
