// The generator of PKCS #1 type-2 padding bytes: a 128-bit big-endian state
// seeded by adding MD5 digests of random bytes, then run as a counter whose
// MD5 images are handed out. Its 40 bytes are secret (they predict the
// padding) and are wiped by pad_rand_wipe after every sealing.
#include <cstring>

#include "crypto/md5.h"
#include "crypto/mp_limbs.h"
#include "crypto/rsaglue2.h"

namespace zuk {

namespace {
struct pad_rand_context {
    uint32_t bytes_needed;
    uint8_t state[16];
    uint32_t output_available;
    uint8_t output[16];
};
static_assert(sizeof(pad_rand_context) == 40, "pad_rand_context is 40 bytes");
pad_rand_context g_pad;
}  // namespace

void pad_rand_init() {
    mpl::wipe(&g_pad, sizeof g_pad);
    g_pad.bytes_needed = 256;
}

void pad_rand_mix(const uint8_t* p, size_t n) {
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_buffer(p, n, digest);
    // state += digest, both big-endian; the carry out of the top is dropped.
    unsigned carry = 0;
    for (int i = 15; i >= 0; --i) {
        unsigned s = g_pad.state[i] + digest[i] + carry;
        g_pad.state[i] = static_cast<uint8_t>(s);
        carry = s >> 8;
    }
    g_pad.bytes_needed = n >= g_pad.bytes_needed ? 0 : g_pad.bytes_needed - static_cast<uint32_t>(n);
    mpl::wipe(digest, sizeof digest);
}

unsigned pad_rand_needed() { return g_pad.bytes_needed; }

int pad_rand_bytes(uint8_t* out, size_t n) {
    if (g_pad.bytes_needed != 0) return BLOCK_NEED_RANDOM;
    while (n > 0) {
        if (g_pad.output_available == 0) {
            md5_buffer(g_pad.state, sizeof g_pad.state, g_pad.output);
            for (int i = 15; i >= 0; --i)
                if (++g_pad.state[i] != 0) break;
            g_pad.output_available = 16;
        }
        size_t take = n < g_pad.output_available ? n : g_pad.output_available;
        std::memcpy(out, g_pad.output + 16 - g_pad.output_available, take);
        g_pad.output_available -= static_cast<uint32_t>(take);
        out += take;
        n -= take;
    }
    return 0;
}

void pad_rand_wipe() { mpl::wipe(&g_pad, sizeof g_pad); }

bool pad_rand_is_zero() {
    return mpl::all_zero(&g_pad, sizeof g_pad);
}

}  // namespace zuk
