// Allocation that ends the run when memory runs out.
#pragma once

#include <cstddef>

namespace zuk {

// A block of at least size bytes (0 is served as 1), released with free().
// Never fails: on failure prints "\n\aOut of memory.\n" on standard error
// and ends the run through exitZUK(1).
void* alloc_or_exit(size_t size);

// "Out of memory." on standard error, before the run ends where the memory
// ran out.
void out_of_memory_msg();

}  // namespace zuk
