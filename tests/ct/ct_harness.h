// The frame of a constant-time subject: a program that runs one secret
// operation under valgrind's memcheck with its secret inputs marked
// undefined, so that a branch or a memory index that depends on them shows
// as an error ("Conditional jump or move depends on uninitialised value",
// "Use of uninitialised value"). Each subject is one source, ct_<subject>.cpp,
// built into its own program; run.sh runs every program for every variant
// it lists and fails on any error.
//
// A subject's main calls run_variants with its table: "--list" (run outside
// valgrind, whose cpuid hides some instruction sets it runs all the same)
// prints the variants this machine has and valgrind can run, a variant's
// name runs it.
#pragma once

#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "crypto/rsaglue2.h"

namespace ct {

// Marks n bytes as secret: memcheck then treats them as undefined.
inline void mark_secret(const void* p, size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }

// Marks the secret half of an RSA key (d, p, q, u) as secret.
inline void mark_key_secret(const zuk::rsa_secret_key& key) {
    mark_secret(key.d, sizeof key.d);
    mark_secret(key.p, sizeof key.p);
    mark_secret(key.q, sizeof key.q);
    mark_secret(key.u, sizeof key.u);
}

struct variant {
    const char* name;
    bool (*available)();   // whether this machine has it
    bool valgrind_runs;    // whether valgrind runs its instructions
    int (*run)();          // 0 when the operation gave the right answer
};

template <size_t N>
int run_variants(int argc, char** argv, const variant (&table)[N]) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const variant& v : table)
            if (v.available() && v.valgrind_runs) std::printf("%s\n", v.name);
            else if (v.available()) std::fprintf(stderr, "%s: not run (valgrind does not run it)\n", v.name);
        return 0;
    }
    if (argc == 2)
        for (const variant& v : table)
            if (std::strcmp(argv[1], v.name) == 0) {
                const int status = v.run();
                if (status != 0) std::fprintf(stderr, "%s: wrong result\n", v.name);
                return status;
            }
    std::fprintf(stderr, "usage: %s --list | VARIANT\n", argv[0]);
    return 2;
}

}  // namespace ct
