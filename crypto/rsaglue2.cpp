// The four RSA operations the message and keyring code calls (module
// `rsaglue2`). Keys arrive as records of registers, are copied into the
// byte-form key records of the operation's own work area, and go through
// the block layer (crypto/pkcs1.cpp). The work area holds key material and
// blocks; every operation wipes it before it returns, whatever the outcome.
#include "crypto/rsaglue2.h"

#include <cstring>

#include "crypto/mp_limbs.h"
#include "crypto/random.h"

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
    rsa_private_record priv;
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

// Fills the private record, computing d mod (q - 1) and d mod (p - 1) at the
// caller's precision; the temporaries are wiped.
int fill_private(rsa_private_record& rec, const rsa_secret_key& key) {
    const mp_unit* n = key.pub.n;
    const int bits = mpr_bits_used(n);
    if (bits > MAX_RSA_MODULUS_BITS || mpr_bits_used(key.p) > MAX_RSA_PRIME_BITS ||
        mpr_bits_used(key.q) > MAX_RSA_PRIME_BITS || mpr_bits_used(key.pub.e) > MAX_RSA_MODULUS_BITS ||
        mpr_bits_used(key.d) > MAX_RSA_MODULUS_BITS || mpr_bits_used(key.u) > MAX_RSA_PRIME_BITS)
        return RSA_KEY_TOO_LARGE;
    mp_register t, dq, dp;
    mpr_copy(t, key.q);
    mpr_decr(t);
    int s1 = mpr_rem(dq, key.d, t);
    mpr_copy(t, key.p);
    mpr_decr(t);
    int s2 = mpr_rem(dp, key.d, t);
    int status = 0;
    if (s1 != 0 || s2 != 0) {
        status = RSA_FAILED;   // a prime of 1: not a key
    } else {
        rec.bits = static_cast<uint32_t>(bits);
        register_to_be(rec.modulus, MAX_RSA_MODULUS_LEN, n);
        register_to_be(rec.public_exponent, MAX_RSA_MODULUS_LEN, key.pub.e);
        register_to_be(rec.private_exponent, MAX_RSA_MODULUS_LEN, key.d);
        register_to_be(rec.prime[0], MAX_RSA_PRIME_LEN, key.q);
        register_to_be(rec.prime[1], MAX_RSA_PRIME_LEN, key.p);
        register_to_be(rec.prime_exponent[0], MAX_RSA_PRIME_LEN, dq);
        register_to_be(rec.prime_exponent[1], MAX_RSA_PRIME_LEN, dp);
        register_to_be(rec.coefficient, MAX_RSA_PRIME_LEN, key.u);
    }
    mpr_wipe(t);
    mpr_wipe(dq);
    mpr_wipe(dp);
    return status;
}

// Opens a signature just made in w.block with the public half of w.priv and
// checks it gives back the signed data: a damaged or inconsistent secret key
// (swapped primes, a wrong coefficient or exponent) would otherwise yield a
// signature that no one can verify, reported as a success. 0 or
// BLOCK_DATA_ERROR; w.pub is scratch here.
int check_own_signature(rsa_work& w, size_t sig_len, size_t data_len) {
    w.pub.bits = w.priv.bits;
    std::memcpy(w.pub.modulus, w.priv.modulus, MAX_RSA_MODULUS_LEN);
    std::memcpy(w.pub.exponent, w.priv.public_exponent, MAX_RSA_MODULUS_LEN);
    uint8_t opened[MAX_RSA_MODULUS_LEN];
    size_t opened_len = 0;
    int status = pkcs_unwrap_type1(opened, &opened_len, w.block, sig_len, &w.pub);
    if (status == 0 && (opened_len != data_len || std::memcmp(opened, w.data, data_len) != 0))
        status = BLOCK_DATA_ERROR;
    mpl::wipe(opened, sizeof opened);
    return status == 0 ? 0 : BLOCK_DATA_ERROR;
}

int map_status(int status) {
    switch (status) {
        case 0: return 0;
        case BLOCK_LENGTH_ERROR: return RSA_INPUT_TOO_LONG;
        case BLOCK_DATA_ERROR: return RSA_MALFORMED_BLOCK;
        default: return RSA_FAILED;
    }
}

}  // namespace

int rsa_seal_session_key(mp_unit* output, const uint8_t* in, int len, const rsa_public_key& key) {
    if (len < 0) return RSA_FAILED;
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
    rsa_work w;
    int status = fill_private(w.priv, key);
    if (status != 0) {
        wipe_work(w);
        return status;
    }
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
    status = pkcs_wrap_type1(w.block, &out_len, w.data, dlen, &w.priv);
    if (status == 0) status = check_own_signature(w, out_len, dlen);
    if (status == 0) be_to_register(output, w.block, out_len);
    wipe_work(w);
    return map_status(status);
}

int rsa_open_signature(uint8_t* digest_out, size_t out_size, const mp_unit* signature,
                       const rsa_public_key& key) {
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

int rsa_open_session_key(uint8_t* out, size_t out_size, const mp_unit* input, const rsa_secret_key& key) {
    rsa_work w;
    size_t in_len = 0;
    int status = fill_private(w.priv, key);
    if (status == 0) status = input_to_work(w, input, &in_len);
    if (status != 0) {
        wipe_work(w);
        return status;
    }
    size_t dlen = 0;
    status = pkcs_unwrap_type2(w.data, &dlen, w.block, in_len, &w.priv);
    if (status == 0 && dlen > out_size) status = RSA_FAILED;
    if (status == 0) std::memcpy(out, w.data, dlen);
    wipe_work(w);
    return status == 0 ? static_cast<int>(dlen) : map_status(status);
}

}  // namespace zuk
