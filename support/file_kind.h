// Recognises files that are compressed archives already, by the signature
// at their start. One table, used by the text test, the compression
// decision, the pager and the plaintext renaming offer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuk {

// Number of archive kinds (indexes 0 to ARCHIVE_KINDS - 1).
constexpr int ARCHIVE_KINDS = 12;

// The index of the first archive kind whose signature the first n bytes of
// a file begin with, or -1. Bytes beyond n count as absent (no match); pass
// at least 8 bytes when the file has them.
int archive_kind(const uint8_t* p, size_t n);

// The kind's name ("PKZIP", "gzip", ...) and usual extension (".zip",
// ".gz", ...); "" for an index out of range.
const char* archive_kind_name(int kind);
const char* archive_kind_ext(int kind);

}  // namespace zuk
