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
#include "packets/literal_strip.h"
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

// Reads and checks the 10-byte prefix. 0, CFB_BAD_CHECK_BYTES, CFB_INPUT_ENDED
// when the packet is shorter than the prefix.
int check_prefix(idea_cfb_context* ctx, DecipherSource& s) {
    uint8_t prefix[CHECK_PREFIX_SIZE];  // secret once deciphered; wiped below
    size_t got = fread(prefix, 1, CHECK_PREFIX_SIZE, s.in);
    if (!s.to_end) s.left -= long(got);
    int result = 0;
    if (got < CHECK_PREFIX_SIZE || (!s.to_end && s.left < 0)) {
        result = CFB_INPUT_ENDED;
    } else {
        idea_cfb_decrypt(ctx, prefix, prefix, CHECK_PREFIX_SIZE);
        bool good = ct_equal(prefix + 6, prefix + 8, 2);
        // The verdict of the check bytes is public: it decides between the
        // data and "Bad pass phrase" (or a corrupted plaintext).
        ct_declassify(&good, sizeof good);
        if (!good) result = CFB_BAD_CHECK_BYTES;
    }
    explicit_bzero(prefix, sizeof prefix);
    return result;
}

bool starts_compressed_packet(const uint8_t* p, size_t n) {
    return n > 0 && (p[0] & CTB_DESIGNATOR) && packet_type(p[0]) == CTB_COMPRESSED;
}

}  // namespace

int cfb_file_decipher(const uint8_t* key_block, FILE* in, FILE* out, long length, cke_inflate* inner) {
    if (inner) {
        inner->inflated = false;
        inner->status = INFLATE_DONE;
    }
    // Secret: ctx (key schedule) and buf (plaintext); both wiped below.
    idea_cfb_context ctx;
    idea_cfb_init(&ctx, key_block);
    uint8_t buf[DECIPHER_CHUNK];
    DecipherSource src{&ctx, in, length, length < 0};  // no length field: to the end of the file
    int result = check_prefix(&ctx, src);
    idea_cfb_sync(&ctx);

    size_t got = result == 0 ? decipher_read(src, buf, sizeof buf) : 0;
    if (result == 0 && inner && starts_compressed_packet(buf, got)) {
        inner->inflated = true;
        src.first = buf;
        src.first_len = got;
        if (inner->literal) {
            const byte_sink stripper = literal_stripper(*inner->literal);
            inner->status = inflate_packet_to(decipher_source, &src, stripper.put, stripper.ctx);
            if (literal_strip_end(*inner->literal) != BYTES_OK) result = CFB_WRITE_FAILED;
        } else {
            inner->status = inflate_packet_from(decipher_source, &src, out);
        }
        if (inner->status == INFLATE_WRITE_FAILED) result = CFB_WRITE_FAILED;
        // Whatever follows the deflate stream (or a fault in it) is not
        // needed, but the packet must still be whole, as when it is
        // deciphered into a file.
        while (result == 0 && !src.to_end && src.left > 0) {
            size_t k = fread(buf, 1, std::min(sizeof buf, size_t(src.left)), in);
            if (k == 0) result = CFB_INPUT_ENDED;
            src.left -= long(k);
        }
    } else {
        while (result == 0 && got > 0) {
            if (fwrite(buf, 1, got, out) != got) result = CFB_WRITE_FAILED;
            got = decipher_read(src, buf, sizeof buf);
        }
        if (result == 0 && !src.to_end && src.left > 0) result = CFB_INPUT_ENDED;  // the input ended early
    }
    if (result == 0 && ferror(in)) result = CFB_INPUT_ENDED;
    idea_cfb_destroy(&ctx);
    explicit_bzero(buf, sizeof buf);
    return result;
}

int report_cke_inflate(const cke_inflate& inner) {
    if (!inner.inflated) return 0;
    if (settings().verbose) msg("Decompressing plaintext...");
    return report_inflate_end(inner.status) == 0 ? 0 : DECRYPT_INFLATE_FAILED;
}

}  // namespace zuk
