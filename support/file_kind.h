// Recognises files that are compressed archives already, by the signature
// at their start. One table, used by the text test, the compression
// decision, the pager and the plaintext renaming offer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zuk {

// The archive kinds, in the order their signatures are tried.
enum class ArchiveKind : int {
    NONE = -1,
    ZIP,
    ZOO,
    GIF,
    ARJ,
    RAR,
    HPACK,
    GZIP,
    COMPRESS,
    PAK,
    HYPER,
    LHA,
    LHARC,
};
constexpr int ARCHIVE_KINDS = 12;

// The first archive kind whose signature the head of a file begins with,
// or NONE. Bytes beyond the head count as absent (no match); pass at least
// 8 bytes when the file has them.
ArchiveKind archive_kind(std::span<const uint8_t> head);

// The kind's name ("PKZIP", "gzip", ...) and usual extension (".zip",
// ".gz", ...); "" for NONE.
const char* archive_kind_name(ArchiveKind kind);
const char* archive_kind_ext(ArchiveKind kind);

}  // namespace zuk
