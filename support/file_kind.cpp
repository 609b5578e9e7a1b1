#include "support/file_kind.h"

#include <cstring>

namespace zuk {

namespace {

struct ArchiveSignature {
    const char* signature;  // compared over sig_len bytes at the start
    size_t sig_len;
    const char* name;
    const char* ext;
};

// Indexed by ArchiveKind. Entries up to HYPER are signatures at the start
// of the file; LHA and LHARC are recognised by the method name at offset 2.
const ArchiveSignature kinds[ARCHIVE_KINDS] = {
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

ArchiveKind archive_kind(std::span<const uint8_t> head) {
    const uint8_t* p = head.data();
    size_t n = head.size();
    for (int i = 0; i <= int(ArchiveKind::HYPER); i++) {
        const ArchiveSignature& k = kinds[i];
        if (n >= k.sig_len && std::memcmp(p, k.signature, k.sig_len) == 0) return ArchiveKind(i);
    }
    if (n >= 7 && std::memcmp(p + 2, "-lh5-", 5) == 0) return ArchiveKind::LHA;
    if (n >= 7 && p[2] == '-' && p[3] == 'l' && (p[4] == 'z' || p[4] == 'h') && p[6] == '-')
        return ArchiveKind::LHARC;
    return ArchiveKind::NONE;
}

const char* archive_kind_name(ArchiveKind kind) { return kind == ArchiveKind::NONE ? "" : kinds[int(kind)].name; }

const char* archive_kind_ext(ArchiveKind kind) { return kind == ArchiveKind::NONE ? "" : kinds[int(kind)].ext; }

}  // namespace zuk
