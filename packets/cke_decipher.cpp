// Deciphering a CKE packet, optionally inflating the compressed packet it
// carries on the way: the deciphered bytes go straight into the inflater,
// so no compressed plaintext is ever written to a working file, wiped and
// read again.
#include <algorithm>
#include <cstring>

#include "crypto/ct.h"
#include "crypto/idea_cfb.h"
#include "format/framing.h"
#include "packets/compress.h"
#include "packets/conventional.h"
#include "support/byte_stream.h"
#include "support/messages.h"
#include "support/settings.h"

namespace zuk {

namespace {

// Large pieces let the CFB decryption run many blocks at once and keep the
// stdio calls few.
constexpr size_t DECIPHER_CHUNK = 64 * 1024;

// The ciphertext after the check prefix: at most `left` bytes, or all of the
// input when to_end, deciphered in place as it is read.
struct DecipherSource {
    idea_cfb_context* ctx;
    FILE* in;
    long left;
    bool to_end;
    const uint8_t* first = nullptr;  // secret: the first deciphered piece, handed over first
    size_t first_len = 0;
};

size_t decipher_read(DecipherSource& s, uint8_t* p, size_t n) {
    if (!s.to_end && long(n) > s.left) n = size_t(s.left);
    if (n == 0) return 0;
    size_t got = fread(p, 1, n, s.in);
    if (!s.to_end) s.left -= long(got);
    idea_cfb_decrypt(s.ctx, p, p, got);
    return got;
}

size_t decipher_source(void* ctx, uint8_t* p, size_t n) {
    DecipherSource* s = static_cast<DecipherSource*>(ctx);
    if (s->first_len == 0) return decipher_read(*s, p, n);
    size_t k = std::min(n, s->first_len);
    memcpy(p, s->first, k);
    s->first += k;
    s->first_len -= k;
    return k;
}

bool starts_compressed_packet(const uint8_t* p, size_t n) {
    return n > 0 && (p[0] & CTB_DESIGNATOR) && packet_type(p[0]) == CTB_COMPRESSED;
}

// The compressed packet the deciphered data begins with (the first piece
// in buf), inflated into out as it is deciphered; then the rest of the CKE
// packet is read, unused but required whole.
int inflate_deciphered(DecipherSource& src, uint8_t* buf, size_t got, const byte_sink& out, cke_inflate& inner) {
    inner.inflated = true;
    src.first = buf;
    src.first_len = got;
    inner.status = inflate_packet_to(decipher_source, &src, out.put, out.ctx);
    int result = inner.status == INFLATE_WRITE_FAILED ? CFB_WRITE_FAILED : 0;
    // Whatever follows the deflate stream (or a fault in it) is not
    // needed, but the packet must still be whole, as when it is
    // deciphered into a file.
    while (result == 0 && !src.to_end && src.left > 0) {
        size_t k = fread(buf, 1, std::min(DECIPHER_CHUNK, size_t(src.left)), src.in);
        if (k == 0) result = CFB_INPUT_ENDED;
        src.left -= long(k);
    }
    return result;
}

}  // namespace

int read_check_prefix(FILE* in, long length, uint8_t* prefix) {
    size_t got = fread(prefix, 1, CHECK_PREFIX_SIZE, in);
    return got < CHECK_PREFIX_SIZE || (length >= 0 && length < CHECK_PREFIX_SIZE) ? CFB_INPUT_ENDED : 0;
}

bool check_prefix_fits(const uint8_t* key_block, const uint8_t* prefix) {
    // Secret: ctx (key schedule) and clear (the deciphered prefix); wiped below.
    idea_cfb_context ctx;
    idea_cfb_init(&ctx, key_block);
    uint8_t clear[CHECK_PREFIX_SIZE];
    idea_cfb_decrypt(&ctx, prefix, clear, CHECK_PREFIX_SIZE);
    bool good = ct_equal(clear + 6, clear + 8, 2);
    // The verdict of the check bytes is public: it decides between the
    // data and "Bad pass phrase" (or a corrupted plaintext).
    ct_declassify(&good, sizeof good);
    explicit_bzero(clear, sizeof clear);
    idea_cfb_destroy(&ctx);
    return good;
}

int cfb_decipher_rest(const uint8_t* key_block, const uint8_t* prefix, FILE* in, long length, const byte_sink& out,
                      cke_inflate& inner) {
    inner.inflated = false;
    inner.status = INFLATE_DONE;
    // Secret: ctx (key schedule) and buf (plaintext); both wiped below.
    idea_cfb_context ctx;
    idea_cfb_init(&ctx, key_block);
    uint8_t buf[DECIPHER_CHUNK];
    // The cipher runs over the prefix first, as the sender's did.
    idea_cfb_decrypt(&ctx, prefix, buf, CHECK_PREFIX_SIZE);
    idea_cfb_sync(&ctx);
    // No length field: to the end of the input.
    DecipherSource src{&ctx, in, length < 0 ? -1 : length - CHECK_PREFIX_SIZE, length < 0};
    int result = 0;
    size_t got = decipher_read(src, buf, sizeof buf);
    if (starts_compressed_packet(buf, got)) {
        result = inflate_deciphered(src, buf, got, out, inner);
    } else {
        while (result == 0 && got > 0) {
            if (sink_put(out, buf, got) != BYTES_OK) result = CFB_WRITE_FAILED;
            got = decipher_read(src, buf, sizeof buf);
        }
        if (result == 0 && !src.to_end && src.left > 0) result = CFB_INPUT_ENDED;  // the input ended early
    }
    if (result == 0 && ferror(in)) result = CFB_INPUT_ENDED;
    idea_cfb_destroy(&ctx);
    explicit_bzero(buf, sizeof buf);
    return result;
}

int cfb_decipher(const uint8_t* key_block, FILE* in, const byte_sink& out, long length, cke_inflate& inner) {
    uint8_t prefix[CHECK_PREFIX_SIZE];  // ciphertext: not secret
    int result = read_check_prefix(in, length, prefix);
    if (result == 0 && !check_prefix_fits(key_block, prefix)) result = CFB_BAD_CHECK_BYTES;
    if (result == 0) result = cfb_decipher_rest(key_block, prefix, in, length, out, inner);
    return result;
}

int report_cke_inflate(const cke_inflate& inner) {
    if (!inner.inflated) return 0;
    if (settings().verbose) msg("Decompressing plaintext...");
    return report_inflate_end(inner.status) == 0 ? 0 : DECRYPT_INFLATE_FAILED;
}

}  // namespace zuk
