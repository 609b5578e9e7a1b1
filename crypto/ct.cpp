/*
 * Folds all byte differences into one value, tested once at the end.
 */
#include "crypto/ct.h"

namespace zuk {

bool ct_equal(const void* a, const void* b, size_t n) {
    // Volatile reads keep the compiler from stopping at the first difference.
    const volatile uint8_t* x = static_cast<const volatile uint8_t*>(a);
    const volatile uint8_t* y = static_cast<const volatile uint8_t*>(b);
    uint8_t diff = 0;
    for (size_t i = 0; i < n; ++i) diff |= x[i] ^ y[i];
    return ct_barrier(diff) == 0;
}

}  // namespace zuk
