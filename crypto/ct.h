// Constant-time helpers for values derived from secrets (key material,
// session keys, pass-phrase keys): masks and comparisons that look at every
// byte and never branch on the data or index memory by it. Callers may
// branch on the single verdict these return, as on any result they hand on.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(ZUK_CT_CHECK)
#include <valgrind/memcheck.h>
#endif

namespace zuk {

// Hides x from the optimiser, so that a mask built from it stays a mask
// rather than becoming a branch.
inline uint64_t ct_barrier(uint64_t x) {
    __asm__("" : "+r"(x));
    return x;
}
// All ones when bit (0 or 1) is 1, else zero.
inline uint64_t ct_mask(uint64_t bit) { return ct_barrier(0 - bit); }
// 1 when x is not zero, else 0.
inline uint64_t ct_nonzero(uint64_t x) { return (x | (0 - x)) >> 63; }
// 1 when a < b (unsigned), else 0.
inline uint64_t ct_less(uint64_t a, uint64_t b) { return ((~a & b) | (~(a ^ b) & (a - b))) >> 63; }
// a where mask is all ones, b where it is zero.
inline uint64_t ct_select(uint64_t mask, uint64_t a, uint64_t b) { return b ^ (mask & (a ^ b)); }

// True when the n bytes at a and b are equal; reads all of them.
bool ct_equal(const void* a, const void* b, size_t n);

// Marks n bytes as no longer secret. Does nothing in the tool; in the
// constant-time check's build (tests/ct), where the secrets are marked
// undefined for valgrind, it tells valgrind the bytes are public from here
// on. Every call names the value and why it may be public.
inline void ct_declassify(const void* p, size_t n) {
#if defined(ZUK_CT_CHECK)
    VALGRIND_MAKE_MEM_DEFINED(p, n);
#else
    (void)p;
    (void)n;
#endif
}

// The other way: marks n bytes as secret again, where a value made public
// for one use is secret in another (the private operation's result is a
// signature there, a session key here). Nothing in the tool; undefined for
// valgrind in the check's build.
inline void ct_classify(const void* p, size_t n) {
#if defined(ZUK_CT_CHECK)
    VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace zuk
