// Prime search: a window of candidates == 3 mod 4 sieved by the primes below
// 8192 (one 16-bit remainder per table prime, so each candidate costs small
// additions only), then Fermat tests to the bases 2, 3, 5 and 7 on the
// survivors. Candidates become secret primes: the remainders are wiped.
#include "crypto/primes.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "crypto/mp_limbs.h"
#include "crypto/random.h"
#include "support/messages.h"

namespace zuk {

namespace {

struct prime_table {
    uint16_t v[SMALL_PRIME_COUNT + 1];
};

constexpr prime_table build_prime_table() {
    prime_table t{};
    bool composite[8192] = {};
    int k = 0;
    for (int i = 2; i < 8192; ++i) {
        if (composite[i]) continue;
        t.v[k++] = static_cast<uint16_t>(i);
        for (int j = i * i; j < 8192; j += i) composite[j] = true;
    }
    t.v[k] = 0;
    return t;
}

constexpr prime_table kPrimes = build_prime_table();
static_assert(kPrimes.v[SMALL_PRIME_COUNT - 1] == 8191 && kPrimes.v[SMALL_PRIME_COUNT] == 0,
              "1028 primes below 8192");

bool g_progress = true;

void progress(char c) {
    if (!g_progress) return;
    std::fputc(c, msg_stream());
}

}  // namespace

const uint16_t* const small_primes = kPrimes.v;

void prime_set_progress(bool on) { g_progress = on; }

uint32_t random_unit() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | trueRandNext();
    return v;
}

void random_bits(mp_unit* r, int n) {
    mpr_clear(r);
    for (int i = 0; n > 0; ++i, n -= 32) {
        uint32_t v = random_unit();
        if (n < 32) v &= (uint32_t(1) << n) - 1;
        r[i] = v;
    }
}

int fermat_test(const mp_unit* candidate) {
    mp_register base, exponent, result;
    mpr_copy(exponent, candidate);
    mpr_decr(exponent);
    int passed = 1;
    for (int i = 0; i < 4; ++i) {
        mpr_set_small(base, small_primes[i]);
        if (mpr_modpow(result, base, exponent, candidate) != 0 || mpr_units_used(result) != 1 || result[0] != 1) {
            passed = 0;
            break;
        }
        progress('*');
    }
    mpr_wipe(base);
    mpr_wipe(exponent);
    mpr_wipe(result);
    return passed;
}

int next_prime(mp_unit* r) {
    mpr_incr(r);
    // Small values come from the table.
    if (mpr_units_used(r) <= 1 && r[0] <= 8191) {
        uint32_t v = r[0];
        int i = 0;
        while (small_primes[i] < v) ++i;
        mpr_set_small(r, small_primes[i]);
        return 0;
    }
    const int saved = unit_precision();
    if (saved < 1 || (r[saved - 1] & 0x80000000u)) {
        mpr_set_small(r, 2);
        return 0;
    }
    r[0] |= 3;   // candidates == 3 mod 4, visited in steps of 4
    mpr_set_precision((mpr_bits_used(r) + 35) / 32);
    const int prec = unit_precision();
    // Secret: the remainders locate the prime.
    std::vector<uint16_t> rem(SMALL_PRIME_COUNT + 1, 0);
    for (int i = 1; i < SMALL_PRIME_COUNT; ++i) rem[i] = mpr_rem_small(r, small_primes[i]);
    mp_register four;
    mpr_set_small(four, 4);
    bool found = false, sieved = false;
    const uint16_t limit = static_cast<uint16_t>(256 * prec);
    for (uint16_t offset = 0;; offset = static_cast<uint16_t>(offset + 4)) {
        bool pass = true;
        for (int i = 1; i < SMALL_PRIME_COUNT; ++i) {
            if ((offset + rem[i]) % small_primes[i] == 0) {
                pass = false;
                break;
            }
        }
        if (pass) {
            sieved = true;
            progress('.');
            if (fermat_test(r)) {
                found = true;
                break;
            }
        }
        if (offset >= limit) break;
        mpr_add(r, four, 0);
    }
    progress(' ');
    mpl::wipe(rem.data(), rem.size() * sizeof(uint16_t));
    mpr_set_precision(saved);
    if (found) return 0;
    return sieved ? PRIME_FERMAT_FAILED : PRIME_SIEVE_EMPTY;
}

int next_prime_of_bits(mp_unit* r, int bits) {
    // A window without a prime ends at its last candidate; the next window
    // starts right after it, so the prime found is the first above r either way.
    int status = next_prime(r);
    while ((status == PRIME_SIEVE_EMPTY || status == PRIME_FERMAT_FAILED) && mpr_bits_used(r) <= bits)
        status = next_prime(r);
    return status;
}

int random_prime(mp_unit* r, int bits) {
    if (bits < 2) bits = 2;
    random_bits(r, bits - 2);
    r[(bits - 1) / 32] |= uint32_t(1) << ((bits - 1) % 32);
    r[(bits - 2) / 32] |= uint32_t(1) << ((bits - 2) % 32);
    return next_prime_of_bits(r, bits);
}

}  // namespace zuk
