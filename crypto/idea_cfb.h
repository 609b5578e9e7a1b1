// IDEA in 64-bit cipher feedback mode over byte streams of any length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/idea.h"

namespace zuk {

// Holds key material: wipe with idea_cfb_destroy when done.
struct idea_cfb_context {
    uint8_t old_register[IDEABLOCKSIZE];  // the register just before the latest block encryption
    uint8_t register_[IDEABLOCKSIZE];     // the feedback register (`register` is a C++ keyword)
    uint16_t key_schedule[IDEAKEYLEN];
    int32_t keystream_left;               // unused keystream bytes at the end of register_ (0..8)
};
static_assert(sizeof(idea_cfb_context) == 124, "idea_cfb_context is 124 bytes");

// Builds the key schedule, then reinit with no IV.
void idea_cfb_init(idea_cfb_context* ctx, const uint8_t key[IDEAKEYSIZE]);
// register_ = iv, or eight zero bytes when iv is null; keystream_left = 0.
void idea_cfb_reinit(idea_cfb_context* ctx, const uint8_t* iv);
// Process len bytes; in and out may be the same buffer; calls continue one stream.
void idea_cfb_encrypt(idea_cfb_context* ctx, const uint8_t* in, uint8_t* out, size_t len);
void idea_cfb_decrypt(idea_cfb_context* ctx, const uint8_t* in, uint8_t* out, size_t len);
// Realigns the register to the last 8 ciphertext bytes; the next byte starts a block.
void idea_cfb_sync(idea_cfb_context* ctx);
// Overwrites the whole context with zeros.
void idea_cfb_destroy(idea_cfb_context* ctx);

}  // namespace zuk
