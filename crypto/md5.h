// MD5 (RFC 1321): contexts, the bare compression function, and the file and
// buffer helpers of the signature code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zuk {

constexpr int MD5_DIGEST_SIZE = 16;

// May hold digests of secret data: md5_final and md5_add_buffer (with an
// output) wipe it.
struct md5_context {
    uint32_t state[4];
    uint32_t bits[2];   // message length in bits, low word first
    uint8_t block[64];  // input waiting for the next compression
};
static_assert(sizeof(md5_context) == 88, "md5_context is 88 bytes");

void md5_init(md5_context* ctx);
void md5_update(md5_context* ctx, const uint8_t* p, size_t n);
// Writes the digest, then wipes the context with zeros.
void md5_final(uint8_t digest[MD5_DIGEST_SIZE], md5_context* ctx);
// The bare compression function: updates state from sixteen input words.
void md5_transform(uint32_t state[4], const uint32_t in[16]);

// One-shot digest of a buffer (the context used is wiped).
void md5_buffer(const uint8_t* p, size_t n, uint8_t digest[MD5_DIGEST_SIZE]);

// Initialises ctx, absorbs up to count bytes from the file's current
// position in 1024-byte reads, stopping at a short read; count (uint64_t)
// -1 reads to the end. Does not finish. Returns 0.
int md5_file_part(md5_context* ctx, FILE* f, uint64_t count);
// Initialises ctx and absorbs the rest of the file. Does not finish. Returns 0.
int md5_file_rest(md5_context* ctx, FILE* f);
// Initialises ctx and absorbs the named file: 0, or -1 (with "Can't open
// file" message) when it cannot be opened. Does not finish.
int md5_file_named(md5_context* ctx, const std::string& name);
// Absorbs the bytes; with a digest output, finishes into it and wipes ctx.
void md5_add_buffer(md5_context* ctx, const uint8_t* p, size_t n, uint8_t* digest);

}  // namespace zuk
