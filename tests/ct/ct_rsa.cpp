// Constant-time subject: the RSA private operation (a signature, then the
// opening of a sealed block) with the secret half of the key marked secret,
// on each multiplication kernel, at 1024 and 2048 bits, for primes stored in
// either order. The per-key work done when a key is unlocked runs with the
// key marked secret too.
#include "ct_harness.h"

#include "crypto/cpu_features.h"
#include "crypto/mp_limbs.h"
#include "crypto/primes.h"
#include "crypto/random.h"
#include "crypto/rsa_keygen.h"
#include "crypto/rsaglue2.h"

namespace {

using namespace zuk;

// Signs with the key and opens a block sealed to it, with its secret half
// marked secret.
int sign_and_open(const rsa_secret_key& key) {
    ct::mark_key_secret(key);
    const uint8_t digest[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    mp_register sig, sealed;
    if (rsa_sign_digest(sig, digest, 20, key) != 0) return 1;
    uint8_t back[RSA_MAX_BLOCK_BYTES];
    if (rsa_open_signature(back, sizeof back, sig, key.pub) != 20) return 1;
    if (rsa_seal_session_key(sealed, digest, 16, key.pub) != 0) return 1;
    opened_session_key opened;
    if (rsa_open_session_key(opened, 16, sealed, key) != 0) return 1;
    // The answer is checked here, in the harness, not by the operation.
    VALGRIND_MAKE_MEM_DEFINED(&opened, sizeof opened);
    return opened.accepted && std::memcmp(opened.data, digest, 16) == 0 ? 0 : 1;
}

// A fresh key of the given size, and the same key stored with p > q (u =
// p^-1 mod q for that order), as keys made elsewhere may be.
int private_operations(int bits) {
    mpr_set_precision(MAX_UNITS);
    rsa_secret_key key, swapped;
    if (rsa_make_key_pair(key.pub.n, key.pub.e, key.d, key.p, key.q, key.u, bits, 17) != 0) return 1;
    mpr_copy(swapped.pub.n, key.pub.n);
    mpr_copy(swapped.pub.e, key.pub.e);
    mpr_copy(swapped.d, key.d);
    mpr_copy(swapped.p, key.q);
    mpr_copy(swapped.q, key.p);
    mpr_modinv(swapped.u, key.q, key.p);
    return sign_and_open(key) | sign_and_open(swapped);
}

int on_kernel(int kernel) {
    random_force_os_gather(1);
    prime_set_progress(false);
    mpl::addmul_kernel(kernel);
    return private_operations(1024) | private_operations(2048);
}

bool always() { return true; }

// Valgrind runs mulx and adx (its cpuid does not report them: the check's
// build takes the kernel asked for), but not AVX-512.
const ct::variant variants[] = {
    {"portable", always, true, [] { return on_kernel(0); }},
    {"mulx-adx", cpu_has_adx_bmi2, true, [] { return on_kernel(1); }},
    {"avx512-ifma", cpu_has_avx512_ifma, false, [] { return on_kernel(2); }},
};

}  // namespace

int main(int argc, char** argv) { return ct::run_variants(argc, argv, variants); }
