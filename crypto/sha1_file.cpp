// SHA-1 over files and buffers, for the signature code.
#include "crypto/sha1.h"
#include "crypto/digest_file_template.h"

namespace zuk {

namespace {
using H = digest_detail::FileHelpers<sha1_context, sha1_init, sha1_update, sha1_final>;
}

// The reading and the return values come from the template H, bound above to the SHA-1 context and
// functions.
int sha1_file_part(sha1_context* ctx, FILE* f, uint64_t count) { return H::part(ctx, f, count); }
int sha1_file_rest(sha1_context* ctx, FILE* f) { return H::rest(ctx, f); }
int sha1_file_named(sha1_context* ctx, const std::string& name) { return H::named(ctx, name); }
void sha1_buffer(const uint8_t* p, size_t n, uint8_t* digest) { H::buffer(p, n, digest); }
// When a digest is asked for, the context ends up wiped, so it needs sha1_init before it is used
// again.
void sha1_add_buffer(sha1_context* ctx, const uint8_t* p, size_t n, uint8_t* digest) {
    H::add_buffer(ctx, p, n, digest);
}

}  // namespace zuk
