// Constant-time subject: the IDEA block function, on each variant valgrind
// can run, with the key (so the subkeys) and the blocks marked secret. The
// blocks hold zero words and the key zero subkeys, the cases a branch would
// single out; the wide variants run enough blocks for their four-group and
// one-group paths.
#include "ct_harness.h"

#include <vector>

#include "crypto/idea.h"

namespace {

using namespace zuk;

using blocks_fn = void (*)(const uint8_t*, uint8_t*, size_t, const uint16_t*);

// The published vector (key 1..8 as 16-bit words, block 0..3) through the
// single-block function, then 80 blocks through fn, against the single-block
// function on the same data.
int blocks_on(blocks_fn fn) {
    uint8_t key[IDEAKEYSIZE] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
    uint8_t block[IDEABLOCKSIZE] = {0, 0, 0, 1, 0, 2, 0, 3};
    const uint8_t expected[IDEABLOCKSIZE] = {0x11, 0xFB, 0xED, 0x2B, 0x01, 0x98, 0x6D, 0xE5};
    constexpr size_t n = 80;
    std::vector<uint8_t> in(8 * n), wide(8 * n), single(8 * n);
    for (size_t i = 0; i < in.size(); ++i) in[i] = i % 5 == 0 ? 0 : uint8_t(i * 37);
    ct::mark_secret(key, sizeof key);
    ct::mark_secret(block, sizeof block);
    ct::mark_secret(in.data(), in.size());
    uint16_t subkeys[IDEAKEYLEN];
    idea_key_schedule(key, subkeys);
    idea_cipher_block(block, block, subkeys);
    fn(in.data(), wide.data(), n, subkeys);
    for (size_t i = 0; i < n; ++i) idea_cipher_block(in.data() + 8 * i, single.data() + 8 * i, subkeys);
    // The answers are checked here, in the harness.
    VALGRIND_MAKE_MEM_DEFINED(block, sizeof block);
    VALGRIND_MAKE_MEM_DEFINED(wide.data(), wide.size());
    VALGRIND_MAKE_MEM_DEFINED(single.data(), single.size());
    return std::memcmp(block, expected, sizeof block) == 0 && wide == single ? 0 : 1;
}

bool always() { return true; }

const ct::variant variants[] = {
    {"scalar", always, true, [] { return blocks_on(idea_blocks_scalar); }},
    {"sse2", idea_have_sse2, true, [] { return blocks_on(idea_blocks_sse2); }},
    {"avx2", idea_have_avx2, true, [] { return blocks_on(idea_blocks_avx2); }},
};

}  // namespace

int main(int argc, char** argv) { return ct::run_variants(argc, argv, variants); }
