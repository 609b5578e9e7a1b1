// The file and buffer helpers shared by MD5 and SHA-1: one template, two
// instantiations (md5_file.cpp, sha1_file.cpp). Internal to crypto/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string.h>

#include "support/messages.h"

namespace zuk::digest_detail {

constexpr size_t FILE_CHUNK = 1024;

// Init, Update and Final are the digest's three functions.
template <typename Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, const uint8_t*, size_t),
          void (*Final)(uint8_t*, Ctx*)>
struct FileHelpers {
    static int part(Ctx* ctx, FILE* f, uint64_t count) {
        uint8_t buf[FILE_CHUNK];  // may hold plaintext: wiped below
        Init(ctx);
        while (count > 0) {
            size_t want = count < FILE_CHUNK ? size_t(count) : FILE_CHUNK;
            size_t got = std::fread(buf, 1, want, f);
            Update(ctx, buf, got);
            count -= got;
            if (got < FILE_CHUNK) break;
        }
        explicit_bzero(buf, sizeof buf);
        return 0;
    }

    static int rest(Ctx* ctx, FILE* f) {
        uint8_t buf[FILE_CHUNK];  // may hold plaintext: wiped below
        Init(ctx);
        size_t got;
        while ((got = std::fread(buf, 1, FILE_CHUNK, f)) > 0) Update(ctx, buf, got);
        explicit_bzero(buf, sizeof buf);
        return 0;
    }

    static int named(Ctx* ctx, const std::string& name) {
        FILE* f = std::fopen(name.c_str(), "rb");
        if (!f) {
            msg("\n\aCan't open file '%s'\n", name.c_str());
            return -1;
        }
        rest(ctx, f);
        std::fclose(f);
        return 0;
    }

    static void buffer(const uint8_t* p, size_t n, uint8_t* digest) {
        Ctx ctx;  // wiped by Final
        Init(&ctx);
        Update(&ctx, p, n);
        Final(digest, &ctx);
    }

    static void add_buffer(Ctx* ctx, const uint8_t* p, size_t n, uint8_t* digest) {
        Update(ctx, p, n);
        if (digest) {
            Final(digest, ctx);
            explicit_bzero(ctx, sizeof *ctx);
        }
    }
};

}  // namespace zuk::digest_detail
