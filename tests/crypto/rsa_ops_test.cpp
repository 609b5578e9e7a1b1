// The four RSA operations against OpenSSL on the same keys (both ways), the
// block-format edge cases, the status mapping, the padding generator, and
// the interop fixtures made by an independent implementation.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <algorithm>
#include <gmp.h>
#include <gtest/gtest.h>
#include <openssl/md5.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "crypto/mp.h"
#include "crypto/mpi.h"
#include "crypto/rsa_keygen.h"
#include "crypto/rsa_usable.h"
#include "crypto/rsaglue2.h"
#include "rsa_test_util.h"

using namespace zuk;
using namespace rsatest;

namespace {

// Register routines work at a global precision, so each test using this fixture starts by setting
// it to the full width. Without that, mpr_copy in fill_secret_key could copy only part of a
// number.
struct RsaOpsTest : ::testing::Test {
    void SetUp() override { mpr_set_precision(MAX_UNITS); }
};

// Keys are slow to make: one of each size for the whole program.
TestKey& key_of(int bits) {
    // The statics live until the program ends, so a returned reference stays valid, and all tests
    // asking for a size share one key: copy its parts before changing them. Sizes other than 512
    // and 1024 use the 2048 slot. The 1024-bit key takes exponent 17, which gives the tests a
    // second public exponent.
    static std::unique_ptr<TestKey> k512, k1024, k2048;
    std::unique_ptr<TestKey>& slot = bits == 512 ? k512 : bits == 1024 ? k1024 : k2048;
    if (!slot) slot = std::make_unique<TestKey>(bits, bits == 1024 ? 17 : 65537);
    return *slot;
}

// Gives the value as k big-endian bytes, padded with zeros on the left. RSA_verify wants exactly
// the modulus length, so a 127-byte signature under a 1024-bit key must still come out as 128
// bytes.
std::vector<uint8_t> register_bytes(const mp_unit* r, int k) {
    std::vector<uint8_t> out(k);
    BIGNUM* b = register_to_bn(r);
    BN_bn2binpad(b, out.data(), k);
    BN_free(b);
    return out;
}

// The reverse of register_bytes. bn_to_register clears the whole register first, so units left
// from a longer value cannot survive.
void bytes_to_register(mp_unit* r, const uint8_t* p, size_t n) {
    BIGNUM* b = BN_bin2bn(p, static_cast<int>(n), nullptr);
    bn_to_register(r, b);
    BN_free(b);
}

// A key below OpenSSL's minimum size: two GMP primes with their top bits
// set, the rest derived here.
void small_key(mp_unit* n, mp_unit* e, mp_unit* d, mp_unit* p, mp_unit* q, mp_unit* u, int p_bits, int q_bits) {
    mpz_t z;
    mpz_init(z);
    for (mp_unit* r : {p, q}) {
        mpz_set_ui(z, r == p ? 0xC3A5u : 0xE1F7u);
        mpz_mul_2exp(z, z, (r == p ? p_bits : q_bits) - 16);
        mpz_nextprime(z, z);
        mpr_clear(r);
        mpz_export(r, nullptr, -1, sizeof(mp_unit), 0, 0, z);
    }
    mpz_clear(z);
    derive_rsa_keys(n, e, d, p, q, u, 0);
}

class RsaInteropTest : public RsaOpsTest, public ::testing::WithParamInterface<int> {};

TEST_P(RsaInteropTest, OurSignaturesVerifyInOpenSslAndBack) {
    TestKey& key = key_of(GetParam());
    // Seeding with the key size makes a failing run repeatable; the other tests of this suite add
    // 1 and 2 to get different bytes.
    std::mt19937_64 rng(GetParam());
    // The length alone selects the digest algorithm on our side: 16 bytes means MD5, 20 means
    // SHA-1. OpenSSL gets the matching NID and builds its own DigestInfo, so verification also
    // proves that ours has the same bytes.
    for (int len : {16, 20}) {
        SCOPED_TRACE(len);
        uint8_t digest[20];
        for (auto& b : digest) b = static_cast<uint8_t>(rng());
        mp_register sig;
        ASSERT_EQ(rsa_sign_digest(sig, digest, len, key.rec), 0);
        std::vector<uint8_t> sb = register_bytes(sig, key.k());
        EXPECT_EQ(RSA_verify(len == 16 ? NID_md5 : NID_sha1, digest, len, sb.data(), sb.size(), key.rsa), 1);

        // OpenSSL's signature opens here to the same digest.
        std::vector<uint8_t> theirs(RSA_size(key.rsa));
        unsigned slen = 0;
        ASSERT_EQ(RSA_sign(len == 16 ? NID_md5 : NID_sha1, digest, len, theirs.data(), &slen, key.rsa), 1);
        bytes_to_register(sig, theirs.data(), slen);
        uint8_t back[RSA_MAX_BLOCK_BYTES];
        // On success the return value is the digest length, so this one comparison covers both the
        // status and the size.
        ASSERT_EQ(rsa_open_signature(back, sizeof back, sig, key.rec.pub), len);
        EXPECT_EQ(0, memcmp(back, digest, len));
    }
}

TEST_P(RsaInteropTest, SealedKeysOpenInOpenSslAndBack) {
    TestKey& key = key_of(GetParam());
    std::mt19937_64 rng(GetParam() + 1);
    uint8_t session[19];
    for (auto& b : session) b = static_cast<uint8_t>(rng());
    mp_register sealed;
    ASSERT_EQ(rsa_seal_session_key(sealed, session, sizeof session, key.rec.pub), 0);
    std::vector<uint8_t> cb = register_bytes(sealed, key.k());
    std::vector<uint8_t> plain(RSA_size(key.rsa));
    ASSERT_EQ(RSA_private_decrypt(cb.size(), cb.data(), plain.data(), key.rsa, RSA_PKCS1_PADDING),
              static_cast<int>(sizeof session));
    EXPECT_EQ(0, memcmp(plain.data(), session, sizeof session));

    std::vector<uint8_t> theirs(RSA_size(key.rsa));
    int clen = RSA_public_encrypt(sizeof session, session, theirs.data(), key.rsa, RSA_PKCS1_PADDING);
    ASSERT_GT(clen, 0);
    bytes_to_register(sealed, theirs.data(), clen);
    opened_session_key out;
    ASSERT_EQ(rsa_open_session_key(out, sizeof session, sealed, key.rec), 0);
    EXPECT_EQ(out.accepted, ~uint64_t(0));
    EXPECT_EQ(0, memcmp(out.data, session, sizeof session));
}

// The private operation gives c^d mod n on every kernel, for primes stored
// either way round, and again on the same key (its blinding renewed every
// few operations, squared between).
TEST_P(RsaInteropTest, PrivateOperationEqualsPlainPower) {
    TestKey& key = key_of(GetParam());
    const BIGNUM *bn_n, *bn_e, *bn_d;
    RSA_get0_key(key.rsa, &bn_n, &bn_e, &bn_d);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* t = BN_new();
    rsa_secret_key swapped;   // p > q, u = p^-1 mod q for that order
    {
        BIGNUM* bp = register_to_bn(key.p);
        BIGNUM* bq = register_to_bn(key.q);
        BIGNUM* bu = BN_mod_inverse(nullptr, bq, bp, ctx);
        mp_register u;
        bn_to_register(u, bu);
        fill_secret_key(swapped, key.n, key.e, key.d, key.q, key.p, u);
        BN_free(bp);
        BN_free(bq);
        BN_free(bu);
    }
    std::mt19937_64 rng(GetParam() + 2);
    for (int kernel : {0, 1, 2}) {
        mpl::addmul_kernel(kernel);
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(testing::Message() << "kernel " << kernel << " round " << round);
            std::vector<uint8_t> in(key.k());
            for (auto& b : in) b = static_cast<uint8_t>(rng());
            in[0] &= 0x7F;
            if (round == 0) std::fill(in.begin(), in.end() - 1, 0);   // a tiny input
            BIGNUM* c = BN_bin2bn(in.data(), in.size(), nullptr);
            if (BN_cmp(c, bn_n) >= 0) BN_sub(c, c, bn_n);
            BN_bn2binpad(c, in.data(), in.size());
            BN_mod_exp(t, c, bn_d, bn_n, ctx);
            std::vector<uint8_t> want(key.k()), got(key.k());
            BN_bn2binpad(t, want.data(), want.size());
            size_t got_len = 0;
            const rsa_secret_key& k = round % 2 ? swapped : key.rec;
            ASSERT_EQ(rsa_raw_private(got.data(), &got_len, in.data(), in.size(), k), 0);
            EXPECT_EQ(got_len, static_cast<size_t>(key.k()));
            EXPECT_EQ(got, want);
            BN_free(c);
        }
    }
    mpl::addmul_kernel(-1);
    BN_free(t);
    BN_CTX_free(ctx);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RsaInteropTest, ::testing::Values(512, 1024, 2048));

// Encrypts a hand-made block with the private key (no padding), as a
// signature whose block layout the test chooses.
void forge_signature(mp_unit* sig, TestKey& key, const std::vector<uint8_t>& block) {
    // Without padding, OpenSSL takes only a block of exactly k bytes whose value is below the
    // modulus; a leading zero byte ensures the latter. A failed ASSERT here leaves this helper
    // only, and the calling test goes on.
    std::vector<uint8_t> out(key.k());
    ASSERT_EQ(RSA_private_encrypt(block.size(), block.data(), out.data(), key.rsa, RSA_NO_PADDING), key.k());
    bytes_to_register(sig, out.data(), out.size());
}

std::vector<uint8_t> type1_block(int k, int ff_count, const uint8_t* data, size_t len) {
    // The caller must choose ff_count + 3 + len == k. For k = 128 with 91 padding bytes and 34
    // data bytes, 0xFF fills 2 to 92, the separator is at 93 and the data start at 94.
    std::vector<uint8_t> b(k, 0);
    b[1] = 0x01;
    for (int i = 0; i < ff_count; ++i) b[2 + i] = 0xFF;
    // b[2 + ff_count] stays 0, the separator; the data fill the rest.
    if (len > 0) std::memcpy(b.data() + k - len, data, len);
    return b;
}

TEST_F(RsaOpsTest, SignatureBlockErrors) {
    TestKey& key = key_of(1024);
    const int k = key.k();
    uint8_t digest[16] = {1, 2, 3};
    std::vector<uint8_t> data(18 + 16);
    std::copy(MD5_DIGEST_INFO, MD5_DIGEST_INFO + 18, data.begin());
    std::copy(digest, digest + 16, data.begin() + 18);
    uint8_t back[RSA_MAX_BLOCK_BYTES];
    mp_register sig;
    struct Case {
        const char* what;
        int ff;                      // 0xFF bytes of padding
        std::vector<uint8_t> data;   // after the separator
        int want;
    };
    std::vector<uint8_t> other_info = data;
    other_info[12] = 0x04;   // a DigestInfo naming another algorithm
    std::vector<Case> cases = {
        {"well formed", k - 3 - 34, data, 16},
        {"only 8 bytes of padding", 8, std::vector<uint8_t>(k - 3 - 8, 0x55), RSA_UNKNOWN_DIGEST_INFO},
        {"unknown DigestInfo", k - 3 - 34, other_info, RSA_UNKNOWN_DIGEST_INFO},
        {"shorter than its DigestInfo", k - 3 - 10, std::vector<uint8_t>(MD5_DIGEST_INFO, MD5_DIGEST_INFO + 10),
         RSA_SHORT_DIGEST_INFO},
        {"empty data", k - 3, {}, RSA_SHORT_DIGEST_INFO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(static_cast<int>(c.ff + 3 + c.data.size()), k);
        forge_signature(sig, key, type1_block(k, c.ff, c.data.data(), c.data.size()));
        EXPECT_EQ(rsa_open_signature(back, sizeof back, sig, key.rec.pub), c.want);
    }
    // Padding must be 0xFF throughout: one 0xFE byte (first, in the middle,
    // last) makes the block malformed. Accepting other nonzero bytes would
    // let a signature for a small exponent be forged with garbage in them.
    for (int at : {2, k / 2, k - 34 - 2}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> fe = type1_block(k, k - 3 - 34, data.data(), data.size());
        ASSERT_EQ(fe[at], 0xFF);
        fe[at] = 0xFE;
        forge_signature(sig, key, fe);
        EXPECT_EQ(rsa_open_signature(back, sizeof back, sig, key.rec.pub), RSA_MALFORMED_BLOCK);
    }
    // Seven bytes of 0xFF, then the separator: malformed.
    std::vector<uint8_t> b(k, 0x33);
    b[0] = 0;
    b[1] = 1;
    for (int i = 2; i < 9; ++i) b[i] = 0xFF;
    b[9] = 0;
    forge_signature(sig, key, b);
    EXPECT_EQ(rsa_open_signature(back, sizeof back, sig, key.rec.pub), RSA_MALFORMED_BLOCK);
    // A type-2 block where a type-1 block belongs.
    b[1] = 2;
    forge_signature(sig, key, b);
    EXPECT_EQ(rsa_open_signature(back, sizeof back, sig, key.rec.pub), RSA_MALFORMED_BLOCK);
    // Padding that never reaches a zero byte.
    std::fill(b.begin() + 2, b.end(), 0xFF);
    b[1] = 1;
    forge_signature(sig, key, b);
    EXPECT_EQ(rsa_open_signature(back, sizeof back, sig, key.rec.pub), RSA_MALFORMED_BLOCK);
    // A signature value not below the modulus.
    mpr_copy(sig, key.n);
    EXPECT_EQ(rsa_open_signature(back, sizeof back, sig, key.rec.pub), RSA_MALFORMED_BLOCK);
    // A signature longer than the modulus.
    mpr_set_small(sig, 1);
    sig[40] = 1;
    EXPECT_EQ(rsa_open_signature(back, sizeof back, sig, key.rec.pub), RSA_INPUT_TOO_LONG);
}

TEST_F(RsaOpsTest, SignatureWithLeadingZeroBytesOpens) {
    TestKey& key = key_of(512);
    uint8_t digest[16] = {};
    uint8_t back[RSA_MAX_BLOCK_BYTES];
    mp_register sig;
    // Try digests until the signature value is a byte shorter than the modulus.
    for (int i = 0; i < 20000; ++i) {
        digest[0] = static_cast<uint8_t>(i);
        digest[1] = static_cast<uint8_t>(i >> 8);
        ASSERT_EQ(rsa_sign_digest(sig, digest, 16, key.rec), 0);
        // For the 512-bit key the limit is 8 * 63 = 504 bits, which means that the top byte is
        // zero.
        if (mpr_bits_used(sig) <= 8 * (key.k() - 1)) {
            ASSERT_EQ(rsa_open_signature(back, sizeof back, sig, key.rec.pub), 16);
            EXPECT_EQ(0, memcmp(back, digest, 16));
            return;
        }
    }
    FAIL() << "no short signature found";
}

TEST_F(RsaOpsTest, SessionKeyBlockLayoutAndLimits) {
    TestKey& key = key_of(1024);
    const int k = key.k();
    uint8_t session[118];
    for (int i = 0; i < 118; ++i) session[i] = static_cast<uint8_t>(i + 1);
    mp_register sealed;
    // 16 bytes: 0x00 0x02, 109 non-zero padding bytes, 0x00, the data.
    ASSERT_EQ(rsa_seal_session_key(sealed, session, 16, key.rec.pub), 0);
    std::vector<uint8_t> cb = register_bytes(sealed, k), block(k);
    ASSERT_EQ(RSA_private_decrypt(k, cb.data(), block.data(), key.rsa, RSA_NO_PADDING), k);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 2);
    for (int i = 2; i < 2 + 109; ++i) EXPECT_NE(block[i], 0) << i;
    EXPECT_EQ(block[111], 0);
    EXPECT_EQ(0, memcmp(block.data() + 112, session, 16));
    // 117 bytes fit a 1024-bit key, 118 do not.
    ASSERT_EQ(rsa_seal_session_key(sealed, session, 117, key.rec.pub), 0);
    opened_session_key out;
    EXPECT_EQ(rsa_open_session_key(out, 117, sealed, key.rec), 0);
    EXPECT_EQ(out.accepted, ~uint64_t(0));
    EXPECT_EQ(0, memcmp(out.data, session, 117));
    mp_register untouched;
    mpr_set_small(untouched, 77);
    EXPECT_EQ(rsa_seal_session_key(untouched, session, 118, key.rec.pub), RSA_INPUT_TOO_LONG);
    EXPECT_EQ(untouched[0], 77u);
    // Only the length sealed opens; 118 bytes cannot be asked of this key.
    opened_session_key shorter;
    EXPECT_EQ(rsa_open_session_key(shorter, 116, sealed, key.rec), 0);
    EXPECT_EQ(shorter.accepted, 0u);
    EXPECT_EQ(rsa_open_session_key(shorter, 118, sealed, key.rec), RSA_INPUT_TOO_LONG);
}

// A block that fails any check opens all the same, into the stand-in: the
// same bytes for the same block, other bytes for another block, never the
// data the block carried.
TEST_F(RsaOpsTest, SessionBlocksThatFailGoOnWithAStandIn) {
    TestKey& key = key_of(1024);
    const int k = key.k();
    const size_t len = 16;
    auto open_block = [&](const std::vector<uint8_t>& block, size_t want, opened_session_key& out) {
        std::vector<uint8_t> c(k);
        EXPECT_EQ(RSA_public_encrypt(k, block.data(), c.data(), key.rsa, RSA_NO_PADDING), k);
        mp_register in;
        bytes_to_register(in, c.data(), k);
        return rsa_open_session_key(out, want, in, key.rec);
    };
    std::vector<uint8_t> good(k, 0x5A);
    good[0] = 0;
    good[1] = 2;
    good[k - 17] = 0;
    for (size_t i = k - len; i < size_t(k); ++i) good[i] = uint8_t(i);
    struct Case {
        const char* what;
        int at;
        uint8_t value;
        size_t want;
        bool accepted;
        int moved_from = -1;   // a separator moved away from here
    } cases[] = {
        {"well formed", 1, 2, len, true},
        {"8 padding bytes, the rest data", 10, 0, size_t(k) - 11, true},
        {"wrong block type", 1, 1, len, false},
        {"first byte not zero", 0, 1, len, false},
        {"separator after 7 padding bytes", 9, 0, len, false},
        {"no separator", k - 17, 0x5A, len, false},
        {"separator one byte late: 15 data bytes", k - 16, 0, len, false, k - 17},
        {"separator one byte early: 17 data bytes", k - 18, 0, len, false, k - 17},
        {"a zero padding byte before the separator", 40, 0, len, false},
    };
    std::vector<std::vector<uint8_t>> stand_ins;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = good;
        if (c.moved_from >= 0) block[c.moved_from] = 0x5A;
        block[c.at] = c.value;
        opened_session_key out, again;
        ASSERT_EQ(open_block(block, c.want, out), 0);
        EXPECT_EQ(out.accepted, c.accepted ? ~uint64_t(0) : 0u);
        const uint8_t* carried = block.data() + k - c.want;
        if (c.accepted) {
            EXPECT_EQ(0, memcmp(out.data, carried, c.want));
        } else {
            EXPECT_NE(0, memcmp(out.data, carried, c.want));
            EXPECT_EQ(0, memcmp(out.data, out.stand_in, c.want));
        }
        ASSERT_EQ(open_block(block, c.want, again), 0);
        EXPECT_EQ(0, memcmp(out.stand_in, again.stand_in, c.want));
        stand_ins.emplace_back(out.stand_in, out.stand_in + len);
    }
    for (size_t i = 1; i < stand_ins.size(); ++i) EXPECT_NE(stand_ins[i], stand_ins[i - 1]) << i;
    // The caller's own checks fold in the same way.
    opened_session_key out;
    ASSERT_EQ(open_block(good, len, out), 0);
    session_key_require(out, ~uint64_t(0), len);
    EXPECT_EQ(0, memcmp(out.data, good.data() + k - len, len));
    session_key_require(out, 0, len);
    EXPECT_EQ(out.accepted, 0u);
    EXPECT_EQ(0, memcmp(out.data, out.stand_in, len));
}

TEST_F(RsaOpsTest, KeysTooLargeAreRefusedBeforeAnyArithmetic) {
    TestKey& key = key_of(1024);
    mp_register big_n, big_p, sig;
    mpr_copy(big_n, key.n);
    big_n[64] = 1;   // 2049 bits
    uint8_t digest[16] = {};
    uint8_t out[RSA_MAX_BLOCK_BYTES];
    rsa_secret_key big;
    fill_secret_key(big, big_n, key.e, key.d, key.p, key.q, key.u);
    EXPECT_EQ(rsa_sign_digest(sig, digest, 16, big), RSA_KEY_TOO_LARGE);
    EXPECT_EQ(rsa_open_signature(out, sizeof out, key.n, big.pub), RSA_KEY_TOO_LARGE);
    EXPECT_EQ(rsa_seal_session_key(sig, digest, 16, big.pub), RSA_KEY_TOO_LARGE);
    mpr_copy(big_p, key.p);
    big_p[32] = 1;   // 1025 bits
    fill_secret_key(big, key.n, key.e, key.d, big_p, key.q, key.u);
    EXPECT_EQ(rsa_sign_digest(sig, digest, 16, big), RSA_KEY_TOO_LARGE);
    fill_secret_key(big, key.n, key.e, key.d, key.p, big_p, key.u);
    opened_session_key opened;
    EXPECT_EQ(rsa_open_session_key(opened, 19, sig, big), RSA_KEY_TOO_LARGE);
    // A 352-bit key's block cannot hold the padded MD5 DigestInfo (45 bytes).
    mp_register n, e, d, p, q, u;
    small_key(n, e, d, p, q, u, 176, 176);
    EXPECT_EQ(mpr_bits_used(n), 352);
    fill_secret_key(big, n, e, d, p, q, u);
    EXPECT_EQ(rsa_sign_digest(sig, digest, 16, big), RSA_INPUT_TOO_LONG);
}

// A public key whose numbers make no RSA key is refused by the operations
// themselves: no session key is ever sealed with it (with e = 1 the sealed
// block would be the key in the clear), no signature by it opens, none is
// made with it. The output register is left as it was.
TEST_F(RsaOpsTest, UnsoundKeysAreRefusedByEveryOperation) {
    TestKey& key = key_of(512);
    struct Case {
        const char* what;
        int e;          // -1: e = n
        bool n_even;
        int flaw;
    } cases[] = {
        {"e = 0", 0, false, RSA_EXPONENT_ZERO},   {"e = 1", 1, false, RSA_EXPONENT_ONE},
        {"e even", 4, false, RSA_EXPONENT_EVEN}, {"e = n", -1, false, RSA_EXPONENT_NOT_BELOW_MODULUS},
        {"n even", 3, true, RSA_MODULUS_EVEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rsa_secret_key bad;
        fill_secret_key(bad, key.n, key.e, key.d, key.p, key.q, key.u);
        if (c.e < 0)
            mpr_copy(bad.pub.e, key.n);
        else
            mpr_set_small(bad.pub.e, uint32_t(c.e));
        if (c.n_even) bad.pub.n[0] &= ~mp_unit(1);
        ASSERT_EQ(rsa_key_flaw(bad.pub.n, bad.pub.e), c.flaw);
        mp_register out;
        mpr_set_small(out, 7);
        uint8_t session[19] = {1, 2, 3};
        EXPECT_EQ(rsa_seal_session_key(out, session, sizeof session, bad.pub), RSA_UNUSABLE_KEY);
        EXPECT_EQ(rsa_sign_digest(out, session, 16, bad), RSA_UNUSABLE_KEY);
        uint8_t opened[RSA_MAX_BLOCK_BYTES];
        EXPECT_EQ(rsa_open_signature(opened, sizeof opened, key.n, bad.pub), RSA_UNUSABLE_KEY);
        mp_register seven;
        mpr_set_small(seven, 7);
        EXPECT_EQ(mpr_cmp(out, seven), 0);
    }
    EXPECT_EQ(rsa_key_flaw(key.n, key.e), RSA_KEY_USABLE);
}

// A key whose primes do not both fit half the modulus size (400 and 624 bits
// of a 1024-bit modulus) is worked at the modulus's size, on every kernel.
TEST_F(RsaOpsTest, UnbalancedPrimesWorkAtTheModulusSize) {
    mp_register n, e, d, p, q, u;
    small_key(n, e, d, p, q, u, 400, 624);
    ASSERT_EQ(mpr_bits_used(n), 1024);
    rsa_secret_key key;
    fill_secret_key(key, n, e, d, p, q, u);
    const uint8_t digest[16] = {1, 1, 2, 3, 5, 8, 13};
    for (int kernel : {0, 1, 2}) {
        SCOPED_TRACE(mpl::addmul_kernel(kernel));
        mp_register sig;
        ASSERT_EQ(rsa_sign_digest(sig, digest, 16, key), 0);
        uint8_t back[RSA_MAX_BLOCK_BYTES];
        ASSERT_EQ(rsa_open_signature(back, sizeof back, sig, key.pub), 16);
        EXPECT_EQ(0, memcmp(back, digest, 16));
        EXPECT_EQ(key.crt.prime_limbs, key.crt.n_limbs);
    }
    mpl::addmul_kernel(-1);
}

// Every private operation is blinded with a pair of its own: the pair
// (r^e, r^-1) changes from one operation to the next, through renewals from
// the random pool and the squarings between, and r is never 1 (whose pair is
// one value twice).
TEST_F(RsaOpsTest, EveryPrivateOperationIsBlinded) {
    TestKey& key = key_of(512);
    const uint8_t digest[16] = {4, 5, 6};
    std::vector<std::vector<uint8_t>> seen;
    for (int op = 0; op < 2 * RSA_BLINDING_USES + 2; ++op) {
        mp_register sig;
        ASSERT_EQ(rsa_sign_digest(sig, digest, 16, key.rec), 0);
        const size_t bytes = sizeof(mpl::limb) * static_cast<size_t>(key.rec.crt.n_limbs);
        const uint8_t* blind = reinterpret_cast<const uint8_t*>(key.rec.crt.blind);
        const uint8_t* unblind = reinterpret_cast<const uint8_t*>(key.rec.crt.unblind);
        EXPECT_NE(0, memcmp(blind, unblind, bytes)) << op;
        std::vector<uint8_t> pair(blind, blind + bytes);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), pair), seen.end()) << op;
        seen.push_back(pair);
    }
}

// A secret key whose parts do not belong together would sign with a value
// that no one can verify; signing refuses instead of reporting success.
TEST_F(RsaOpsTest, InconsistentSecretKeysDoNotSign) {
    TestKey& key = key_of(512);
    uint8_t digest[16] = {1, 2, 3};
    mp_register sig, wrong, one;
    mpr_set_small(one, 1);
    // A signature is below the modulus, so n serves as a marker that no signing result could
    // equal.
    mpr_copy(sig, key.n);
    // u + 1 is no longer the inverse of p modulo q, so the two halves of the private operation
    // combine to a wrong value.
    mpr_copy(wrong, key.u);
    mpr_incr(wrong);
    rsa_secret_key bad;
    fill_secret_key(bad, key.n, key.e, key.d, key.p, key.q, wrong);
    EXPECT_EQ(rsa_sign_digest(sig, digest, 16, bad), RSA_MALFORMED_BLOCK);
    EXPECT_EQ(mpr_cmp(sig, key.n), 0);   // output untouched
    fill_secret_key(bad, key.n, key.e, one, key.p, key.q, key.u);
    EXPECT_EQ(rsa_sign_digest(sig, digest, 16, bad), RSA_MALFORMED_BLOCK);
    // Adding 2 keeps the exponent odd. The private parts still agree with each other here, but
    // their signature does not open with this public exponent.
    mpr_copy(wrong, key.e);
    mpr_incr(wrong);
    mpr_incr(wrong);
    fill_secret_key(bad, key.n, wrong, key.d, key.p, key.q, key.u);
    EXPECT_EQ(rsa_sign_digest(sig, digest, 16, bad), RSA_MALFORMED_BLOCK);
    // The intact key signs the same digest, so the refusals above came from the changed parts.
    EXPECT_EQ(rsa_sign_digest(sig, digest, 16, key.rec), 0);
}

// Primes that are not the modulus's two factors pass the check modulo each
// prime (the halves are right there) yet give a value that is wrong modulo
// n: a modulus with a third factor (the prime 2^61 - 1, too large for the
// random blinding value to share it), and one prime given twice (n = p^2).
TEST_F(RsaOpsTest, PrimesThatAreNotTheModulusFactorsDoNotSign) {
    TestKey& key = key_of(512);
    const uint8_t digest[16] = {7, 7, 7};
    mp_register third, n3, p2;
    mpr_clear(third);
    third[0] = 0xFFFFFFFFu;
    third[1] = 0x1FFFFFFFu;
    mpr_mul(n3, key.n, third);
    mpr_mul(p2, key.p, key.p);
    rsa_secret_key bad;
    mp_register sig;
    fill_secret_key(bad, n3, key.e, key.d, key.p, key.q, key.u);
    EXPECT_EQ(rsa_sign_digest(sig, digest, 16, bad), RSA_MALFORMED_BLOCK) << "third factor";
    fill_secret_key(bad, p2, key.e, key.d, key.p, key.p, key.u);
    EXPECT_EQ(rsa_sign_digest(sig, digest, 16, bad), RSA_MALFORMED_BLOCK) << "one prime twice";
}

TEST_F(RsaOpsTest, RandomBlocksGiveStatusesNotCrashes) {
    TestKey& key = key_of(512);
    std::mt19937_64 rng(9);
    uint8_t out[RSA_MAX_BLOCK_BYTES];
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        mp_register v;
        mpr_clear(v);
        const int units = 1 + static_cast<int>(rng() % 16);   // up to the modulus size
        for (int i = 0; i < units; ++i) v[i] = static_cast<mp_unit>(rng());
        int sig = rsa_open_signature(out, sizeof out, v, key.rec.pub);
        EXPECT_TRUE(sig == RSA_MALFORMED_BLOCK || sig == RSA_UNKNOWN_DIGEST_INFO || sig == RSA_SHORT_DIGEST_INFO ||
                    (sig >= 0 && sig <= key.k() - 11))
            << sig;
        opened_session_key opened;
        int ses = rsa_open_session_key(opened, 19, v, key.rec);
        EXPECT_TRUE(ses == RSA_MALFORMED_BLOCK || (ses == 0 && opened.accepted == 0)) << ses;
    }
}

TEST(RsaPadRandTest, NeedsSeedAndStreamsTheSameInPieces) {
    uint8_t seed[256];
    // 7 is odd, so the 256 seed bytes are all different.
    for (int i = 0; i < 256; ++i) seed[i] = static_cast<uint8_t>(i * 7);
    uint8_t a[100], b[100];
    pad_rand_context pad;
    pad_rand_init(&pad);
    EXPECT_EQ(pad_rand_needed(&pad), 256u);
    EXPECT_EQ(pad_rand_bytes(&pad, a, 1), BLOCK_NEED_RANDOM);
    // Each mix call is digested separately, so the 200 and 56 split affects the state, and the
    // runs below must repeat it to get the same stream.
    pad_rand_mix(&pad, seed, 200);
    EXPECT_EQ(pad_rand_needed(&pad), 56u);
    pad_rand_mix(&pad, seed + 200, 56);
    EXPECT_EQ(pad_rand_needed(&pad), 0u);
    ASSERT_EQ(pad_rand_bytes(&pad, a, sizeof a), 0);
    // The first 16 bytes are MD5 of the state, the state being the sum of
    // the two seed digests.
    uint8_t d1[16], d2[16], state[16], want[16];
    MD5(seed, 200, d1);
    MD5(seed + 200, 56, d2);
    // Adds the digests as 128-bit big-endian numbers, from the last byte up, dropping the carry
    // out of byte 0. For example 0xF0 + 0x20 = 0x110 stores 0x10 and carries 1.
    unsigned carry = 0;
    for (int i = 15; i >= 0; --i) {
        unsigned s = d1[i] + d2[i] + carry;
        state[i] = static_cast<uint8_t>(s);
        carry = s >> 8;
    }
    MD5(state, 16, want);
    EXPECT_EQ(0, memcmp(a, want, 16));
    // Splits at 1, 8, 15 and so on up to 99 mostly fall inside a 16-byte digest, so the unused
    // rest of it must be kept for the next call.
    for (size_t split = 1; split < sizeof b; split += 7) {
        pad_rand_init(&pad);
        pad_rand_mix(&pad, seed, 200);
        pad_rand_mix(&pad, seed + 200, 56);
        ASSERT_EQ(pad_rand_bytes(&pad, b, split), 0);
        ASSERT_EQ(pad_rand_bytes(&pad, b + split, sizeof b - split), 0);
        EXPECT_EQ(0, memcmp(a, b, sizeof a)) << "split at " << split;
    }
    pad_rand_wipe(&pad);
    EXPECT_TRUE(pad_rand_is_zero(&pad));
}

// The independent implementation's fixtures: Alice's detached signature of
// data.bin and Alice's certification of Bob's 2048-bit key.
rsa_public_key read_key_packet(const std::string& bytes) {
    // EXPECT is used because ASSERT cannot return from a function with a result; after a failure
    // the caller gets whatever was read.
    rsa_public_key k;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(p[0], 0x99);
    // Skips the 3-byte packet header and 8 bytes of fixed fields before the modulus.
    const uint8_t* at = p + 11;
    EXPECT_GT(mpi_to_register(k.n, at), 0);
    // Each number is preceded by its bit count; the step covers both, so the exponent follows
    // directly.
    at += mpi_length(get_be16(at));
    EXPECT_GT(mpi_to_register(k.e, at), 0);
    return k;
}

TEST_F(RsaOpsTest, OpensSignaturesOfTheFixtures) {
    rsa_public_key alice = read_key_packet(zuktest::read_file(zuktest::vector_path("alice.zuk")));
    std::string sig = zuktest::read_file(zuktest::vector_path("data.sig"));
    const uint8_t* s = reinterpret_cast<const uint8_t*>(sig.data());
    ASSERT_EQ(s[0], 0x89);
    mp_register sv;
    // The signature number starts at byte 22, after the two digest bytes kept in the clear at 20
    // and 21.
    ASSERT_GT(mpi_to_register(sv, s + 22), 0);
    uint8_t digest[RSA_MAX_BLOCK_BYTES];
    ASSERT_EQ(rsa_open_signature(digest, sizeof digest, sv, alice), 16);
    // MD5 over the data, then the class byte and the timestamp.
    std::string data = zuktest::read_file(zuktest::vector_path("data.bin"));
    // Bytes 5 to 9 of the packet are the class byte and the four-byte timestamp, which were hashed
    // after the data.
    data.append(sig, 5, 5);
    uint8_t want[16];
    MD5(reinterpret_cast<const uint8_t*>(data.data()), data.size(), want);
    EXPECT_EQ(0, memcmp(digest, want, 16));
    EXPECT_EQ(digest[0], s[20]);

    // bob.zuk: key packet, user ID, then Alice's certification.
    std::string bob = zuktest::read_file(zuktest::vector_path("bob.zuk"));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bob.data());
    // Past the key packet: 3 header bytes plus the body length they give. The user ID then has one
    // tag byte and one length byte before its text.
    size_t pos = 3 + get_be16(b + 1);
    ASSERT_EQ(b[pos], 0xB4);
    pos += 2 + b[pos + 1];
    ASSERT_EQ(b[pos] & 0x7C, 0x08);   // a signature packet
    // The low two bits of the tag give the size of the length field: 0 means one byte, so the body
    // starts at 2, and here anything else means two bytes and a start at 3. Offsets into cert are
    // thus 3 less than those into data.sig.
    const uint8_t* cert = b + pos + ((b[pos] & 3) == 0 ? 2 : 3);
    ASSERT_GT(mpi_to_register(sv, cert + 19), 0);
    ASSERT_EQ(rsa_open_signature(digest, sizeof digest, sv, alice), 16);
    // The certified data are not hashed again here; the opened digest is only compared with the
    // two bytes stored in the clear.
    EXPECT_EQ(digest[0], cert[17]);
    EXPECT_EQ(digest[1], cert[18]);
}

}  // namespace
