// The prime search and key generation: the small-prime table, next_prime's
// table and window cases, the Fermat test, derive_rsa_keys' exponent rule,
// and whole key pairs at 512, 1024 and 2048 bits checked with GMP and by
// OpenSSL verifying a signature made with the new key.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gmp.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <vector>

#include "crypto/primes.h"
#include "crypto/random.h"
#include "crypto/rsa_keygen.h"
#include "crypto/rsaglue2.h"
#include "mp_test_util.h"
#include "rsa_test_util.h"

using namespace zuk;
using namespace mptest;

namespace {

struct PrimeSearchTest : ::testing::Test {
    void SetUp() override {
        prime_set_progress(false);
        random_force_os_gather(1);
    }
    void TearDown() override {
        prime_set_progress(true);
        random_force_os_gather(-1);
    }
};

TEST(PrimeTableTest, HoldsEveryPrimeBelow8192) {
    mpz_t z;
    mpz_init_set_ui(z, 1);
    for (int i = 0; i < SMALL_PRIME_COUNT; ++i) {
        mpz_nextprime(z, z);
        ASSERT_EQ(small_primes[i], mpz_get_ui(z)) << i;
    }
    EXPECT_EQ(small_primes[SMALL_PRIME_COUNT], 0);
    mpz_nextprime(z, z);
    EXPECT_GT(mpz_get_ui(z), 8192u);
    mpz_clear(z);
}

TEST_F(PrimeSearchTest, NextPrimeFromTableAndAbove) {
    PrecisionScope ps(4);
    mp_register r;
    struct Case {
        uint32_t from, want;
    };
    for (Case c : {Case{100, 101}, Case{8190, 8191}, Case{0, 2}, Case{1, 2}, Case{2, 3}}) {
        mpr_set_small(r, c.from);
        EXPECT_EQ(next_prime(r), 0);
        EXPECT_EQ(r[0], c.want) << c.from;
    }
    // From 8191 the search goes above the table, to a prime == 3 mod 4.
    mpr_set_small(r, 8191);
    EXPECT_EQ(next_prime(r), 0);
    mpz_t z, want;
    mpz_inits(z, want, nullptr);
    to_mpz(z, r, 4);
    EXPECT_NE(mpz_probab_prime_p(z, 25), 0);
    EXPECT_EQ(mpz_fdiv_ui(z, 4), 3u);
    EXPECT_EQ(mpz_get_ui(z), 8219u);   // the first prime == 3 mod 4 above 8192
    // A large start: the prime found is the first == 3 mod 4 above it.
    std::mt19937_64 rng(42);
    random_mpz(z, 120, rng);
    from_mpz(r, z, 4);
    ASSERT_EQ(next_prime(r), 0);
    mpz_add_ui(want, z, 1);
    mpz_setbit(want, 0);
    mpz_setbit(want, 1);
    while (!mpz_probab_prime_p(want, 25)) mpz_add_ui(want, want, 4);
    to_mpz(z, r, 4);
    EXPECT_EQ(mpz_cmp(z, want), 0);
    EXPECT_EQ(unit_precision(), 4);
    mpz_clears(z, want, nullptr);
}

TEST_F(PrimeSearchTest, FermatTestSeparatesPrimesFromComposites) {
    PrecisionScope ps(8);
    mpz_t z, a;
    mpz_inits(z, a, nullptr);
    mp_register r;
    mpz_set_str(z, "170141183460469231731687303715884105727", 10);   // 2^127 - 1
    from_mpz(r, z, 8);
    EXPECT_EQ(fermat_test(r), 1);
    mpz_mul_ui(a, z, 3);
    from_mpz(r, a, 8);
    EXPECT_EQ(fermat_test(r), 0);
    mpz_set_ui(z, 1);
    mpz_mul_2exp(z, z, 89);
    mpz_sub_ui(z, z, 1);   // 2^89 - 1, prime
    mpz_nextprime(a, z);
    mpz_mul(a, a, z);      // product of two primes
    from_mpz(r, a, 8);
    EXPECT_EQ(fermat_test(r), 0);
    mpz_clears(z, a, nullptr);
}

TEST_F(PrimeSearchTest, RandomPrimeHasExactlyTheBitsAsked) {
    PrecisionScope ps(10);
    for (int bits : {40, 64, 65, 97, 256}) {
        mp_register r;
        ASSERT_EQ(random_prime(r, bits), 0);
        EXPECT_EQ(mpr_bits_used(r), bits);
        mpz_t z;
        mpz_init(z);
        to_mpz(z, r, 10);
        EXPECT_TRUE(mpz_tstbit(z, bits - 2));
        EXPECT_NE(mpz_probab_prime_p(z, 25), 0);
        EXPECT_EQ(mpz_fdiv_ui(z, 4), 3u);
        mpz_clear(z);
    }
}

// The first prime == 3 mod 4 at or above z.
void next_prime_3_mod_4(mpz_t p, const mpz_t z) {
    mpz_sub_ui(p, z, 1);
    do mpz_nextprime(p, p);
    while (mpz_fdiv_ui(p, 4) != 3);
}

// A window that holds no prime (64-bit candidates: 193 of them, offsets 0
// to 768) ends next_prime with its status; the search of a given size goes
// on after it and finds the first prime above.
TEST_F(PrimeSearchTest, SearchGoesOnPastAWindowWithoutAPrime) {
    PrecisionScope ps(10);
    mpz_t s, p, gap;
    mpz_inits(s, p, gap, nullptr);
    // From prime to prime (== 3 mod 4) until two lie more than 768 apart.
    mpz_set_str(s, "c000000000000003", 16);
    next_prime_3_mod_4(p, s);
    for (;;) {
        mpz_add_ui(s, p, 4);  // the candidate after a prime starts a window
        next_prime_3_mod_4(p, s);
        mpz_sub(gap, p, s);
        if (mpz_cmp_ui(gap, 768) > 0) break;
    }
    mp_register r, start;
    mpz_sub_ui(s, s, 1);  // next_prime adds 1 first
    from_mpz(start, s, 10);
    mpr_copy(r, start);
    EXPECT_LT(next_prime(r), 0);
    mpr_copy(r, start);
    ASSERT_EQ(next_prime_of_bits(r, 64), 0);
    mpz_t got;
    mpz_init(got);
    to_mpz(got, r, 10);
    EXPECT_EQ(mpz_cmp(got, p), 0);
    mpz_clears(s, p, gap, got, nullptr);
}

TEST(PrimeDeriveTest, ExponentRule) {
    PrecisionScope ps(4);
    struct Case {
        uint32_t p, q;
        int ebits;
        uint32_t want_e;
    };
    // (p-1)(q-1) for 103 and 107 is 2 * 3 * 17 * 2 * 53: 17 is skipped.
    // For 11 and 23 it is 2 * 5 * 2 * 11 = 220: 17 works; ebits 4 gives 9.
    const Case cases[] = {
        {103, 107, 0, 19},
        {11, 23, 0, 17},
        {11, 23, 4, 9},
        {23, 11, 1, 3},     // swapped into p < q; ebits below 2 becomes 2
        {11, 23, 30, 67},   // lowered to bit length of phi (8) - 1 = 7 bits: 65 shares 5, so 67
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p << " " << c.q << " " << c.ebits);
        mp_register n, e, d, p, q, u;
        mpr_set_small(p, c.p);
        mpr_set_small(q, c.q);
        derive_rsa_keys(n, e, d, p, q, u, c.ebits);
        uint32_t lp = std::min(c.p, c.q), lq = std::max(c.p, c.q);
        EXPECT_EQ(p[0], lp);
        EXPECT_EQ(q[0], lq);
        EXPECT_EQ(n[0], lp * lq);
        uint32_t phi = (lp - 1) * (lq - 1);
        uint32_t g = std::gcd(lp - 1, lq - 1), lambda = phi / g;
        EXPECT_EQ(e[0], c.want_e);
        EXPECT_EQ(std::gcd(e[0], phi), 1u);
        EXPECT_EQ(static_cast<uint64_t>(e[0]) * d[0] % lambda, 1u);
        EXPECT_LT(d[0], lambda);
        EXPECT_EQ(static_cast<uint64_t>(u[0]) * lp % lq, 1u);
    }
}

// A whole key pair, checked with GMP and OpenSSL.
void check_key_pair(int bits, int ebits) {
    mp_register n, e, d, p, q, u;
    ASSERT_EQ(rsa_make_key_pair(n, e, d, p, q, u, bits, ebits), 0);
    const int units = unit_precision();
    EXPECT_EQ(units, (bits + 32) / 32);
    mpz_t zn, ze, zd, zp, zq, zu, t, lambda;
    mpz_inits(zn, ze, zd, zp, zq, zu, t, lambda, nullptr);
    to_mpz(zn, n, units);
    to_mpz(ze, e, units);
    to_mpz(zd, d, units);
    to_mpz(zp, p, units);
    to_mpz(zq, q, units);
    to_mpz(zu, u, units);
    EXPECT_EQ(mpz_sizeinbase(zn, 2), static_cast<size_t>(bits));
    EXPECT_LT(mpz_cmp(zp, zq), 0);
    EXPECT_EQ(mpz_sizeinbase(zp, 2), static_cast<size_t>(bits / 2));
    EXPECT_EQ(mpz_sizeinbase(zq, 2), static_cast<size_t>(bits - bits / 2));
    EXPECT_EQ(mpz_fdiv_ui(zp, 4), 3u);
    EXPECT_EQ(mpz_fdiv_ui(zq, 4), 3u);
    EXPECT_NE(mpz_probab_prime_p(zp, 30), 0);
    EXPECT_NE(mpz_probab_prime_p(zq, 30), 0);
    mpz_mul(t, zp, zq);
    EXPECT_EQ(mpz_cmp(t, zn), 0);
    mpz_sub_ui(t, zp, 1);
    mpz_sub_ui(lambda, zq, 1);
    mpz_lcm(lambda, lambda, t);
    mpz_mul(t, ze, zd);
    mpz_mod(t, t, lambda);
    EXPECT_EQ(mpz_cmp_ui(t, 1), 0) << "e*d mod lcm(p-1, q-1)";
    mpz_mul(t, zu, zp);
    mpz_mod(t, t, zq);
    EXPECT_EQ(mpz_cmp_ui(t, 1), 0) << "u*p mod q";
    if (ebits == 0) {
        EXPECT_LE(mpz_get_ui(ze), 100u);   // the first odd from 17 coprime to phi
    }

    // OpenSSL verifies a signature made with the new key.
    uint8_t digest[20];
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(i * 13);
    mp_register sig;
    rsa_secret_key key;
    rsatest::fill_secret_key(key, n, e, d, p, q, u);
    ASSERT_EQ(rsa_sign_digest(sig, digest, 20, key), 0);
    RSA* rsa = RSA_new();
    auto bn = [units](const mp_unit* r) {
        return BN_lebin2bn(reinterpret_cast<const unsigned char*>(r), units * 4, nullptr);
    };
    RSA_set0_key(rsa, bn(n), bn(e), nullptr);
    std::vector<uint8_t> sb((bits + 7) / 8);
    BIGNUM* bs = bn(sig);
    BN_bn2binpad(bs, sb.data(), sb.size());
    BN_free(bs);
    EXPECT_EQ(RSA_verify(NID_sha1, digest, 20, sb.data(), sb.size(), rsa), 1);
    RSA_free(rsa);
    mpz_clears(zn, ze, zd, zp, zq, zu, t, lambda, nullptr);
}

TEST_F(PrimeSearchTest, KeyPairs512And1024) {
    check_key_pair(512, 0);
    check_key_pair(1024, 0);
    check_key_pair(1024, 17);   // a 17-bit exponent: 65537 or the next odd coprime
}

TEST_F(PrimeSearchTest, KeyPair2048) { check_key_pair(2048, 0); }

TEST_F(PrimeSearchTest, SizesAreClampedAndOversizedKeysFailTheSelfTest) {
    mp_register n, e, d, p, q, u;
    // 30 bits become 64; such a key is too small for its own self-test.
    EXPECT_EQ(rsa_make_key_pair(n, e, d, p, q, u, 30, 0), -4);
    EXPECT_EQ(mpr_bits_used(n), 64);
    EXPECT_EQ(unit_precision(), 3);
    // 2100 bits: a modulus over 2048 bits, refused by the RSA layer.
    EXPECT_EQ(rsa_make_key_pair(n, e, d, p, q, u, 2100, 0), -3);
    EXPECT_EQ(mpr_bits_used(n), 2100);
}

}  // namespace
