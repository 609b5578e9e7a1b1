#include "support/file_kind.h"

#include <cstring>

namespace zuk {

namespace {

struct ArchiveKind {
    const char* signature;  // compared over sig_len bytes at the start
    size_t sig_len;
    const char* name;
    const char* ext;
};

// Entries 0 to 9 are signatures at the start of the file; 10 and 11 are
// the LHarc family, recognised by the method name at offset 2.
const ArchiveKind kinds[ARCHIVE_KINDS] = {
    {"PK\x03\x04", 4, "PKZIP", ".zip"},
    {"ZOO ", 4, "Zoo", ".zoo"},
    {"GIF8", 4, "GIF", ".gif"},
    {"\xEA\x60", 2, "Arj", ".arj"},
    {"Rar!", 4, "RAR", ".rar"},
    {"HPAK", 4, "Hpack", ".hpk"},
    {"\x1F\x8B", 2, "gzip", ".gz"},
    {"\x1F\x9D", 2, "compressed", ".Z"},
    {"\x1A\x0B", 2, "PAK", ".pak"},
    {"\x1A" "HP%", 4, "Hyper", ".hyp"},
    {nullptr, 0, "Lha", ".lha"},
    {nullptr, 0, "Lharc", ".lzh"},
};

}  // namespace

int archive_kind(const uint8_t* p, size_t n) {
    for (int i = 0; i < 10; i++) {
        const ArchiveKind& k = kinds[i];
        if (n >= k.sig_len && std::memcmp(p, k.signature, k.sig_len) == 0) return i;
    }
    if (n >= 7 && std::memcmp(p + 2, "-lh5-", 5) == 0) return 10;
    if (n >= 7 && p[2] == '-' && p[3] == 'l' && (p[4] == 'z' || p[4] == 'h') && p[6] == '-') return 11;
    return -1;
}

const char* archive_kind_name(int kind) { return kind >= 0 && kind < ARCHIVE_KINDS ? kinds[kind].name : ""; }

const char* archive_kind_ext(int kind) { return kind >= 0 && kind < ARCHIVE_KINDS ? kinds[kind].ext : ""; }

}  // namespace zuk
