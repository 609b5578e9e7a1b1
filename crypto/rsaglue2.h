// RSA for the rest of the system (module `rsaglue2`): seal a session key,
// sign a digest, open a signature, open a sealed session key. Behind them:
// PKCS #1 v1.5 blocks (type 2 for encryption, type 1 with a DER DigestInfo
// for MD5 and SHA-1 signatures), the Chinese-remainder private operation
// (constant-time and blinded, crypto/rsa_crt.h) and an MD5-based padding
// generator. Keys arrive as records of registers (crypto/mp.h), passed by
// reference: rsa_public_key (n, e) and rsa_secret_key (its public half plus
// d, p, q, u with p < q and u = p^-1 mod q). The one state kept between
// calls is the secret key's own Chinese-remainder form and blinding pair,
// inside the key record (wiped with it); every byte-form public key record,
// block, intermediate and the padding generator live on the operation's
// stack and are wiped before it returns.
//
// The working precision is saved and restored by each operation; register
// inputs are read at the caller's precision (set it to MAX_UNITS, or to the
// key's size, before calling), and register outputs are written at it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/mp.h"
#include "crypto/rsa_crt.h"

namespace zuk {

constexpr int MAX_RSA_MODULUS_BITS = 2048;
constexpr int MAX_RSA_PRIME_BITS = 1024;
constexpr int MAX_RSA_MODULUS_LEN = 256;   // bytes
constexpr int MAX_RSA_PRIME_LEN = 128;     // bytes
// Output buffers of this size hold every result the open operations can give.
constexpr size_t RSA_MAX_BLOCK_BYTES = 256;

// Block-layer statuses (internal to the module, mapped below).
constexpr int BLOCK_DATA_ERROR = 0x401;
constexpr int BLOCK_LENGTH_ERROR = 0x406;
constexpr int BLOCK_NEED_RANDOM = 0x408;

// Key records: big-endian, right-aligned byte strings. Hold key material;
// the operations wipe them.
struct rsa_public_record {
    uint32_t bits;
    uint8_t modulus[MAX_RSA_MODULUS_LEN];
    uint8_t exponent[MAX_RSA_MODULUS_LEN];
};
static_assert(sizeof(rsa_public_record) == 516, "rsa_public_record is 516 bytes");

// A public key as registers.
struct rsa_public_key {
    mp_register n{}, e{};
};

// A secret key as registers. d, p, q, u are secret: the destructor wipes
// them (n and e are public), so the record is never copied. crt is the
// key's Chinese-remainder form and blinding state, made by the first private
// operation on the key and kept for the next (made again when n or e
// change; whoever changes d, p, q or u calls wipe_secret first).
struct rsa_secret_key {
    rsa_public_key pub;
    mp_register d{}, p{}, q{}, u{};
    mutable rsa_crt_key crt{};
    rsa_secret_key() = default;
    rsa_secret_key(const rsa_secret_key&) = delete;
    rsa_secret_key& operator=(const rsa_secret_key&) = delete;
    ~rsa_secret_key() { wipe_secret(); }
    void wipe_secret() {
        mpr_wipe(d);
        mpr_wipe(p);
        mpr_wipe(q);
        mpr_wipe(u);
        mpl::wipe(&crt, sizeof crt);
    }
};

// DigestInfo prefixes.
extern const uint8_t MD5_DIGEST_INFO[18];
extern const uint8_t SHA1_DIGEST_INFO[15];

// Statuses of the four operations. On failure the output register or bytes
// are left untouched.
constexpr int RSA_FAILED = -1;                // anything else
constexpr int RSA_KEY_TOO_LARGE = -3;         // modulus over 2048 bits or a prime over 1024
constexpr int RSA_INPUT_TOO_LONG = -4;        // input too long for the modulus
constexpr int RSA_MALFORMED_BLOCK = -5;       // a block that does not parse
constexpr int RSA_UNKNOWN_DIGEST_INFO = -7;   // a DigestInfo of another algorithm
constexpr int RSA_SHORT_DIGEST_INFO = -9;     // a block shorter than its DigestInfo
constexpr int RSA_UNUSABLE_KEY = -11;         // a key rsa_key_flaw finds fault with (crypto/rsa_usable.h)

// output = the type-2 block of in[0..len) sealed with the key. 0,
// RSA_UNUSABLE_KEY, RSA_KEY_TOO_LARGE, RSA_INPUT_TOO_LONG, RSA_FAILED.
int rsa_seal_session_key(mp_unit* output, const uint8_t* in, int len, const rsa_public_key& key);
// output = the type-1 block of DigestInfo + digest (len 20: SHA-1, else
// MD5) under the private key. 0, RSA_UNUSABLE_KEY, RSA_KEY_TOO_LARGE, RSA_INPUT_TOO_LONG,
// RSA_FAILED, or RSA_MALFORMED_BLOCK when the signature does not open with
// the key's own public half (parts that do not belong together).
int rsa_sign_digest(mp_unit* output, const uint8_t* digest, int len, const rsa_secret_key& key);
// Opens a signature: returns the number of digest bytes after the
// DigestInfo (>= 0; at most out_size of them are copied to digest_out), or
// a negative status above (RSA_UNUSABLE_KEY for a key no signature by
// which can be good). The caller checks the count is 16 or 20.
int rsa_open_signature(uint8_t* digest_out, size_t out_size, const mp_unit* signature,
                       const rsa_public_key& key);
// A sealed session key as opened (all secret; wiped when it goes out of
// scope). Opening never tells a bad block from a good one by a branch, a
// status or a message: a block that fails a check goes on with a stand-in,
// so every failure shows only later, where the session key fails to
// decipher the data, after the same work (implicit rejection).
struct opened_session_key {
    // The bytes the block carried when it was a well-formed type-2 block
    // of exactly the length asked for; else the stand-in.
    uint8_t data[RSA_MAX_BLOCK_BYTES] = {};
    // Pseudo-random bytes derived from the secret exponent and the sealed
    // number: the same for the same block and key, unknown to the sender.
    uint8_t stand_in[RSA_MAX_BLOCK_BYTES] = {};
    // All ones when data came from the block, else 0.
    uint64_t accepted = 0;
    opened_session_key() = default;
    opened_session_key(const opened_session_key&) = delete;
    opened_session_key& operator=(const opened_session_key&) = delete;
    ~opened_session_key();
};
// Opens a sealed session key of exactly len bytes into out, in constant
// time. Returns 0 whatever the block holds, or a failure that depends on
// public values only: RSA_KEY_TOO_LARGE, RSA_INPUT_TOO_LONG (longer than
// the modulus, or len too long for it), RSA_MALFORMED_BLOCK (the number is
// not below the modulus, or the key's parts do not belong together),
// RSA_FAILED (a key the private operation cannot use).
int rsa_open_session_key(opened_session_key& out, size_t len, const mp_unit* input, const rsa_secret_key& key);
// The caller's own checks of the opened data, folded in: data becomes the
// stand-in (first len bytes) unless ok (a mask: all ones or 0) is all ones,
// and accepted is cleared with it. No branch on ok.
void session_key_require(opened_session_key& key, uint64_t ok, size_t len);

// The raw operations and block layer on byte strings (k = (bits + 7) / 8).
// Outputs are k bytes; statuses 0, BLOCK_DATA_ERROR, BLOCK_LENGTH_ERROR,
// BLOCK_NEED_RANDOM. Exposed for tests.
int rsa_raw_public(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_public_record* key);
// The private operation takes the secret key itself (its Chinese-remainder
// form is made on first use); it fails with BLOCK_DATA_ERROR when the result
// does not check with the public exponent, RSA_KEY_TOO_LARGE or RSA_FAILED
// for a key it cannot use.
int rsa_raw_private(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_secret_key& key);
// 0 for a key the private operation can use (making its Chinese-remainder
// form if need be), RSA_KEY_TOO_LARGE or RSA_FAILED.
int rsa_secret_key_status(const rsa_secret_key& key);
struct pad_rand_context;
// The padding bytes come from pad, which must be seeded (pad_rand_needed 0).
int pkcs_wrap_type2(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_public_record* key,
                    pad_rand_context* pad);
// Opens a type-2 block that must carry exactly len data bytes, reading every
// byte whatever it holds: out receives the block's last len bytes, and
// *well_formed is all ones when the block is 0x00 0x02, at least 8 non-zero
// padding bytes and a zero separator just before those len bytes, else 0.
// The statuses tell public faults only (input or len too long, input not
// below the modulus, a key whose parts do not belong together).
int pkcs_unwrap_type2(uint8_t* out, size_t len, uint64_t* well_formed, const uint8_t* in, size_t in_len,
                      const rsa_secret_key& key);
int pkcs_wrap_type1(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_secret_key& key);
int pkcs_unwrap_type1(uint8_t* out, size_t* out_len, const uint8_t* in, size_t len, const rsa_public_record* key);

// Padding generator: a 128-bit state seeded by adding MD5 digests of
// random bytes, then run as a counter whose MD5 images are handed out. Its
// 40 bytes are secret (they predict the padding): the sealing that owns it
// wipes it with pad_rand_wipe.
struct pad_rand_context {
    uint32_t bytes_needed;
    uint8_t state[16];
    uint32_t output_available;
    uint8_t output[16];
};
static_assert(sizeof(pad_rand_context) == 40, "pad_rand_context is 40 bytes");

void pad_rand_init(pad_rand_context* pad);
void pad_rand_mix(pad_rand_context* pad, const uint8_t* p, size_t n);
unsigned pad_rand_needed(const pad_rand_context* pad);
// 0, or BLOCK_NEED_RANDOM while it still wants seed bytes.
int pad_rand_bytes(pad_rand_context* pad, uint8_t* out, size_t n);
void pad_rand_wipe(pad_rand_context* pad);
// Tests: true when all 40 bytes of the generator are zero.
bool pad_rand_is_zero(const pad_rand_context* pad);

}  // namespace zuk
