// SHA-1 as FIPS 180-1 defines it, with a compression that uses the CPU's SHA
// extensions when cpuid reports them (chosen once) and a portable one else.
#include "crypto/sha1.h"

#include <cstring>
#include <string.h>

#include "crypto/sha1_compress.h"

namespace zuk {

namespace {

using BlocksFn = void (*)(uint32_t state[5], const uint8_t* p, size_t n);

// Read only when a variant is picked, so setting it alone changes nothing once blocks_fn is
// filled; sha1_force_portable picks again for that reason.
bool force_portable = false;

BlocksFn pick_blocks() {
    if (!force_portable && sha1_detail::shani_available()) return sha1_detail::blocks_shani;
    return sha1_detail::blocks_portable;
}

BlocksFn blocks_fn = nullptr;

// The first call fills blocks_fn and later ones reuse it. Here n counts 64-byte blocks, not bytes.
inline void compress(uint32_t state[5], const uint8_t* p, size_t n) {
    if (!blocks_fn) blocks_fn = pick_blocks();
    blocks_fn(state, p, n);
}

inline uint8_t* block_bytes(sha1_context* ctx) { return reinterpret_cast<uint8_t*>(ctx->schedule); }

inline void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The 64-bit bit count kept as two words, high and low.
inline void add_bits(sha1_context* ctx, uint32_t bits) {
    uint32_t low = ctx->bits_low + bits;
    // An unsigned sum smaller than its old value has wrapped, so a carry is due: 0xffffff00 + 512
    // leaves 0x100 and adds one to the high word.
    if (low < ctx->bits_low) ++ctx->bits_high;
    ctx->bits_low = low;
}

}  // namespace

bool sha1_have_shani() { return sha1_detail::shani_available(); }

void sha1_force_portable(bool on) {
    force_portable = on;
    blocks_fn = pick_blocks();
}

void sha1_init(sha1_context* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->state[4] = 0xc3d2e1f0;
}

void sha1_update(sha1_context* ctx, const uint8_t* p, size_t n) {
    uint8_t* blk = block_bytes(ctx);
    // Top up a partly filled block first. With 60 bytes pending and 10 new ones, 4 complete the
    // block and 6 are left for the code below. When n equals room the block is compressed at once,
    // so pending never reaches 64.
    if (ctx->pending) {
        size_t room = 64 - ctx->pending;
        if (n < room) {
            std::memcpy(blk + ctx->pending, p, n);
            ctx->pending += uint32_t(n);
            return;
        }
        std::memcpy(blk + ctx->pending, p, room);
        compress(ctx->state, blk, 1);
        add_bits(ctx, 512);
        ctx->pending = 0;
        p += room;
        n -= room;
    }
    size_t whole = n / 64;
    if (whole) {
        compress(ctx->state, p, whole);
        // One call can bring more bits than the 32-bit argument of add_bits holds, so the sum is
        // done in 64 bits.
        uint64_t bits = (uint64_t(ctx->bits_high) << 32 | ctx->bits_low) + uint64_t(whole) * 512;
        ctx->bits_high = uint32_t(bits >> 32);
        ctx->bits_low = uint32_t(bits);
        p += whole * 64;
        n -= whole * 64;
    }
    if (n) {
        std::memcpy(blk, p, n);
        ctx->pending = uint32_t(n);
    }
}

void sha1_final(uint8_t digest[SHA1_DIGEST_SIZE], sha1_context* ctx) {
    uint8_t* blk = block_bytes(ctx);
    // Until now only compressed blocks were counted; the pending bytes join before the length is
    // stored.
    add_bits(ctx, ctx->pending * 8);
    uint32_t used = ctx->pending;
    if (!ctx->pad_placed) {
        blk[used++] = 0x80;
        ctx->pad_placed = 1;
    }
    std::memset(blk + used, 0, 64 - used);
    // The length needs bytes 56 to 63. With 55 bytes pending, used is 56 and one block is enough;
    // with 56 it is 57, so the padding spills into a second block.
    if (used > 56) {
        compress(ctx->state, blk, 1);
        std::memset(blk, 0, 64);
    }
    store_be32(blk + 56, ctx->bits_high);
    store_be32(blk + 60, ctx->bits_low);
    compress(ctx->state, blk, 1);
    for (int i = 0; i < 5; ++i) store_be32(digest + 4 * i, ctx->state[i]);
    // The context may describe secret input: wipe it.
    explicit_bzero(ctx, sizeof *ctx);
}

}  // namespace zuk
