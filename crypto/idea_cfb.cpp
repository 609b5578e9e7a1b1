// IDEA in 64-bit cipher feedback mode. Encryption is serial (each block
// waits for the last ciphertext); decryption knows every ciphertext block in
// advance, so whole blocks go through the multi-block cipher in batches.
#include "crypto/idea_cfb.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace zuk {

namespace {

// Whole blocks per batch of the decryption path.
constexpr size_t CFB_BATCH = 64;

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Encrypts the register in place, keeping the old one.
inline void next_block(idea_cfb_context* ctx) {
    std::memcpy(ctx->old_register, ctx->register_, IDEABLOCKSIZE);
    idea_cipher_block(ctx->register_, ctx->register_, ctx->key_schedule);
}

}  // namespace

void idea_cfb_init(idea_cfb_context* ctx, const uint8_t key[IDEAKEYSIZE]) {
    idea_key_schedule(key, ctx->key_schedule);
    idea_cfb_reinit(ctx, nullptr);
}

void idea_cfb_reinit(idea_cfb_context* ctx, const uint8_t* iv) {
    if (iv)
        std::memcpy(ctx->register_, iv, IDEABLOCKSIZE);
    else
        std::memset(ctx->register_, 0, IDEABLOCKSIZE);
    ctx->keystream_left = 0;
}

void idea_cfb_encrypt(idea_cfb_context* ctx, const uint8_t* in, uint8_t* out, size_t len) {
    uint8_t* reg = ctx->register_;
    if (len <= size_t(ctx->keystream_left)) {
        for (size_t i = 0, pos = IDEABLOCKSIZE - ctx->keystream_left; i < len; ++i, ++pos)
            out[i] = reg[pos] ^= in[i];
        ctx->keystream_left -= int32_t(len);
        return;
    }
    for (size_t pos = IDEABLOCKSIZE - ctx->keystream_left; pos < IDEABLOCKSIZE; ++pos, --len)
        *out++ = reg[pos] ^= *in++;
    while (len > IDEABLOCKSIZE) {
        next_block(ctx);
        uint64_t c = load64(reg) ^ load64(in);
        store64(reg, c);
        store64(out, c);
        in += 8;
        out += 8;
        len -= 8;
    }
    // The last 1 to 8 bytes, through a copy of a whole block: the register
    // is read and written whole, so no byte index into it is left for the
    // compiler to doubt (the clamp tells it what the loop above leaves).
    // last holds plaintext: wiped below.
    const size_t tail = std::min<size_t>(len, IDEABLOCKSIZE);
    next_block(ctx);
    ctx->keystream_left = int32_t(IDEABLOCKSIZE - tail);
    uint8_t last[IDEABLOCKSIZE] = {};
    std::memcpy(last, in, tail);
    store64(reg, load64(reg) ^ load64(last));  // the bytes past the tail keep their keystream
    std::memcpy(out, reg, tail);
    explicit_bzero(last, sizeof last);
}

void idea_cfb_decrypt(idea_cfb_context* ctx, const uint8_t* in, uint8_t* out, size_t len) {
    uint8_t* reg = ctx->register_;
    if (len <= size_t(ctx->keystream_left)) {
        for (size_t i = 0, pos = IDEABLOCKSIZE - ctx->keystream_left; i < len; ++i, ++pos) {
            uint8_t c = in[i];
            out[i] = reg[pos] ^ c;
            reg[pos] = c;
        }
        ctx->keystream_left -= int32_t(len);
        return;
    }
    for (size_t pos = IDEABLOCKSIZE - ctx->keystream_left; pos < IDEABLOCKSIZE; ++pos, --len) {
        uint8_t c = *in++;
        *out++ = reg[pos] ^ c;
        reg[pos] = c;
    }
    // Whole blocks before the last 1 to 8 bytes, in batches: the keystream
    // of block i is the encryption of ciphertext block i-1 (the register for
    // the first). feed and ks hold keystream and ciphertext copies: wiped below.
    uint8_t feed[CFB_BATCH * IDEABLOCKSIZE], ks[CFB_BATCH * IDEABLOCKSIZE];
    bool used = false;
    while (len > IDEABLOCKSIZE) {
        size_t blocks = (len - 1) / IDEABLOCKSIZE;
        if (blocks > CFB_BATCH) blocks = CFB_BATCH;
        size_t bytes = blocks * IDEABLOCKSIZE;
        std::memcpy(feed, reg, IDEABLOCKSIZE);
        std::memcpy(feed + IDEABLOCKSIZE, in, bytes - IDEABLOCKSIZE);
        // The state a block-by-block walk leaves: old_register is the input
        // of the last encryption, the register the last ciphertext block.
        std::memcpy(ctx->old_register, feed + bytes - IDEABLOCKSIZE, IDEABLOCKSIZE);
        std::memcpy(reg, in + bytes - IDEABLOCKSIZE, IDEABLOCKSIZE);
        idea_cipher_blocks(feed, ks, blocks, ctx->key_schedule);
        for (size_t i = 0; i < bytes; i += 8) store64(out + i, load64(in + i) ^ load64(ks + i));
        in += bytes;
        out += bytes;
        len -= bytes;
        used = true;
    }
    if (used) {
        explicit_bzero(feed, sizeof feed);
        explicit_bzero(ks, sizeof ks);
    }
    // The last 1 to 8 bytes through whole blocks, as in encryption; the
    // ciphertext is copied before out is written (they may be one buffer).
    // plain holds plaintext: wiped below.
    const size_t tail = std::min<size_t>(len, IDEABLOCKSIZE);
    next_block(ctx);
    ctx->keystream_left = int32_t(IDEABLOCKSIZE - tail);
    uint8_t cipher[IDEABLOCKSIZE] = {}, plain[IDEABLOCKSIZE];
    std::memcpy(cipher, in, tail);
    store64(plain, load64(reg) ^ load64(cipher));
    std::memcpy(reg, cipher, tail);
    std::memcpy(out, plain, tail);
    explicit_bzero(plain, sizeof plain);
}

void idea_cfb_sync(idea_cfb_context* ctx) {
    int32_t left = ctx->keystream_left;
    if (left == 0) return;
    // The ciphertext made since the last block encryption moves to the end,
    // preceded by the last bytes of the block before it.
    uint8_t tmp[IDEABLOCKSIZE];
    std::memcpy(tmp, ctx->old_register + (IDEABLOCKSIZE - left), size_t(left));
    std::memcpy(tmp + left, ctx->register_, size_t(IDEABLOCKSIZE - left));
    std::memcpy(ctx->register_, tmp, IDEABLOCKSIZE);
    explicit_bzero(tmp, sizeof tmp);
    ctx->keystream_left = 0;
}

void idea_cfb_destroy(idea_cfb_context* ctx) { explicit_bzero(ctx, sizeof *ctx); }

}  // namespace zuk
