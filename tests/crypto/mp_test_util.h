// Helpers for the register tests: conversion to and from GMP, random values
// of a given bit length from a printable seed.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <random>
#include <string>

#include "crypto/mp.h"

namespace mptest {

inline void to_mpz(mpz_t z, const zuk::mp_unit* r, int units) {
    mpz_import(z, units, -1, sizeof(zuk::mp_unit), 0, 0, r);
}

// Writes z into exactly `units` units (z must fit).
inline void from_mpz(zuk::mp_unit* r, const mpz_t z, int units) {
    for (int i = 0; i < units; ++i) r[i] = 0;
    size_t count = 0;
    zuk::mp_unit tmp[2 * zuk::MAX_UNITS + 2] = {};
    mpz_export(tmp, &count, -1, sizeof(zuk::mp_unit), 0, 0, z);
    for (size_t i = 0; i < count && i < static_cast<size_t>(units); ++i) r[i] = tmp[i];
}

inline std::string hex(const mpz_t z) {
    char* s = mpz_get_str(nullptr, 16, z);
    std::string out(s);
    free(s);
    return out;
}

// A value of exactly `bits` bits (top bit set), from the generator.
inline void random_mpz(mpz_t z, int bits, std::mt19937_64& rng) {
    mpz_set_ui(z, 0);
    for (int i = 0; i < bits; i += 32) {
        mpz_mul_2exp(z, z, 32);
        mpz_add_ui(z, z, static_cast<uint32_t>(rng()));
    }
    mpz_fdiv_r_2exp(z, z, bits);
    mpz_setbit(z, bits - 1);
}

// Uniform below m.
inline void random_below(mpz_t z, const mpz_t m, std::mt19937_64& rng) {
    int bits = static_cast<int>(mpz_sizeinbase(m, 2));
    random_mpz(z, bits + 8, rng);
    mpz_mod(z, z, m);
}

// Sets the precision for the duration of a scope.
struct PrecisionScope {
    int saved;
    explicit PrecisionScope(int units) : saved(zuk::unit_precision()) { zuk::mpr_set_precision(units); }
    ~PrecisionScope() {
        if (saved > 0) zuk::mpr_set_precision(saved);
    }
};

}  // namespace mptest
