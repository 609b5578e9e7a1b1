// A dudect-style timing test of the RSA private operation (leakage
// detection: two classes of secret inputs, interleaved at random, timed with
// the cycle counter, compared with Welch's t-test, also on the measurements
// below several percentiles, which takes the long tail of interruptions out).
// |t| above 4.5 means the classes are told apart by time.
//
//   zuk_dudect KERNEL BITS TEST MEASUREMENTS
//     KERNEL   portable | mulx-adx | avx512-ifma
//     BITS     modulus size of the key made for the run (1024, 2048)
//     TEST     exponent: the two half-size exponentiations with exponents
//              of only zero windows (top bit alone) against random ones;
//              ciphertext: the whole private operation (blinding included)
//              on one fixed ciphertext against random ones
//
// Not part of any test suite (it measures time); bench/README.md reports it.
#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/cpu_features.h"
#include "crypto/mp_limbs.h"
#include "crypto/primes.h"
#include "crypto/random.h"
#include "crypto/rsa_keygen.h"
#include "crypto/rsaglue2.h"

namespace {

using namespace zuk;
using mpl::limb;

struct welch {
    double n[2] = {}, mean[2] = {}, m2[2] = {};
    void add(int cls, double x) {
        n[cls] += 1;
        const double d = x - mean[cls];
        mean[cls] += d / n[cls];
        m2[cls] += d * (x - mean[cls]);
    }
    double t() const {
        if (n[0] < 2 || n[1] < 2) return 0;
        const double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
        return (mean[0] - mean[1]) / std::sqrt(v0 / n[0] + v1 / n[1]);
    }
};

inline uint64_t cycles() {
    _mm_lfence();
    const uint64_t t = __rdtsc();
    _mm_lfence();
    return t;
}

struct sample {
    uint64_t time;
    int cls;
};

// Times the operation for measurements inputs, each of a class drawn at
// random; prepare(cls) sets up the next input outside the timed part.
template <class Prepare, class Run>
std::vector<sample> measure(long count, std::mt19937_64& rng, Prepare prepare, Run run) {
    std::vector<sample> out;
    out.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        const int cls = static_cast<int>(rng() & 1);
        prepare(cls);
        const uint64_t t0 = cycles();
        run();
        const uint64_t t1 = cycles();
        out.push_back({t1 - t0, cls});
    }
    return out;
}

// t over all measurements and over those below each percentile.
void report(const std::vector<sample>& s, const char* what) {
    std::vector<uint64_t> times;
    for (const sample& x : s) times.push_back(x.time);
    std::sort(times.begin(), times.end());
    double worst = 0;
    for (double pct : {100.0, 99.9, 99.0, 95.0, 90.0, 75.0, 50.0}) {
        const uint64_t cut = times[std::min(times.size() - 1, static_cast<size_t>(pct / 100 * times.size()))];
        welch w;
        for (const sample& x : s)
            if (pct == 100.0 || x.time < cut) w.add(x.cls, static_cast<double>(x.time));
        std::printf("%s: below %5.1f%%: t = %7.2f (n = %.0f / %.0f, means %.0f / %.0f cycles)\n", what, pct, w.t(),
                    w.n[0], w.n[1], w.mean[0], w.mean[1]);
        worst = std::max(worst, std::fabs(w.t()));
    }
    std::printf("%s: max |t| = %.2f over %zu measurements\n", what, worst, s.size());
}

int kernel_of(const std::string& name) {
    if (name == "portable") return 0;
    if (name == "mulx-adx" && cpu_has_adx_bmi2()) return 1;
    if (name == "avx512-ifma" && cpu_has_avx512_ifma()) return 2;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: zuk_dudect portable|mulx-adx|avx512-ifma BITS exponent|ciphertext COUNT\n");
        return 2;
    }
    const int kernel = kernel_of(argv[1]), bits = std::atoi(argv[2]);
    const std::string test = argv[3];
    const long count = std::atol(argv[4]);
    if (kernel < 0 || (test != "exponent" && test != "ciphertext") || count < 2) {
        std::fprintf(stderr, "zuk_dudect: no such kernel here, or a bad argument\n");
        return 2;
    }
    mpl::addmul_kernel(kernel);
    random_force_os_gather(1);
    prime_set_progress(false);
    random_mix_os_bytes(64);
    mpr_set_precision(MAX_UNITS);
    rsa_secret_key key;
    if (rsa_make_key_pair(key.pub.n, key.pub.e, key.d, key.p, key.q, key.u, bits, 17) != 0) return 1;
    if (rsa_secret_key_status(key) != 0) return 1;
    std::mt19937_64 rng(static_cast<uint64_t>(bits) * 7 + static_cast<uint64_t>(kernel));
    const rsa_crt_key& crt = key.crt;
    const int w = crt.prime_limbs, ebits = 64 * (w + 1);
    std::vector<sample> s;
    char what[64];
    std::snprintf(what, sizeof what, "%s %d %s", argv[1], bits, test.c_str());
    if (test == "exponent") {
        limb ex[mpl::MAXL], ey[mpl::MAXL], bx[mpl::MAXL], by[mpl::MAXL], rx[mpl::MAXL], ry[mpl::MAXL];
        auto random_below_prime = [&](limb* b, const rsa_crt_prime& pr) {
            for (int i = 0; i < mpl::MAXL; ++i) b[i] = i < w ? rng() : 0;
            b[w - 1] %= pr.mod.mont.m[w - 1] > 1 ? pr.mod.mont.m[w - 1] - 1 : 1;
        };
        // Random bits drawn for both classes alike, kept for class 1 only.
        auto exponent_of = [&](limb* e, int cls) {
            const limb keep = limb(0) - static_cast<limb>(cls);
            for (int i = 0; i < mpl::MAXL; ++i) e[i] = i <= w ? rng() & keep : 0;
            e[w] |= limb(1) << 63;   // the same length in both classes
        };
        s = measure(
            count, rng,
            [&](int cls) {
                random_below_prime(bx, crt.big);
                random_below_prime(by, crt.small);
                exponent_of(ex, cls);
                exponent_of(ey, cls);
            },
            [&] { mpl::modpow2_secret({rx, bx, ex, ebits, &crt.big.mod, false}, {ry, by, ey, ebits, &crt.small.mod, false}); });
    } else {
        const size_t k = (static_cast<size_t>(mpr_bits_used(key.pub.n)) + 7) / 8;
        std::vector<uint8_t> fixed(k), fresh(k), in(k), out(k);
        for (auto& b : fixed) b = static_cast<uint8_t>(rng());
        fixed[0] = 0;
        size_t out_len = 0;
        // Both classes draw a random input and copy one of the two, so
        // that the preparation leaves the same traces.
        s = measure(
            count, rng,
            [&](int cls) {
                for (auto& b : fresh) b = static_cast<uint8_t>(rng());
                fresh[0] = 0;
                std::memcpy(in.data(), cls ? fresh.data() : fixed.data(), k);
            },
            [&] {
                if (rsa_raw_private(out.data(), &out_len, in.data(), k, key) != 0) std::abort();
            });
    }
    report(s, what);
    return 0;
}
