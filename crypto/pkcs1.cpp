// The RSA block layer: the raw public and Chinese-remainder private
// operations on big-endian byte strings, and PKCS #1 v1.5 block types 1
// (signatures, 0xFF padding) and 2 (encryption, random non-zero padding).
// Blocks, key limbs and every intermediate are wiped before returning.
#include <cstring>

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
int check_modexp(const mpl::modpow_job& j) {
    if (j.mn == 0) return -1;
    if (mpl::cmp(j.e, j.en, j.m, j.mn) >= 0 || mpl::cmp(j.b, j.bn, j.m, j.mn) >= 0) return -1;
    if (j.bn == 0 && mpl::norm(j.e, j.en) == 0) return -1;
    return 0;
}

// b^e mod m after those checks.
int modexp_bridge(limb* r, const limb* b, int bn, const limb* e, int en, const limb* m, int mn) {
    if (check_modexp({r, b, bn, e, en, m, mn}) != 0) return -1;
    mpl::modpow(r, b, bn, e, en, m, mn);
    return 0;
}

// The two half-size exponentiations of the private operation with the same
// checks, run at once where the arithmetic gains from it.
int modexp_pair(const mpl::modpow_job& x, const mpl::modpow_job& y) {
    if (check_modexp(x) != 0 || check_modexp(y) != 0) return -1;
    mpl::modpow2(x, y);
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

int rsa_raw_private(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_private_record* key) {
    const size_t k = block_len(key->bits);
    if (len > k) return BLOCK_LENGTH_ERROR;
    // All of these hold key material or plaintext.
    limb c[L], n[L], P[L], Q[L], dP[L], dQ[L], coef[L], cP[L], cQ[L], mP[L], mQ[L], t[L], w[2 * L];
    int cn = bytes_to_limbs(c, in, len);
    int nn = bytes_to_limbs(n, key->modulus, MAX_RSA_MODULUS_LEN);
    int Pn = bytes_to_limbs(P, key->prime[0], MAX_RSA_PRIME_LEN);
    int Qn = bytes_to_limbs(Q, key->prime[1], MAX_RSA_PRIME_LEN);
    int dPn = bytes_to_limbs(dP, key->prime_exponent[0], MAX_RSA_PRIME_LEN);
    int dQn = bytes_to_limbs(dQ, key->prime_exponent[1], MAX_RSA_PRIME_LEN);
    int coefn = bytes_to_limbs(coef, key->coefficient, MAX_RSA_PRIME_LEN);
    int status = 0;
    if (mpl::cmp(c, cn, n, nn) >= 0) {
        status = BLOCK_DATA_ERROR;
    } else if (Pn == 0 || Qn == 0) {
        status = -1;
    } else {
        // c mod P, c mod Q, the two half-size exponentiations.
        mpl::mod(cP, c, cn, P, Pn);
        mpl::mod(cQ, c, cn, Q, Qn);
        if (modexp_pair({mP, cP, mpl::norm(cP, Pn), dP, dPn, P, Pn}, {mQ, cQ, mpl::norm(cQ, Qn), dQ, dQn, Q, Qn}) !=
            0) {
            status = -1;
        } else {
            // t = (mP - mQ) mod P; mQ is reduced mod P first so that a key
            // whose primes are out of order still gives the right answer.
            limb mQP[L];
            mpl::mod(mQP, mQ, Qn, P, Pn);
            if (mpl::cmp(mP, Pn, mQP, Pn) >= 0) {
                mpl::sub_n(t, mP, mQP, Pn);
            } else {
                mpl::sub_n(t, mQP, mP, Pn);   // mQ - mP, then P - that
                mpl::sub_n(t, P, t, Pn);
            }
            mpl::wipe(mQP, sizeof mQP);
            // t = t * coefficient mod P
            int tn = mpl::norm(t, Pn);
            if (tn == 0 || coefn == 0) {
                for (int i = 0; i < Pn; ++i) t[i] = 0;
            } else {
                mpl::mul(w, t, tn, coef, coefn);
                mpl::mod(t, w, tn + coefn, P, Pn);
            }
            // result = t * Q + mQ, below n for a well-formed key.
            for (int i = 0; i < 2 * L; ++i) w[i] = 0;
            tn = mpl::norm(t, Pn);
            if (tn > 0) mpl::mul(w, t, tn, Q, Qn);
            limb carry = mpl::add_n(w, w, mQ, Qn);
            for (int i = Qn; carry && i < 2 * L; ++i) carry = ++w[i] == 0;
            int wn = mpl::norm(w, 2 * L);
            if (wn > nn || mpl::cmp(w, wn, n, nn) >= 0) {
                status = -1;   // inconsistent key
            } else {
                limbs_to_bytes(out, k, w, nn);
                *out_len = k;
            }
        }
    }
    wipe_all(c, n, P, Q, dP, dQ, coef, cP, cQ, mP, mQ, t, w);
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

int pkcs_unwrap_type2(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_private_record* key) {
    const size_t k = block_len(key->bits);
    if (len > k) return BLOCK_LENGTH_ERROR;
    uint8_t block[MAX_RSA_MODULUS_LEN];   // the opened session-key block: wiped below
    size_t blen = 0;
    int status = rsa_raw_private(block, &blen, in, len, key);
    status = check_opened_block(status, blen, k, block, 0x02);
    if (status == 0) {
        size_t i = 2;
        while (i < k - 1 && block[i] != 0) ++i;
        size_t start = i + 1;
        if (block[i] != 0 || start >= k || i < 10) {
            status = BLOCK_DATA_ERROR;
        } else {
            *out_len = k - start;
            std::memcpy(out, block + start, k - start);
        }
    }
    mpl::wipe(block, sizeof block);
    return status;
}

int pkcs_wrap_type1(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_private_record* key) {
    const size_t k = block_len(key->bits);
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
