// The four RSA operations the message and keyring code calls (module
// `rsaglue2`). Public keys are copied into the byte-form key record of the
// operation's own work area, secret keys go to the block layer as they are
// (crypto/pkcs1.cpp, which makes their Chinese-remainder form on first use).
// The work area holds key material and blocks; every operation wipes it
// before it returns, whatever the outcome.
#include "crypto/rsaglue2.h"

#include <cstring>

#include "crypto/mp_limbs.h"
#include "crypto/random.h"
#include "crypto/rsa_usable.h"
#include "crypto/sha1.h"

namespace zuk {

const uint8_t MD5_DIGEST_INFO[18] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                     0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const uint8_t SHA1_DIGEST_INFO[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                      0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};

namespace {

// The byte-form key records and buffers of one operation, on its stack.
// They hold key material and blocks: wipe_work before every return.
struct rsa_work {
    rsa_public_record pub;
    uint8_t block[MAX_RSA_MODULUS_LEN];   // blocks on their way in or out
    uint8_t data[MAX_RSA_MODULUS_LEN];    // data recovered from a block
    pad_rand_context pad;                 // the padding generator of a sealing
};

void wipe_work(rsa_work& w) { mpl::wipe(&w, sizeof w); }

// Register (at the caller's precision) to a big-endian string of len bytes.
void register_to_be(uint8_t* out, size_t len, const mp_unit* r) {
    const size_t have = static_cast<size_t>(unit_precision()) * 4;
    const uint8_t* le = reinterpret_cast<const uint8_t*>(r);
    for (size_t i = 0; i < len; ++i) out[len - 1 - i] = i < have ? le[i] : 0;
}

// Big-endian string of len bytes into a register at the caller's precision
// (leading zeros when shorter, its last precision x 4 bytes when longer).
void be_to_register(mp_unit* r, const uint8_t* in, size_t len) {
    const size_t have = static_cast<size_t>(unit_precision()) * 4;
    uint8_t* le = reinterpret_cast<uint8_t*>(r);
    for (size_t i = 0; i < have; ++i) le[i] = i < len ? in[len - 1 - i] : 0;
}

// The register to open, as a big-endian string of its own length (not k
// bytes) in the work block -> 0, or RSA_INPUT_TOO_LONG when it is longer
// than any block.
int input_to_work(rsa_work& w, const mp_unit* r, size_t* len) {
    *len = (static_cast<size_t>(mpr_bits_used(r)) + 7) / 8;
    if (*len > MAX_RSA_MODULUS_LEN) return RSA_INPUT_TOO_LONG;
    register_to_be(w.block, *len, r);
    return 0;
}

int fill_public(rsa_public_record& rec, const rsa_public_key& key) {
    const int bits = mpr_bits_used(key.n);
    if (bits > MAX_RSA_MODULUS_BITS || mpr_bits_used(key.e) > MAX_RSA_MODULUS_BITS) return RSA_KEY_TOO_LARGE;
    rec.bits = static_cast<uint32_t>(bits);
    register_to_be(rec.modulus, MAX_RSA_MODULUS_LEN, key.n);
    register_to_be(rec.exponent, MAX_RSA_MODULUS_LEN, key.e);
    return 0;
}

bool unsound_key(const rsa_public_key& key) { return rsa_flaw_is_unsound(rsa_key_flaw(key.n, key.e)); }

// The stand-in for a session key whose block fails its checks: SHA-1 in
// counter mode over a label, the secret exponent (as the whole of a
// fixed-size field, so its length says nothing) and the sealed number. The
// sender cannot predict it, and the same block always gives the same one.
void derive_stand_in(uint8_t* out, size_t len, const mp_unit* d, const uint8_t* sealed, size_t sealed_len) {
    static const uint8_t label[] = "session-key stand-in";
    uint8_t exponent[MAX_RSA_MODULUS_LEN];   // secret, as the digest: both wiped below
    uint8_t digest[SHA1_DIGEST_SIZE];
    register_to_be(exponent, sizeof exponent, d);
    for (size_t done = 0, counter = 0; done < len; done += SHA1_DIGEST_SIZE, ++counter) {
        sha1_context ctx;
        sha1_init(&ctx);
        sha1_update(&ctx, label, sizeof label);
        const uint8_t count = uint8_t(counter);
        sha1_update(&ctx, &count, 1);
        sha1_update(&ctx, exponent, sizeof exponent);
        sha1_update(&ctx, sealed, sealed_len);
        sha1_final(digest, &ctx);
        std::memcpy(out + done, digest, len - done < sizeof digest ? len - done : sizeof digest);
    }
    mpl::wipe(exponent, sizeof exponent);
    mpl::wipe(digest, sizeof digest);
}

int map_status(int status) {
    switch (status) {
        case 0: return 0;
        case BLOCK_LENGTH_ERROR: return RSA_INPUT_TOO_LONG;
        case BLOCK_DATA_ERROR: return RSA_MALFORMED_BLOCK;
        case RSA_KEY_TOO_LARGE: return RSA_KEY_TOO_LARGE;
        default: return RSA_FAILED;
    }
}

}  // namespace

int rsa_seal_session_key(mp_unit* output, const uint8_t* in, int len, const rsa_public_key& key) {
    if (len < 0) return RSA_FAILED;
    // With e = 1, say, the sealed block would be the session key in the clear.
    if (unsound_key(key)) return RSA_UNUSABLE_KEY;
    rsa_work w;
    int status = fill_public(w.pub, key);
    if (status != 0) {
        wipe_work(w);
        return status;
    }
    // Seed the padding generator from the session generator.
    uint8_t seed[264];
    pad_rand_init(&w.pad);
    while (unsigned needed = pad_rand_needed(&w.pad)) {
        unsigned take = needed < sizeof seed ? needed : sizeof seed;
        for (unsigned i = 0; i < take; ++i) seed[i] = randCryptByte();
        pad_rand_mix(&w.pad, seed, take);
    }
    mpl::wipe(seed, sizeof seed);
    size_t out_len = 0;
    status = pkcs_wrap_type2(w.block, &out_len, in, static_cast<size_t>(len), &w.pub, &w.pad);
    if (status == 0) be_to_register(output, w.block, out_len);
    wipe_work(w);
    return map_status(status);
}

int rsa_sign_digest(mp_unit* output, const uint8_t* digest, int len, const rsa_secret_key& key) {
    if (len < 0 || len > 64) return RSA_FAILED;
    if (unsound_key(key.pub)) return RSA_UNUSABLE_KEY;
    if (int status = rsa_secret_key_status(key)) return status;
    rsa_work w;
    // DigestInfo + digest: SHA-1 for 20 bytes, MD5 otherwise.
    size_t dlen;
    if (len == 20) {
        std::memcpy(w.data, SHA1_DIGEST_INFO, sizeof SHA1_DIGEST_INFO);
        dlen = sizeof SHA1_DIGEST_INFO;
    } else {
        std::memcpy(w.data, MD5_DIGEST_INFO, sizeof MD5_DIGEST_INFO);
        dlen = sizeof MD5_DIGEST_INFO;
    }
    std::memcpy(w.data + dlen, digest, static_cast<size_t>(len));
    dlen += static_cast<size_t>(len);
    size_t out_len = 0;
    // The private operation checks its result with the public exponent: a
    // damaged or inconsistent secret key (a wrong coefficient or exponent)
    // fails here rather than give a signature that no one can verify.
    int status = pkcs_wrap_type1(w.block, &out_len, w.data, dlen, key);
    if (status == 0) be_to_register(output, w.block, out_len);
    wipe_work(w);
    return map_status(status);
}

int rsa_open_signature(uint8_t* digest_out, size_t out_size, const mp_unit* signature,
                       const rsa_public_key& key) {
    // Under such a key anyone can make a block that opens: never good.
    if (unsound_key(key)) return RSA_UNUSABLE_KEY;
    rsa_work w;
    size_t in_len = 0;
    int status = fill_public(w.pub, key);
    if (status == 0) status = input_to_work(w, signature, &in_len);
    if (status != 0) {
        wipe_work(w);
        return status;
    }
    size_t dlen = 0;
    status = pkcs_unwrap_type1(w.data, &dlen, w.block, in_len, &w.pub);
    if (status != 0) {
        wipe_work(w);
        return map_status(status);
    }
    const uint8_t* data = w.data;
    size_t prefix;
    if (dlen >= sizeof MD5_DIGEST_INFO && std::memcmp(data, MD5_DIGEST_INFO, sizeof MD5_DIGEST_INFO) == 0) {
        prefix = sizeof MD5_DIGEST_INFO;
    } else if (dlen >= sizeof SHA1_DIGEST_INFO &&
               std::memcmp(data, SHA1_DIGEST_INFO, sizeof SHA1_DIGEST_INFO) == 0) {
        prefix = sizeof SHA1_DIGEST_INFO;
    } else {
        // Data that is the start of a known DigestInfo is a block too short
        // for it; anything else names an unknown algorithm.
        bool truncated = (dlen < sizeof MD5_DIGEST_INFO && std::memcmp(data, MD5_DIGEST_INFO, dlen) == 0) ||
                         (dlen < sizeof SHA1_DIGEST_INFO && std::memcmp(data, SHA1_DIGEST_INFO, dlen) == 0);
        wipe_work(w);
        return truncated ? RSA_SHORT_DIGEST_INFO : RSA_UNKNOWN_DIGEST_INFO;
    }
    const size_t count = dlen - prefix;
    std::memcpy(digest_out, data + prefix, count < out_size ? count : out_size);
    wipe_work(w);
    return static_cast<int>(count);
}

opened_session_key::~opened_session_key() { mpl::wipe(this, sizeof *this); }

int rsa_open_session_key(opened_session_key& out, size_t len, const mp_unit* input, const rsa_secret_key& key) {
    if (len > RSA_MAX_BLOCK_BYTES) return RSA_FAILED;
    if (int status = rsa_secret_key_status(key)) return status;
    rsa_work w;
    size_t in_len = 0;
    int status = input_to_work(w, input, &in_len);
    if (status != 0) {
        wipe_work(w);
        return status;
    }
    uint64_t well_formed = 0;
    status = pkcs_unwrap_type2(w.data, len, &well_formed, w.block, in_len, key);
    if (status == 0) {
        derive_stand_in(out.stand_in, len, key.d, w.block, in_len);
        std::memcpy(out.data, w.data, len);
        out.accepted = ~uint64_t(0);
        session_key_require(out, well_formed, len);
    }
    wipe_work(w);
    return map_status(status);
}

void session_key_require(opened_session_key& key, uint64_t ok, size_t len) {
    key.accepted &= ok;
    const uint8_t keep = uint8_t(key.accepted);
    for (size_t i = 0; i < len; ++i)
        key.data[i] = uint8_t(key.stand_in[i] ^ (keep & (key.data[i] ^ key.stand_in[i])));
}

}  // namespace zuk
