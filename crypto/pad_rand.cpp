// The generator of PKCS #1 type-2 padding bytes: a 128-bit big-endian state
// seeded by adding MD5 digests of random bytes, then run as a counter whose
// MD5 images are handed out. The context is the caller's; its 40 bytes are
// secret (they predict the padding).
#include <cstring>

#include "crypto/md5.h"
#include "crypto/mp_limbs.h"
#include "crypto/rsaglue2.h"

namespace zuk {

void pad_rand_init(pad_rand_context* pad) {
    mpl::wipe(pad, sizeof *pad);
    pad->bytes_needed = 256;
}

void pad_rand_mix(pad_rand_context* pad, const uint8_t* p, size_t n) {
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_buffer(p, n, digest);
    // state += digest, both big-endian; the carry out of the top is dropped.
    unsigned carry = 0;
    for (int i = 15; i >= 0; --i) {
        unsigned s = pad->state[i] + digest[i] + carry;
        pad->state[i] = static_cast<uint8_t>(s);
        carry = s >> 8;
    }
    pad->bytes_needed = n >= pad->bytes_needed ? 0 : pad->bytes_needed - static_cast<uint32_t>(n);
    mpl::wipe(digest, sizeof digest);
}

unsigned pad_rand_needed(const pad_rand_context* pad) { return pad->bytes_needed; }

int pad_rand_bytes(pad_rand_context* pad, uint8_t* out, size_t n) {
    if (pad->bytes_needed != 0) return BLOCK_NEED_RANDOM;
    while (n > 0) {
        if (pad->output_available == 0) {
            md5_buffer(pad->state, sizeof pad->state, pad->output);
            for (int i = 15; i >= 0; --i)
                if (++pad->state[i] != 0) break;
            pad->output_available = 16;
        }
        size_t take = n < pad->output_available ? n : pad->output_available;
        std::memcpy(out, pad->output + 16 - pad->output_available, take);
        pad->output_available -= static_cast<uint32_t>(take);
        out += take;
        n -= take;
    }
    return 0;
}

void pad_rand_wipe(pad_rand_context* pad) { mpl::wipe(pad, sizeof *pad); }

bool pad_rand_is_zero(const pad_rand_context* pad) { return mpl::all_zero(pad, sizeof *pad); }

}  // namespace zuk
