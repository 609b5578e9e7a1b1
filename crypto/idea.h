// The IDEA block cipher, encryption direction only: CFB mode and the random
// generator never need the inverse cipher, so no decryption schedule exists.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuk {

constexpr int IDEAKEYSIZE = 16;    // bytes of key
constexpr int IDEABLOCKSIZE = 8;   // bytes of block
constexpr int IDEAKEYLEN = 52;     // 16-bit subkeys in a schedule

// The standard IDEA encryption key schedule from a 16-byte key.
void idea_key_schedule(const uint8_t key[IDEAKEYSIZE], uint16_t subkeys[IDEAKEYLEN]);

// One block encryption; in and out may be the same buffer.
void idea_cipher_block(const uint8_t in[IDEABLOCKSIZE], uint8_t out[IDEABLOCKSIZE],
                       const uint16_t subkeys[IDEAKEYLEN]);

// Encrypts n independent blocks (ECB over in, 8*n bytes) into out; the bulk
// path of CFB decryption, where every keystream block is the encryption of
// ciphertext already known. in and out may be the same buffer. Uses the
// widest variant the CPU offers.
void idea_cipher_blocks(const uint8_t* in, uint8_t* out, size_t n,
                        const uint16_t subkeys[IDEAKEYLEN]);

// The variants behind idea_cipher_blocks, each usable directly (tests and
// benchmarks run all of them against the same vectors). A variant the CPU
// cannot run must not be called: check idea_have_sse2()/idea_have_avx2().
void idea_blocks_scalar(const uint8_t* in, uint8_t* out, size_t n, const uint16_t subkeys[IDEAKEYLEN]);
void idea_blocks_sse2(const uint8_t* in, uint8_t* out, size_t n, const uint16_t subkeys[IDEAKEYLEN]);
void idea_blocks_avx2(const uint8_t* in, uint8_t* out, size_t n, const uint16_t subkeys[IDEAKEYLEN]);
bool idea_have_sse2();
bool idea_have_avx2();

}  // namespace zuk
