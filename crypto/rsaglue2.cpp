// The four RSA operations the message and keyring code calls (module
// `rsaglue2`). Keys arrive as registers, are copied into the module's key
// records, and go through the block layer (crypto/pkcs1.cpp). The records
// and the work buffer below hold key material and blocks; every operation
// wipes them before it returns, whatever the outcome.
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

rsa_public_record g_pub;
rsa_private_record g_priv;
uint8_t g_work[MAX_RSA_MODULUS_LEN];    // blocks on their way in or out
uint8_t g_data[MAX_RSA_MODULUS_LEN];    // data recovered from a block

void wipe_all() {
    mpl::wipe(&g_pub, sizeof g_pub);
    mpl::wipe(&g_priv, sizeof g_priv);
    mpl::wipe(g_work, sizeof g_work);
    mpl::wipe(g_data, sizeof g_data);
}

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
// bytes) in the work buffer -> 0, or -4 when it is longer than any block.
int input_to_work(const mp_unit* r, size_t* len) {
    *len = (static_cast<size_t>(mpr_bits_used(r)) + 7) / 8;
    if (*len > MAX_RSA_MODULUS_LEN) return -4;
    register_to_be(g_work, *len, r);
    return 0;
}

int fill_public(const mp_unit* e, const mp_unit* n) {
    const int bits = mpr_bits_used(n);
    if (bits > MAX_RSA_MODULUS_BITS || mpr_bits_used(e) > MAX_RSA_MODULUS_BITS) return -3;
    g_pub.bits = static_cast<uint32_t>(bits);
    register_to_be(g_pub.modulus, MAX_RSA_MODULUS_LEN, n);
    register_to_be(g_pub.exponent, MAX_RSA_MODULUS_LEN, e);
    return 0;
}

// Fills the private record, computing d mod (q - 1) and d mod (p - 1) at the
// caller's precision; the temporaries are wiped.
int fill_private(const mp_unit* e, const mp_unit* d, const mp_unit* p, const mp_unit* q, const mp_unit* u,
                 const mp_unit* n) {
    const int bits = mpr_bits_used(n);
    if (bits > MAX_RSA_MODULUS_BITS || mpr_bits_used(p) > MAX_RSA_PRIME_BITS ||
        mpr_bits_used(q) > MAX_RSA_PRIME_BITS || mpr_bits_used(e) > MAX_RSA_MODULUS_BITS ||
        mpr_bits_used(d) > MAX_RSA_MODULUS_BITS || mpr_bits_used(u) > MAX_RSA_PRIME_BITS)
        return -3;
    mp_register t, dq, dp;
    mpr_copy(t, q);
    mpr_decr(t);
    int s1 = mpr_rem(dq, d, t);
    mpr_copy(t, p);
    mpr_decr(t);
    int s2 = mpr_rem(dp, d, t);
    int status = 0;
    if (s1 != 0 || s2 != 0) {
        status = -1;   // a prime of 1: not a key
    } else {
        g_priv.bits = static_cast<uint32_t>(bits);
        register_to_be(g_priv.modulus, MAX_RSA_MODULUS_LEN, n);
        register_to_be(g_priv.public_exponent, MAX_RSA_MODULUS_LEN, e);
        register_to_be(g_priv.private_exponent, MAX_RSA_MODULUS_LEN, d);
        register_to_be(g_priv.prime[0], MAX_RSA_PRIME_LEN, q);
        register_to_be(g_priv.prime[1], MAX_RSA_PRIME_LEN, p);
        register_to_be(g_priv.prime_exponent[0], MAX_RSA_PRIME_LEN, dq);
        register_to_be(g_priv.prime_exponent[1], MAX_RSA_PRIME_LEN, dp);
        register_to_be(g_priv.coefficient, MAX_RSA_PRIME_LEN, u);
    }
    mpr_wipe(t);
    mpr_wipe(dq);
    mpr_wipe(dp);
    return status;
}

// Opens a signature just made in g_work with the public half of g_priv and
// checks it gives back the signed data: a damaged or inconsistent secret key
// (swapped primes, a wrong coefficient or exponent) would otherwise yield a
// signature that no one can verify, reported as a success. 0 or
// BLOCK_DATA_ERROR; g_pub and g_data's tail are scratch here.
int check_own_signature(size_t sig_len, size_t data_len) {
    g_pub.bits = g_priv.bits;
    std::memcpy(g_pub.modulus, g_priv.modulus, MAX_RSA_MODULUS_LEN);
    std::memcpy(g_pub.exponent, g_priv.public_exponent, MAX_RSA_MODULUS_LEN);
    uint8_t opened[MAX_RSA_MODULUS_LEN];
    size_t opened_len = 0;
    int status = pkcs_unwrap_type1(opened, &opened_len, g_work, sig_len, &g_pub);
    if (status == 0 && (opened_len != data_len || std::memcmp(opened, g_data, data_len) != 0))
        status = BLOCK_DATA_ERROR;
    mpl::wipe(opened, sizeof opened);
    return status == 0 ? 0 : BLOCK_DATA_ERROR;
}

int map_status(int status) {
    switch (status) {
        case 0: return 0;
        case BLOCK_LENGTH_ERROR: return -4;
        case BLOCK_DATA_ERROR: return -5;
        default: return -1;
    }
}

}  // namespace

int rsa_seal_session_key(mp_unit* output, const uint8_t* in, int len, const mp_unit* e, const mp_unit* n) {
    if (len < 0) return -1;
    int status = fill_public(e, n);
    if (status != 0) {
        wipe_all();
        return status;
    }
    // Seed the padding generator from the session generator.
    uint8_t seed[264];
    pad_rand_init();
    while (unsigned needed = pad_rand_needed()) {
        unsigned take = needed < sizeof seed ? needed : sizeof seed;
        for (unsigned i = 0; i < take; ++i) seed[i] = randCryptByte();
        pad_rand_mix(seed, take);
    }
    mpl::wipe(seed, sizeof seed);
    size_t out_len = 0;
    status = pkcs_wrap_type2(g_work, &out_len, in, static_cast<size_t>(len), &g_pub);
    pad_rand_wipe();
    if (status == 0) be_to_register(output, g_work, out_len);
    wipe_all();
    return map_status(status);
}

int rsa_sign_digest(mp_unit* output, const uint8_t* digest, int len, const mp_unit* e, const mp_unit* d,
                    const mp_unit* p, const mp_unit* q, const mp_unit* u, const mp_unit* n) {
    if (len < 0 || len > 64) return -1;
    int status = fill_private(e, d, p, q, u, n);
    if (status != 0) {
        wipe_all();
        return status;
    }
    // DigestInfo + digest: SHA-1 for 20 bytes, MD5 otherwise.
    size_t dlen;
    if (len == 20) {
        std::memcpy(g_data, SHA1_DIGEST_INFO, sizeof SHA1_DIGEST_INFO);
        dlen = sizeof SHA1_DIGEST_INFO;
    } else {
        std::memcpy(g_data, MD5_DIGEST_INFO, sizeof MD5_DIGEST_INFO);
        dlen = sizeof MD5_DIGEST_INFO;
    }
    std::memcpy(g_data + dlen, digest, static_cast<size_t>(len));
    dlen += static_cast<size_t>(len);
    size_t out_len = 0;
    status = pkcs_wrap_type1(g_work, &out_len, g_data, dlen, &g_priv);
    if (status == 0) status = check_own_signature(out_len, dlen);
    if (status == 0) be_to_register(output, g_work, out_len);
    wipe_all();
    return map_status(status);
}

int rsa_open_signature(uint8_t* digest_out, size_t out_size, const mp_unit* signature, const mp_unit* e,
                       const mp_unit* n) {
    size_t in_len = 0;
    int status = fill_public(e, n);
    if (status == 0) status = input_to_work(signature, &in_len);
    if (status != 0) {
        wipe_all();
        return status;
    }
    size_t dlen = 0;
    status = pkcs_unwrap_type1(g_data, &dlen, g_work, in_len, &g_pub);
    if (status != 0) {
        wipe_all();
        return map_status(status);
    }
    size_t prefix;
    if (dlen >= sizeof MD5_DIGEST_INFO && std::memcmp(g_data, MD5_DIGEST_INFO, sizeof MD5_DIGEST_INFO) == 0) {
        prefix = sizeof MD5_DIGEST_INFO;
    } else if (dlen >= sizeof SHA1_DIGEST_INFO &&
               std::memcmp(g_data, SHA1_DIGEST_INFO, sizeof SHA1_DIGEST_INFO) == 0) {
        prefix = sizeof SHA1_DIGEST_INFO;
    } else {
        // Data that is the start of a known DigestInfo is a block too short
        // for it; anything else names an unknown algorithm.
        bool truncated = (dlen < sizeof MD5_DIGEST_INFO && std::memcmp(g_data, MD5_DIGEST_INFO, dlen) == 0) ||
                         (dlen < sizeof SHA1_DIGEST_INFO && std::memcmp(g_data, SHA1_DIGEST_INFO, dlen) == 0);
        wipe_all();
        return truncated ? -9 : -7;
    }
    const size_t count = dlen - prefix;
    std::memcpy(digest_out, g_data + prefix, count < out_size ? count : out_size);
    wipe_all();
    return static_cast<int>(count);
}

int rsa_open_session_key(uint8_t* out, size_t out_size, const mp_unit* input, const mp_unit* e,
                         const mp_unit* d, const mp_unit* p, const mp_unit* q, const mp_unit* u,
                         const mp_unit* n) {
    size_t in_len = 0;
    int status = fill_private(e, d, p, q, u, n);
    if (status == 0) status = input_to_work(input, &in_len);
    if (status != 0) {
        wipe_all();
        return status;
    }
    size_t dlen = 0;
    status = pkcs_unwrap_type2(g_data, &dlen, g_work, in_len, &g_priv);
    if (status == 0 && dlen > out_size) status = -1;
    if (status == 0) std::memcpy(out, g_data, dlen);
    wipe_all();
    return status == 0 ? static_cast<int>(dlen) : map_status(status);
}

bool rsa_work_areas_are_zero() {
    using mpl::all_zero;
    return all_zero(&g_pub, sizeof g_pub) && all_zero(&g_priv, sizeof g_priv) && all_zero(g_work, sizeof g_work) &&
           all_zero(g_data, sizeof g_data) && pad_rand_is_zero();
}

}  // namespace zuk
