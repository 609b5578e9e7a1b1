// Constant-time subject: opening a session-key record, and the check of the
// deciphered data that follows, with the recipient's key marked secret, on
// each multiplication kernel. Ten blocks are opened: the sound one and the
// nine bad ones of tests/common/session_blocks.h. Under memcheck nothing
// may depend on the key but the one declassified verdict of the check
// bytes; under callgrind (same_work.sh) each opening is counted on its own
// (collection on for the opening only, one dump per block), and all ten
// counts must be equal.
#include "ct_harness.h"

#include <valgrind/callgrind.h>

#include <string>

#include "tests/common/session_blocks.h"
#include "crypto/cpu_features.h"
#include "crypto/idea_cfb.h"
#include "crypto/mp_limbs.h"
#include "crypto/primes.h"
#include "crypto/random.h"
#include "crypto/rsa_keygen.h"
#include "packets/conventional.h"
#include "packets/session_record.h"

namespace {

using namespace zuk;

// A CKE packet body under key: the check prefix, then a few bytes of data.
std::vector<uint8_t> cke_body(const uint8_t key[IDEA_KEY_SIZE]) {
    std::vector<uint8_t> body = {1, 2, 3, 4, 5, 6, 7, 8, 7, 8};
    idea_cfb_context ctx;
    idea_cfb_init(&ctx, key);
    idea_cfb_encrypt(&ctx, body.data(), body.data(), CHECK_PREFIX_SIZE);
    idea_cfb_sync(&ctx);
    std::vector<uint8_t> data(32, 0x41);
    idea_cfb_encrypt(&ctx, data.data(), data.data(), data.size());
    idea_cfb_destroy(&ctx);
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// Deciphers body with the record's key as the decryption stage does: -2
// when the check bytes do not hold (nothing is written then; plaintext
// written out would reach a system call, which memcheck reports for secret
// bytes, so only the bad blocks go this far).
int decipher_with(const uint8_t* record, std::vector<uint8_t> body) {
    uint8_t key_block[KEY_BLOCK_SIZE] = {};
    std::memcpy(key_block, record + 1, IDEA_KEY_SIZE);
    FILE* in = fmemopen(body.data(), body.size(), "rb");
    FILE* out = std::fopen("/dev/null", "wb");
    cke_inflate inner;
    const int status = cfb_decipher(key_block, in, file_sink(out), long(body.size()), inner);
    std::fclose(in);
    std::fclose(out);
    return status;
}

// Opens block (sealed to key) as one counted stretch (collection starts
// off: --collect-atstart=no): the record's status, or -1.
int open_counted(const char* name, const std::vector<uint8_t>& block, const rsa_secret_key& key,
                 uint8_t record[SESSION_RECORD_LEN]) {
    mp_register sealed{};
    if (zuktest::seal_block(sealed, block, key.pub.e, key.pub.n) != 0) return -1;
    // The blinding draws from the random pool, which is stirred whenever a
    // count of bytes taken runs out; stirred here, it never is during the
    // opening, so that every opening counts the same.
    mixPoolStir();
    CALLGRIND_TOGGLE_COLLECT;
    const int status = open_session_record(record, sealed, key);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name);
    return status;
}

int openings() {
    mpr_set_precision(MAX_UNITS);
    rsa_secret_key key;
    if (rsa_make_key_pair(key.pub.n, key.pub.e, key.d, key.p, key.q, key.u, 1024, 17) != 0) return 1;
    const size_t k = size_t(mpr_bits_used(key.pub.n) + 7) / 8;
    const uint8_t session[IDEA_KEY_SIZE] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    uint8_t other[IDEA_KEY_SIZE];
    for (size_t i = 0; i < sizeof other; ++i) other[i] = uint8_t(session[i] + 1);
    const std::vector<uint8_t> record = zuktest::session_record(session);
    const std::vector<uint8_t> body = cke_body(session);
    ct::mark_key_secret(key);

    // The first opening makes the key's Chinese-remainder form and draws its
    // blinding; the ten counted after it all do the same per-operation work.
    uint8_t opened[SESSION_RECORD_LEN];
    const std::vector<uint8_t> sound = zuktest::sound_session_block(k, record);
    mp_register sealed{};
    if (zuktest::seal_block(sealed, sound, key.pub.e, key.pub.n) != 0) return 1;
    if (open_session_record(opened, sealed, key) != 0) return 1;
    int wrong = 0;
    if (open_counted("sound block", sound, key, opened) != 0) wrong = 1;
    // The harness checks the answer.
    VALGRIND_MAKE_MEM_DEFINED(opened, sizeof opened);
    if (std::memcmp(opened, record.data(), sizeof opened) != 0) wrong = 1;
    for (const auto& bad : zuktest::bad_session_blocks(k, record, other))
        if (open_counted(bad.name, bad.block, key, opened) != 0 || decipher_with(opened, body) != -2) {
            std::fprintf(stderr, "%s: not rejected\n", bad.name);
            wrong = 1;
        }
    return wrong;
}

int on_kernel(int kernel) {
    random_force_os_gather(1);
    prime_set_progress(false);
    mpl::addmul_kernel(kernel);
    return openings();
}

bool always() { return true; }

const ct::variant variants[] = {
    {"portable", always, true, [] { return on_kernel(0); }},
    {"mulx-adx", cpu_has_adx_bmi2, true, [] { return on_kernel(1); }},
};

}  // namespace

int main(int argc, char** argv) { return ct::run_variants(argc, argv, variants); }
