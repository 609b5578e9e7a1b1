// SHA-1 (FIPS 180-1): contexts and the file and buffer helpers of the
// signature code. Uses the CPU's SHA extensions when present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zuk {

constexpr int SHA1_DIGEST_SIZE = 20;

// May hold digests of secret data: sha1_final and sha1_add_buffer (with an
// output) wipe it.
struct sha1_context {
    uint32_t state[5];
    uint32_t bits_high;
    uint32_t bits_low;
    uint32_t pending;       // bytes waiting in the block (0..63)
    uint32_t pad_placed;    // set once the 0x80 byte is written while finishing
    uint32_t schedule[80];  // first 16 words: the current block
};
static_assert(sizeof(sha1_context) == 356, "sha1_context is 356 bytes");

void sha1_init(sha1_context* ctx);
void sha1_update(sha1_context* ctx, const uint8_t* p, size_t n);
// Writes the digest, then wipes the context with zeros.
void sha1_final(uint8_t digest[SHA1_DIGEST_SIZE], sha1_context* ctx);

// One-shot digest of a buffer (the context used is wiped).
void sha1_buffer(const uint8_t* p, size_t n, uint8_t digest[SHA1_DIGEST_SIZE]);

// As the md5_file_* and md5_add_buffer helpers, with SHA-1.
int sha1_file_part(sha1_context* ctx, FILE* f, uint64_t count);
int sha1_file_rest(sha1_context* ctx, FILE* f);
int sha1_file_named(sha1_context* ctx, const std::string& name);
void sha1_add_buffer(sha1_context* ctx, const uint8_t* p, size_t n, uint8_t* digest);

// Whether the SHA extension path is in use (tests and benchmarks).
bool sha1_have_shani();
// Forces the portable compression path on or off (tests and benchmarks).
void sha1_force_portable(bool on);

}  // namespace zuk
