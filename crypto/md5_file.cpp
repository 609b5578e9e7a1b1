// MD5 over files and buffers, for the signature code.
#include "crypto/md5.h"
#include "crypto/digest_file_template.h"

namespace zuk {

namespace {
using H = digest_detail::FileHelpers<md5_context, md5_init, md5_update, md5_final>;
}

// The context stays open after these three, so the caller ends with md5_final; another md5_init
// would discard what was absorbed.
int md5_file_part(md5_context* ctx, FILE* f, uint64_t count) { return H::part(ctx, f, count); }
int md5_file_rest(md5_context* ctx, FILE* f) { return H::rest(ctx, f); }
int md5_file_named(md5_context* ctx, const std::string& name) { return H::named(ctx, name); }
void md5_buffer(const uint8_t* p, size_t n, uint8_t* digest) { H::buffer(p, n, digest); }
// Once a digest has been written ctx is all zeros, not MD5's starting state, so it needs md5_init
// before reuse.
void md5_add_buffer(md5_context* ctx, const uint8_t* p, size_t n, uint8_t* digest) {
    H::add_buffer(ctx, p, n, digest);
}

}  // namespace zuk
