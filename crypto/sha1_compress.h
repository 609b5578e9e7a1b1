// SHA-1 compression variants (internal to crypto/): n consecutive 64-byte
// blocks into the five state words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuk::sha1_detail {

void blocks_portable(uint32_t state[5], const uint8_t* p, size_t n);
void blocks_shani(uint32_t state[5], const uint8_t* p, size_t n);
bool shani_available();

}  // namespace zuk::sha1_detail
