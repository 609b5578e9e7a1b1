// Registers checked against GMP on random values (seeds printed on failure)
// over a table of sizes and the special moduli, and the unit-level edge
// cases of the primitives.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "crypto/mp.h"
#include "crypto/mp_limbs.h"
#include "mp_test_util.h"

using namespace zuk;
using namespace mptest;

namespace {

// The sizes sit on and beside 32-bit unit edges: 97 is one bit past three units, 2112 is exactly
// 66 units and 2111 one bit short of that.
const int kSizes[] = {97, 128, 255, 256, 511, 512, 768, 1023, 1024, 1536, 2047, 2048, 2080, 2111, 2112};

// The kinds of modulus the reduction must handle.
enum ModKind { RANDOM_ODD, RANDOM_EVEN, LOW_ZEROS, TWO_K_PLUS_1, TOP64_EXACT };
const char* kind_name(ModKind k) {
    switch (k) {
        case RANDOM_ODD: return "odd";
        case RANDOM_EVEN: return "even";
        case LOW_ZEROS: return "low zero bits";
        case TWO_K_PLUS_1: return "2^k+1";
        case TOP64_EXACT: return "top 64 bits 2^63";
    }
    return "?";
}

// The caller initialises m. The same generator state, size and kind give the same modulus, which
// is what lets a printed seed repeat a failure.
void make_modulus(mpz_t m, int bits, ModKind kind, std::mt19937_64& rng) {
    random_mpz(m, bits, rng);
    switch (kind) {
        case RANDOM_ODD: mpz_setbit(m, 0); break;
        case RANDOM_EVEN: mpz_clrbit(m, 0); break;
        case LOW_ZEROS: {
            // Shifting down and back up clears the low half: with 128 bits, the low 64 bits end up
            // zero.
            mpz_fdiv_q_2exp(m, m, bits / 2);
            mpz_mul_2exp(m, m, bits / 2);
            break;
        }
        // The power is bits - 1, so that the sum is exactly the requested length: 128 bits gives
        // 2^127 + 1.
        case TWO_K_PLUS_1: mpz_set_ui(m, 1); mpz_mul_2exp(m, m, bits - 1); mpz_add_ui(m, m, 1); break;
        case TOP64_EXACT: {
            // 2^(bits-1) plus a value below 2^(bits-64): the top 64 bits are 2^63.
            mpz_t low;
            mpz_init(low);
            // For 97 bits the top 64 bits begin at bit 33, and this 32-bit value stays below them.
            // With 65 bits or fewer there is no room for a random part and low keeps its initial
            // zero.
            if (bits > 65) random_mpz(low, bits - 65, rng);
            mpz_set_ui(m, 1);
            mpz_mul_2exp(m, m, bits - 1);
            mpz_add(m, m, low);
            mpz_setbit(m, 0);
            mpz_clear(low);
            break;
        }
    }
}

// Owns one GMP integer, so a test that leaves early through an ASSERT still frees it. The
// conversion lets it be passed to GMP functions directly, but GMP macros such as mpz_cmp_ui need
// the member v. Copying would share the limbs and clear them twice.
struct Z {
    mpz_t v;
    Z() { mpz_init(v); }
    ~Z() { mpz_clear(v); }
    operator mpz_ptr() { return v; }
};

class MpDifferentialTest : public ::testing::TestWithParam<int> {};

TEST_P(MpDifferentialTest, ModmulModpowAgreeWithGmp) {
    const int bits = GetParam();
    const int units = units_for_bits(bits);
    // The mpr_ calls take no length; they work at the precision held by this scope, so it has to
    // match the units given to from_mpz and to_mpz.
    PrecisionScope ps(units);
    for (ModKind kind : {RANDOM_ODD, RANDOM_EVEN, LOW_ZEROS, TWO_K_PLUS_1, TOP64_EXACT}) {
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            std::mt19937_64 rng(seed * 1000 + bits);
            SCOPED_TRACE(testing::Message() << "bits " << bits << " modulus " << kind_name(kind) << " seed "
                                            << seed);
            Z m, a, b, e, want;
            make_modulus(m, bits, kind, rng);
            // Base and exponent must be below the modulus, since mpr_modpow answers -3 or -4
            // otherwise.
            random_below(a, m, rng);
            random_below(b, m, rng);
            random_below(e, m, rng);
            mp_register rm, ra, rb, re, out;
            from_mpz(rm, m, units);
            from_mpz(ra, a, units);
            from_mpz(rb, b, units);
            from_mpz(re, e, units);

            // The modulus is loaded into shared state here, which is why mpr_modmul takes only the
            // two factors. The wipe after it clears that state again.
            ASSERT_EQ(mpr_modmul_prepare(rm), 0);
            mpr_modmul(out, ra, rb);
            mpr_modmul_wipe();
            mpz_mul(want, a, b);
            mpz_mod(want, want, m);
            Z got;
            to_mpz(got, out, units);
            ASSERT_EQ(mpz_cmp(got, want), 0) << "modmul " << hex(got) << " != " << hex(want);

            // Needs no prepare call: it takes the modulus itself and must leave the shared state
            // zero, as checked below.
            ASSERT_EQ(mpr_modpow(out, ra, re, rm), 0);
            mpz_powm(want, a, e, m);
            to_mpz(got, out, units);
            ASSERT_EQ(mpz_cmp(got, want), 0) << "modpow";
            EXPECT_TRUE(mpr_modmul_state_is_zero());
        }
    }
}

TEST_P(MpDifferentialTest, DivmodGcdModinvMulAgreeWithGmp) {
    const int bits = GetParam();
    const int units = units_for_bits(bits);
    PrecisionScope ps(units);
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        std::mt19937_64 rng(seed * 7919 + bits);
        SCOPED_TRACE(testing::Message() << "bits " << bits << " seed " << seed);
        Z a, b, q, r, g, inv, got;
        random_mpz(a, bits, rng);
        // Divisors of every length up to the dividend's.
        random_mpz(b, 1 + static_cast<int>(rng() % bits), rng);
        mp_register ra, rb, rq, rr, out;
        from_mpz(ra, a, units);
        from_mpz(rb, b, units);
        // The remainder comes first here and the quotient second, the reverse of mpz_fdiv_qr.
        ASSERT_EQ(mpr_divmod(rr, rq, ra, rb), 0);
        mpz_fdiv_qr(q, r, a, b);
        to_mpz(got, rq, units);
        EXPECT_EQ(mpz_cmp(got, q), 0) << "quotient";
        to_mpz(got, rr, units);
        EXPECT_EQ(mpz_cmp(got, r), 0) << "remainder";
        ASSERT_EQ(mpr_rem(out, ra, rb), 0);
        to_mpz(got, out, units);
        EXPECT_EQ(mpz_cmp(got, r), 0) << "rem";

        mpr_gcd(out, ra, rb);
        mpz_gcd(g, a, b);
        to_mpz(got, out, units);
        EXPECT_EQ(mpz_cmp(got, g), 0) << "gcd";

        // An inverse modulo a: pick b coprime to a.
        mpz_setbit(a, 0);
        from_mpz(ra, a, units);
        // Counts b up to the next value coprime to a. With a = 15 and b = 9 the gcds are 3, 5 and
        // 1, so it stops at 11. The register copy of b is stale until reloaded after the loop.
        while (true) {
            mpz_gcd(g, a, b);
            if (mpz_cmp_ui(g.v, 1) == 0) break;
            mpz_add_ui(b, b, 1);
        }
        from_mpz(rb, b, units);
        mpr_modinv(out, rb, ra);
        ASSERT_NE(mpz_invert(inv, b, a), 0);
        to_mpz(got, out, units);
        EXPECT_EQ(mpz_cmp(got, inv), 0) << "modinv";

        // Full and truncated products.
        mp_wide_register wide;
        mpr_mul_wide(wide, ra, rb);
        Z prod;
        mpz_mul(prod, a, b);
        to_mpz(got, wide, 2 * units);
        EXPECT_EQ(mpz_cmp(got, prod), 0) << "mul_wide";
        mpr_mul(out, ra, rb);
        // The plain product keeps just the units of the precision, so the expected value is cut to
        // the same width: 4 units keep the low 128 bits.
        mpz_fdiv_r_2exp(prod, prod, 32 * units);
        to_mpz(got, out, units);
        EXPECT_EQ(mpz_cmp(got, prod), 0) << "mul truncated";

        // Setting the low bit keeps the divisor from being zero, for which mpr_rem_small returns
        // an error value instead of a remainder.
        uint16_t d = static_cast<uint16_t>(rng() | 1);
        EXPECT_EQ(mpr_rem_small(ra, d), mpz_fdiv_ui(a, d));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MpDifferentialTest, ::testing::ValuesIn(kSizes));

TEST(MpModpowTest, StatusesAndSmallCases) {
    PrecisionScope ps(4);
    mp_register r, b, e, m;
    mpr_set_small(m, 1000);
    mpr_set_small(b, 0);
    mpr_set_small(e, 0);
    // Zero to the power zero is refused with -1.
    EXPECT_EQ(mpr_modpow(r, b, e, m), -1);
    mpr_set_small(b, 7);
    EXPECT_EQ(mpr_modpow(r, b, e, m), 0);   // x^0 = 1
    EXPECT_EQ(r[0], 1u);
    mpr_set_small(e, 1);
    EXPECT_EQ(mpr_modpow(r, b, e, m), 0);   // exponent 1 gives the base
    EXPECT_EQ(r[0], 7u);
    mpr_set_small(b, 1000);
    EXPECT_EQ(mpr_modpow(r, b, e, m), -3);  // base equal to the modulus
    // The result register is written on this failure too, and holds 1.
    EXPECT_EQ(r[0], 1u);
    mpr_set_small(b, 5);
    mpr_set_small(e, 1000);
    EXPECT_EQ(mpr_modpow(r, b, e, m), -4);
    mpr_set_small(m, 0);
    // Base 5 and exponent 1000 are also not below a zero modulus, so -2 shows that the modulus is
    // tested before those two comparisons.
    EXPECT_EQ(mpr_modpow(r, b, e, m), -2);
    EXPECT_TRUE(mpr_modmul_state_is_zero());
}

TEST(MpModmulTest, ShortProductIsReturnedUnreduced) {
    PrecisionScope ps(8);
    mp_register m, a, b, out;
    mpr_clear(m);
    // Units run from least to most significant, so this sets bit 255 and the modulus is 2^255 + 1.
    m[7] = 0x80000000u;
    m[0] = 1;
    mpr_set_small(a, 0xFFFF);
    mpr_set_small(b, 0xFFFF);
    ASSERT_EQ(mpr_modmul_prepare(m), 0);
    mpr_modmul(out, a, b);
    EXPECT_FALSE(mpr_modmul_state_is_zero());
    mpr_modmul_wipe();
    EXPECT_TRUE(mpr_modmul_state_is_zero());
    // 0xFFFF squared is 0xFFFE0001, which still fits one unit and is far below the modulus.
    EXPECT_EQ(out[0], 0xFFFFu * 0xFFFFu);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(out[i], 0u);
}

TEST(MpModinvTest, SmallInverse) {
    PrecisionScope ps(2);
    mp_register r, a, n;
    mpr_set_small(a, 3);
    mpr_set_small(n, 7);
    mpr_modinv(r, a, n);
    // 3 * 5 = 15 = 2 * 7 + 1.
    EXPECT_EQ(r[0], 5u);
    EXPECT_EQ(r[1], 0u);
}

// The key reader's check of the primes against the modulus: p q itself
// passes; a modulus off by one in its lowest bit, in its top unit, or only in
// the high half of the double-length product, or primes that do not
// multiply out (odd precisions included), fail.
TEST(MpProductTest, IsProductLooksAtTheWholeProduct) {
    std::mt19937_64 rng(5);
    for (int units : {2, 17, 32, 33, 66}) {
        SCOPED_TRACE(units);
        PrecisionScope ps(units);
        Z p, q, n, t;
        random_mpz(p, 16 * units, rng);
        random_mpz(q, 16 * units - 1, rng);
        mpz_mul(n, p, q);
        mp_register rp, rq, rn;
        from_mpz(rp, p, units);
        from_mpz(rq, q, units);
        from_mpz(rn, n, units);
        EXPECT_TRUE(mpr_is_product(rn, rp, rq));
        EXPECT_TRUE(mpr_is_product(rn, rq, rp));
        rn[0] ^= 1;
        EXPECT_FALSE(mpr_is_product(rn, rp, rq));
        rn[0] ^= 1;
        rn[units - 1] ^= 0x80000000u;
        EXPECT_FALSE(mpr_is_product(rn, rp, rq));
        rn[units - 1] ^= 0x80000000u;
        rp[0] += 2;
        EXPECT_FALSE(mpr_is_product(rn, rp, rq));
        // Primes whose product does not fit the precision, against a modulus
        // equal to the product's low half.
        random_mpz(p, 16 * units + 8, rng);
        random_mpz(q, 16 * units + 8, rng);
        mpz_mul(n, p, q);
        mpz_tdiv_r_2exp(n, n, 32 * units);
        from_mpz(rp, p, units);
        from_mpz(rq, q, units);
        from_mpz(rn, n, units);
        EXPECT_FALSE(mpr_is_product(rn, rp, rq));
    }
}

TEST(MpPrimitiveTest, UnitLevelEdges) {
    PrecisionScope ps(3);
    mp_register a, b;
    // set_small keeps the low 16 bits only.
    mpr_set_small(a, 0x12345678);
    EXPECT_EQ(a[0], 0x5678u);
    // cmp looks at the precision only.
    mpr_set_small(a, 9);
    mpr_set_small(b, 9);
    a[3] = 1;
    b[3] = 2;
    EXPECT_EQ(mpr_cmp(a, b), 0);
    // shr by 32 moves units down and clears the top one.
    a[0] = 1; a[1] = 2; a[2] = 3;
    mpr_shr_bits(a, 32);
    EXPECT_EQ(a[0], 2u); EXPECT_EQ(a[1], 3u); EXPECT_EQ(a[2], 0u);
    a[0] = 0x10; a[1] = 0x1; a[2] = 0x80000000u;
    mpr_shr_bits(a, 4);
    // The 1 in the middle unit drops into the top nibble of the low unit, next to 0x10 >> 4 = 1.
    EXPECT_EQ(a[0], 0x10000001u); EXPECT_EQ(a[1], 0u); EXPECT_EQ(a[2], 0x08000000u);
    // A shift by zero must leave the value alone; in C++ the matching 32-bit shift of the
    // neighbouring unit would be undefined.
    mpr_shr_bits(a, 0);
    EXPECT_EQ(a[0], 0x10000001u);
    // carries and borrows out of the top unit.
    a[0] = a[1] = a[2] = 0xFFFFFFFFu;
    EXPECT_EQ(mpr_incr(a), 1);
    EXPECT_TRUE(mpr_is_zero(a));
    EXPECT_EQ(mpr_decr(a), 1);
    EXPECT_EQ(a[2], 0xFFFFFFFFu);
    mpr_set_small(b, 1);
    EXPECT_EQ(mpr_add(a, b, 0), 1);
    EXPECT_EQ(mpr_sub(a, b, 0), 1);
    // The third argument is the incoming borrow. The value was all ones after the previous line,
    // so taking away 1 and the borrow leaves 0xFFFFFFFD in the low unit and no borrow out.
    EXPECT_EQ(mpr_sub(a, b, 1), 0);   // 2^96 - 1 - 1 - 1
    EXPECT_EQ(a[0], 0xFFFFFFFDu);
    // negate: two's complement.
    mpr_set_small(a, 1);
    mpr_negate(a);
    EXPECT_EQ(a[0], 0xFFFFFFFFu); EXPECT_EQ(a[2], 0xFFFFFFFFu);
    // shl1 returns the bit shifted out of the top.
    EXPECT_EQ(mpr_shl1(a, 1), 1);
    // The 1 shifted in at the bottom replaces the bit lost there, so the unit stays all ones.
    EXPECT_EQ(a[0], 0xFFFFFFFFu);
    // mul_unit_add puts the final carry in the unit above the precision.
    mp_register acc = {};
    a[0] = a[1] = a[2] = 0xFFFFFFFFu;
    acc[3] = 5;
    // (2^96 - 1)(2^32 - 1) = 2^128 - 2^96 - 2^32 + 1, whose low unit is 1 and top unit 0xFFFFFFFE.
    // The carry is added to the 5 already there, not stored over it, and the sum wraps to 3.
    mpr_mul_unit_add(acc, a, 0xFFFFFFFFu);
    EXPECT_EQ(acc[0], 1u);
    EXPECT_EQ(acc[3], 5u + 0xFFFFFFFEu);
    // bits and units used.
    mpr_set_small(a, 0);
    EXPECT_EQ(mpr_bits_used(a), 0);
    EXPECT_EQ(mpr_units_used(a), 0);
    a[1] = 0x100;
    // 0x100 is bit 8 of the second unit, so the highest set bit is 32 + 8 = 40 and the length is
    // 41.
    EXPECT_EQ(mpr_bits_used(a), 41);
    EXPECT_EQ(mpr_units_used(a), 2);
    // division by zero.
    mpr_set_small(b, 0);
    mp_register q, r;
    EXPECT_EQ(mpr_divmod(r, q, a, b), -1);
    EXPECT_EQ(mpr_rem(r, a, b), -1);
    // A 16-bit divisor leaves at most 0xFFFE, so 0xFFFF cannot be mistaken for a real remainder.
    EXPECT_EQ(mpr_rem_small(a, 0), 0xFFFF);
}

}  // namespace

namespace {

// Every multiplication kernel the machine has (portable, mulx/adx, IFMA)
// gives GMP's results.
TEST(MpKernelTest, EveryKernelAgreesWithGmp) {
    for (int kernel : {0, 1, 2}) {
        // The return value names the kernel actually in use, which can differ from the one asked
        // for, so the trace prints that.
        int in_use = zuk::mpl::addmul_kernel(kernel);
        SCOPED_TRACE(testing::Message() << "kernel " << in_use);
        for (int bits : {97, 512, 1024, 2111}) {
            const int units = units_for_bits(bits);
            PrecisionScope ps(units);
            std::mt19937_64 rng(bits + 77);
            Z m, a, e, want, got;
            make_modulus(m, bits, RANDOM_ODD, rng);
            random_below(a, m, rng);
            random_below(e, m, rng);
            mp_register rm, ra, re, out;
            from_mpz(rm, m, units);
            from_mpz(ra, a, units);
            from_mpz(re, e, units);
            ASSERT_EQ(mpr_modpow(out, ra, re, rm), 0);
            mpz_powm(want, a, e, m);
            to_mpz(got, out, units);
            EXPECT_EQ(mpz_cmp(got, want), 0) << bits;
            mpr_mul(out, ra, re);
            mpz_mul(want, a, e);
            mpz_fdiv_r_2exp(want, want, 32 * units);
            to_mpz(got, out, units);
            EXPECT_EQ(mpz_cmp(got, want), 0) << bits;
        }
    }
    // The choice made in the loop would otherwise carry over into later tests.
    zuk::mpl::addmul_kernel(-1);
}

}  // namespace

namespace {

// A GMP value as a limb array, least significant limb first, with n counting the limbs in use.
// Zero gives n = 0 and an all-zero array. The value must fit in MAXL limbs, as the export does not
// check the room.
struct Limbs {
    zuk::mpl::limb v[zuk::mpl::MAXL] = {};
    int n = 0;
    explicit Limbs(const mpz_t z) {
        size_t count = 0;
        mpz_export(v, &count, -1, sizeof(zuk::mpl::limb), 0, 0, z);
        n = static_cast<int>(count);
    }
};

// The constant-time arithmetic of the private operation gives GMP's results
// on every kernel: two exponentiations at once modulo secret moduli of the
// same limb count (values that fill their top limb and values that do not,
// exponents from zero to the full fixed length), the reduction of a value of
// twice the length, and the bit-serial remainder by an even modulus.
TEST(MpKernelTest, SecretArithmeticAgreesWithGmp) {
    struct Case {
        int xbits, ybits, xebits, yebits;
    };
    const Case cases[] = {{512, 512, 576, 509}, {1024, 1024, 1088, 1000}, {512, 500, 512, 1},
                          {1024, 997, 17, 1088}, {512, 512, 300, 0}, {1000, 1000, 1000, 64}};
    for (int kernel : {0, 1, 2}) {
        const int in_use = zuk::mpl::addmul_kernel(kernel);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kernel " << in_use << " moduli " << c.xbits << "/" << c.ybits
                                            << " exponents " << c.xebits << "/" << c.yebits);
            std::mt19937_64 rng(c.xbits * 31 + c.ybits + c.yebits);
            Z mx, my, bx, by, ex, ey, want, got, wide, even;
            make_modulus(mx, c.xbits, RANDOM_ODD, rng);
            make_modulus(my, c.ybits, RANDOM_ODD, rng);
            random_below(bx, mx, rng);
            random_below(by, my, rng);
            random_mpz(ex, c.xebits, rng);
            if (c.yebits > 0) random_mpz(ey, c.yebits, rng);
            Limbs lmx(mx), lmy(my), lbx(bx), lby(by), lex(ex), ley(ey);
            const int n = (c.xbits + 63) / 64;
            zuk::mpl::secret_modulus sx, sy;
            zuk::mpl::secret_modulus_init(&sx, lmx.v, n);
            zuk::mpl::secret_modulus_init(&sy, lmy.v, n);
            zuk::mpl::limb rx[zuk::mpl::MAXL] = {}, ry[zuk::mpl::MAXL] = {};
            const int ebits = 64 * (n + 1);
            zuk::mpl::modpow2_secret({rx, lbx.v, lex.v, ebits, &sx, false}, {ry, lby.v, ley.v, ebits, &sy, false});
            mpz_powm(want, bx, ex, mx);
            mpz_import(got, n, -1, sizeof(zuk::mpl::limb), 0, 0, rx);
            EXPECT_EQ(mpz_cmp(got, want), 0) << "first";
            mpz_powm(want, by, ey, my);
            mpz_import(got, n, -1, sizeof(zuk::mpl::limb), 0, 0, ry);
            EXPECT_EQ(mpz_cmp(got, want), 0) << "second";
            // A value below m R (2n limbs) reduced modulo the first modulus.
            Z bound;
            mpz_mul_2exp(bound, mx, 64 * n);
            random_below(wide, bound, rng);
            Limbs lw(wide);
            zuk::mpl::reduce_secret(rx, lw.v, 2 * n, &sx.mont);
            mpz_mod(want, wide, mx);
            mpz_import(got, n, -1, sizeof(zuk::mpl::limb), 0, 0, rx);
            EXPECT_EQ(mpz_cmp(got, want), 0) << "reduction";
            // The same value modulo the even first modulus minus one.
            mpz_sub_ui(even, mx, 1);
            Limbs le(even);
            zuk::mpl::mod_bits(rx, lw.v, 128 * n, le.v, n);
            mpz_mod(want, wide, even);
            mpz_import(got, n, -1, sizeof(zuk::mpl::limb), 0, 0, rx);
            EXPECT_EQ(mpz_cmp(got, want), 0) << "remainder";
        }
    }
    zuk::mpl::addmul_kernel(-1);
}

}  // namespace
