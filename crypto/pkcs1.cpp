// The RSA block layer: the raw public and Chinese-remainder private
// operations on big-endian byte strings (the private one in constant time,
// crypto/rsa_crt.cpp), and PKCS #1 v1.5 block types 1 (signatures, 0xFF
// padding) and 2 (encryption, random non-zero padding). Blocks, key limbs
// and every intermediate are wiped before returning.
#include <cstring>

#include "crypto/ct.h"
#include "crypto/mp_limbs.h"
#include "crypto/rsaglue2.h"

namespace zuk {

using mpl::limb;

namespace {

constexpr int L = mpl::MAXL;

// Big-endian bytes to limbs; returns the trimmed length.
int bytes_to_limbs(limb* d, const uint8_t* p, size_t len) {
    for (int i = 0; i < L; ++i) d[i] = 0;
    for (size_t i = 0; i < len; ++i) {
        size_t bit = 8 * (len - 1 - i);
        if (bit / 64 < static_cast<size_t>(L)) d[bit / 64] |= static_cast<limb>(p[i]) << (bit % 64);
    }
    return mpl::norm(d, L);
}

// Limbs to a big-endian string of exactly len bytes, zero-filled in front.
void limbs_to_bytes(uint8_t* out, size_t len, const limb* s, int n) {
    for (size_t i = 0; i < len; ++i) {
        size_t bit = 8 * (len - 1 - i);
        size_t li = bit / 64;
        out[i] = li < static_cast<size_t>(n) ? static_cast<uint8_t>(s[li] >> (bit % 64)) : 0;
    }
}

size_t block_len(uint32_t bits) { return (bits + 7) / 8; }

// Wipes every array named, each over its whole size.
template <class... A>
void wipe_all(A&... a) {
    (mpl::wipe(a, sizeof a), ...);
}

// The checks every opened block passes before its padding is read: the raw
// operation gave exactly k bytes, and they begin 0x00 and the block type.
int check_opened_block(int status, size_t blen, size_t k, const uint8_t* block, uint8_t type) {
    if (status != 0) return status;
    if (blen != k) return BLOCK_LENGTH_ERROR;
    if (k < 2 || block[0] != 0x00 || block[1] != type) return BLOCK_DATA_ERROR;
    return 0;
}

// The argument checks of the register exponentiation: an exponent not below
// the modulus, or a zero base with a zero exponent, can only come from a
// malformed key and fails (-1).
int check_modexp(const limb* b, int bn, const limb* e, int en, const limb* m, int mn) {
    if (mn == 0) return -1;
    if (mpl::cmp(e, en, m, mn) >= 0 || mpl::cmp(b, bn, m, mn) >= 0) return -1;
    if (bn == 0 && mpl::norm(e, en) == 0) return -1;
    return 0;
}

// b^e mod m after those checks.
int modexp_bridge(limb* r, const limb* b, int bn, const limb* e, int en, const limb* m, int mn) {
    if (check_modexp(b, bn, e, en, m, mn) != 0) return -1;
    mpl::modpow(r, b, bn, e, en, m, mn);
    return 0;
}

}  // namespace

int rsa_raw_public(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_public_record* key) {
    const size_t k = block_len(key->bits);
    if (len > k) return BLOCK_LENGTH_ERROR;
    limb c[L], n[L], e[L], r[L];
    int cn = bytes_to_limbs(c, in, len);
    int nn = bytes_to_limbs(n, key->modulus, MAX_RSA_MODULUS_LEN);
    int en = bytes_to_limbs(e, key->exponent, MAX_RSA_MODULUS_LEN);
    int status = 0;
    if (mpl::cmp(c, cn, n, nn) >= 0) {
        status = BLOCK_DATA_ERROR;
    } else if (modexp_bridge(r, c, cn, e, en, n, nn) != 0) {
        status = -1;
    } else {
        limbs_to_bytes(out, k, r, nn);
        *out_len = k;
    }
    wipe_all(c, n, e, r);
    return status;
}

// The key's Chinese-remainder form, made when the key is first used or
// when its public half has changed since.
static const rsa_crt_key& prepared(const rsa_secret_key& key) {
    rsa_crt_key& k = key.crt;
    limb n[L], e[L];
    const int units = unit_precision();
    const int nn = mpl::load(n, key.pub.n, units), en = mpl::load(e, key.pub.e, units);
    if (!k.ready || nn != k.n_limbs || mpl::cmp(n, nn, k.n, k.n_limbs) != 0 || mpl::cmp(e, en, k.e, L) != 0)
        rsa_crt_prepare(&k, key.pub.n, key.pub.e, key.d, key.p, key.q, key.u);
    return k;
}

int rsa_secret_key_status(const rsa_secret_key& key) { return prepared(key).status; }

int rsa_raw_private(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_secret_key& key) {
    const size_t k = block_len(static_cast<uint32_t>(mpr_bits_used(key.pub.n)));
    if (len > k) return BLOCK_LENGTH_ERROR;
    const rsa_crt_key& crt = prepared(key);
    if (crt.status != 0) return crt.status;
    limb c[L], m[L];   // the input is public; m holds the result until its check
    const int cn = bytes_to_limbs(c, in, len);
    int status = 0;
    if (mpl::cmp(c, cn, crt.n, crt.n_limbs) >= 0) {
        status = BLOCK_DATA_ERROR;
    } else if (rsa_crt_private(m, c, &key.crt) != 0) {
        status = BLOCK_DATA_ERROR;   // parts of the key that do not belong together
    } else {
        limbs_to_bytes(out, k, m, crt.n_limbs);
        *out_len = k;
    }
    wipe_all(c, m);
    return status;
}

int pkcs_wrap_type2(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_public_record* key,
                    pad_rand_context* pad) {
    const size_t k = block_len(key->bits);
    if (len + 11 > k) return BLOCK_LENGTH_ERROR;
    uint8_t block[MAX_RSA_MODULUS_LEN];   // holds the session key: wiped below
    block[0] = 0x00;
    block[1] = 0x02;
    int status = 0;
    for (size_t i = 2; i < k - len - 1; ++i) {
        uint8_t b = 0;
        while (b == 0)
            if ((status = pad_rand_bytes(pad, &b, 1)) != 0) break;
        if (status != 0) break;
        block[i] = b;
    }
    if (status == 0) {
        block[k - len - 1] = 0x00;
        std::memcpy(block + k - len, in, len);
        status = rsa_raw_public(out, out_len, block, k, key);
    }
    mpl::wipe(block, sizeof block);
    return status;
}

int pkcs_unwrap_type2(uint8_t* out, size_t len, uint64_t* well_formed, const uint8_t* in, size_t in_len,
                      const rsa_secret_key& key) {
    const size_t k = block_len(static_cast<uint32_t>(mpr_bits_used(key.pub.n)));
    if (in_len > k || len + 11 > k) return BLOCK_LENGTH_ERROR;
    uint8_t block[MAX_RSA_MODULUS_LEN];   // the opened session-key block: wiped below
    size_t blen = 0;
    int status = rsa_raw_private(block, &blen, in, in_len, key);
    if (status == 0 && blen != k) status = BLOCK_LENGTH_ERROR;
    if (status == 0) {
        // The private operation hands its result on as public (it is a
        // signature there); this one is a session key, secret again.
        ct_classify(block, k);
        // The separator's place follows from the lengths, which are not
        // secret; the bytes are. Every byte is looked at and the faults are
        // or-ed together: 0x00 0x02, non-zero padding up to the separator,
        // a zero separator.
        const size_t sep = k - len - 1;
        uint64_t fault = uint64_t(block[0]) | uint64_t(block[1] ^ 0x02) | uint64_t(block[sep]);
        for (size_t i = 2; i < sep; ++i) fault |= (uint64_t(block[i]) - 1) >> 63;   // 1 for a zero byte
        *well_formed = ct_mask(1 - ct_nonzero(fault));
        std::memcpy(out, block + sep + 1, len);
    }
    mpl::wipe(block, sizeof block);
    return status;
}

int pkcs_wrap_type1(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_secret_key& key) {
    const size_t k = block_len(static_cast<uint32_t>(mpr_bits_used(key.pub.n)));
    if (len + 11 > k) return BLOCK_LENGTH_ERROR;
    uint8_t block[MAX_RSA_MODULUS_LEN];
    block[0] = 0x00;
    block[1] = 0x01;
    std::memset(block + 2, 0xFF, k - len - 3);
    block[k - len - 1] = 0x00;
    std::memcpy(block + k - len, in, len);
    int status = rsa_raw_private(out, out_len, block, k, key);
    mpl::wipe(block, sizeof block);
    return status;
}

int pkcs_unwrap_type1(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_public_record* key) {
    const size_t k = block_len(key->bits);
    if (len > k) return BLOCK_LENGTH_ERROR;
    uint8_t block[MAX_RSA_MODULUS_LEN];
    size_t blen = 0;
    int status = rsa_raw_public(block, &blen, in, len, key);
    status = check_opened_block(status, blen, k, block, 0x01);
    if (status == 0) {
        size_t i = 2;
        while (i < k - 1 && block[i] == 0xFF) ++i;
        if (block[i] != 0x00 || i < 10) {
            status = BLOCK_DATA_ERROR;
        } else {
            *out_len = k - i - 1;
            std::memcpy(out, block + i + 1, k - i - 1);
        }
    }
    mpl::wipe(block, sizeof block);
    return status;
}

}  // namespace zuk
