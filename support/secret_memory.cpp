// Core dumps off, key memory locked, secrets out of the environment.
#include "support/secret_memory.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zuk {

namespace {

// The stretch of stack below start-up's frame that is locked: far deeper
// than any stage goes. A smaller RLIMIT_MEMLOCK gets the largest of these
// that it allows.
constexpr size_t STACK_WINDOWS[] = {256 * 1024, 128 * 1024, 64 * 1024, 32 * 1024, 16 * 1024};

uintptr_t page_size() {
    long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<uintptr_t>(n) : 4096;
}

// Locks and hides whole pages from lo up to hi: true when the lock held.
bool lock_pages(uintptr_t lo, uintptr_t hi) {
    const uintptr_t page = page_size();
    lo &= ~(page - 1);
    hi = (hi + page - 1) & ~(page - 1);
    void* start = reinterpret_cast<void*>(lo);
    if (::mlock(start, hi - lo) != 0) return false;
    ::madvise(start, hi - lo, MADV_DONTDUMP);
    return true;
}

// The end of the stack mapping that holds address at (its highest byte
// plus one), from /proc/self/maps; 0 when it cannot be read.
uintptr_t stack_end(uintptr_t at) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return 0;
    uintptr_t end = 0;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line, "%lx-%lx", &lo, &hi) == 2 && lo <= at && at < hi) {
            end = hi;
            break;
        }
    }
    std::fclose(maps);
    return end;
}

// Touches n bytes of stack below the caller, so that the mapping reaches
// that deep before it is locked.
__attribute__((noinline)) void reach_stack_depth(size_t n) {
    volatile unsigned char* area = static_cast<volatile unsigned char*>(__builtin_alloca(n));
    for (size_t i = 0; i < n; i += 256) area[i] = 0;
}

}  // namespace

void forbid_core_dumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    struct rlimit none {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

void lock_secret_memory(void* p, size_t n) {
    uintptr_t lo = reinterpret_cast<uintptr_t>(p);
    lock_pages(lo, lo + n);
}

void lock_stack_secrets() {
    volatile unsigned char here = 0;
    const uintptr_t top = reinterpret_cast<uintptr_t>(&here);
    const uintptr_t end = stack_end(top);
    if (end == 0) return;
    for (size_t window : STACK_WINDOWS) {
        reach_stack_depth(window);
        if (lock_pages(top - window, end)) return;
    }
}

void scrub_environment_variable(const char* name) {
    const size_t len = std::strlen(name);
    for (char** entry = environ; entry && *entry; ++entry) {
        char* text = *entry;
        if (std::strncmp(text, name, len) != 0 || text[len] != '=') continue;
        ::unsetenv(name);
        explicit_bzero(text, std::strlen(text));
        return;
    }
}

}  // namespace zuk
