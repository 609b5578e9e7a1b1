/*
 * Runs MD5 or SHA-1 behind one set of calls: the choice made at the start is kept in the context,
 * and each later step branches on it. Start the context, feed it from memory or a file in the
 * order the data is to be hashed, then finish; finishing wipes the context, so another digest
 * needs a new start.
 */
#include "packets/sig_digest.h"

#include <cstring>

namespace zuk {

void sig_digest_init(sig_digest* ctx, bool sha1) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->sha1 = sha1;
    if (sha1)
        sha1_init(&ctx->sha);
    else
        md5_init(&ctx->md5);
}

void sig_digest_update(sig_digest* ctx, const uint8_t* p, size_t n) {
    if (ctx->sha1)
        sha1_update(&ctx->sha, p, n);
    else
        md5_update(&ctx->md5, p, n);
}

void sig_digest_file_part(sig_digest* ctx, FILE* f, long count) {
    // The copy buffer holds signed data, which may be plaintext: wiped below.
    uint8_t buf[4096];
    while (count != 0) {
        size_t want = sizeof buf;
        // A count of -1 is never reduced, so reading goes on until fread returns nothing; 5000 is
        // taken as 4096, then 904.
        if (count > 0 && static_cast<unsigned long>(count) < want) want = static_cast<size_t>(count);
        size_t got = fread(buf, 1, want, f);
        if (got == 0) break;
        sig_digest_update(ctx, buf, got);
        if (count > 0) count -= static_cast<long>(got);
    }
    explicit_bzero(buf, sizeof buf);
}

int sig_digest_final(sig_digest* ctx, uint8_t* out) {
    int len;
    if (ctx->sha1) {
        sha1_final(out, &ctx->sha);
        len = SHA1_DIGEST_SIZE;
    } else {
        md5_final(out, &ctx->md5);
        len = MD5_DIGEST_SIZE;
    }
    sig_digest_wipe(ctx);
    return len;
}

void sig_digest_wipe(sig_digest* ctx) { explicit_bzero(ctx, sizeof *ctx); }

}  // namespace zuk
