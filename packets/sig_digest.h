// The digest a signature is made or checked over: MD5 or SHA-1, chosen when
// the context is started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "crypto/md5.h"
#include "crypto/sha1.h"

namespace zuk {

// Holds a digest of signed (possibly secret) data; sig_digest_final wipes it.
struct sig_digest {
    bool sha1;
    md5_context md5;
    sha1_context sha;
};

void sig_digest_init(sig_digest* ctx, bool sha1);
void sig_digest_update(sig_digest* ctx, const uint8_t* p, size_t n);
// Absorbs up to count bytes from f's current position (-1: to the end).
void sig_digest_file_part(sig_digest* ctx, FILE* f, long count);
// Writes the digest (16 or 20 bytes) to out and wipes ctx; returns its length.
int sig_digest_final(sig_digest* ctx, uint8_t* out);
// Wipes ctx without finishing.
void sig_digest_wipe(sig_digest* ctx);

}  // namespace zuk
