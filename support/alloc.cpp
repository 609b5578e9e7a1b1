/*
 * Turns a failed malloc into the end of the run, sparing callers a null check.
 */
#include "support/alloc.h"

#include <cstdio>
#include <cstdlib>

#include "support/exit.h"
#include "support/messages.h"

namespace zuk {

void* alloc_or_exit(size_t size) {
    // malloc(0) may return null, which would be mistaken for exhausted memory.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) {
        err_msg("\n\aOut of memory.\n");
        exitZUK(1);
    }
    return p;
}

}  // namespace zuk
