// RSA keys shared between OpenSSL and the registers, for the RSA tests.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstring>

#include "crypto/mp.h"
#include "crypto/rsaglue2.h"

namespace rsatest {

inline void bn_to_register(zuk::mp_unit* r, const BIGNUM* b) {
    std::memset(r, 0, sizeof(zuk::mp_register));
    BN_bn2lebinpad(b, reinterpret_cast<unsigned char*>(r), sizeof(zuk::mp_register));
}

inline BIGNUM* register_to_bn(const zuk::mp_unit* r) {
    return BN_lebin2bn(reinterpret_cast<const unsigned char*>(r), sizeof(zuk::mp_register), nullptr);
}

// A secret key record from loose registers (read at the current precision),
// for keys made or changed part by part (what the key made of its parts
// before is wiped first).
inline void fill_secret_key(zuk::rsa_secret_key& k, const zuk::mp_unit* n, const zuk::mp_unit* e,
                            const zuk::mp_unit* d, const zuk::mp_unit* p, const zuk::mp_unit* q,
                            const zuk::mp_unit* u) {
    k.wipe_secret();
    zuk::mpr_copy(k.pub.n, n);
    zuk::mpr_copy(k.pub.e, e);
    zuk::mpr_copy(k.d, d);
    zuk::mpr_copy(k.p, p);
    zuk::mpr_copy(k.q, q);
    zuk::mpr_copy(k.u, u);
}

// An OpenSSL key and the same key as registers, with p < q and
// u = p^-1 mod q as the register side keeps them.
struct TestKey {
    RSA* rsa = nullptr;
    zuk::rsa_secret_key rec;   // the key as the operations take it
    zuk::mp_register& n = rec.pub.n;
    zuk::mp_register& e = rec.pub.e;
    zuk::mp_register& d = rec.d;
    zuk::mp_register& p = rec.p;
    zuk::mp_register& q = rec.q;
    zuk::mp_register& u = rec.u;
    int bits = 0;

    TestKey(int modulus_bits, unsigned long exponent) : bits(modulus_bits) {
        rsa = RSA_new();
        BIGNUM* be = BN_new();
        BN_set_word(be, exponent);
        RSA_generate_key_ex(rsa, modulus_bits, be, nullptr);
        BN_free(be);
        const BIGNUM *bn_n, *bn_e, *bn_d, *bn_p, *bn_q;
        RSA_get0_key(rsa, &bn_n, &bn_e, &bn_d);
        RSA_get0_factors(rsa, &bn_p, &bn_q);
        if (BN_cmp(bn_p, bn_q) > 0) std::swap(bn_p, bn_q);
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM* bn_u = BN_mod_inverse(nullptr, bn_p, bn_q, ctx);
        BN_CTX_free(ctx);
        bn_to_register(n, bn_n);
        bn_to_register(e, bn_e);
        bn_to_register(d, bn_d);
        bn_to_register(p, bn_p);
        bn_to_register(q, bn_q);
        bn_to_register(u, bn_u);
        BN_free(bn_u);
    }
    ~TestKey() { RSA_free(rsa); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
    int k() const { return (bits + 7) / 8; }
};

}  // namespace rsatest
