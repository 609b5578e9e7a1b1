// File tests, path operations and the ZUKPATH rule. On this platform only
// '/' separates directories; the file-name part of a path is what follows
// the last '/', its extension what follows the last dot of that part.
// (The copies are in support/copies.h and the wiping in support/wipe.h;
// both are included here so that the whole file layer is one include.)
#pragma once

#include <cstdio>
#include <string>

#include "support/copies.h"
#include "support/wipe.h"

namespace zuk {

// Longest path the file layer handles, in characters.
constexpr size_t MAX_PATH_LEN = 255;

// True when the file exists (an existence test, no open).
bool path_exists(const std::string& name);

// True when the file looks like text: its first 512 bytes hold no byte 0-6,
// 14-25 or 28-31 and do not begin with an archive signature. False also for
// a file that cannot be opened or is empty.
bool looks_like_text(const std::string& name);

// Bytes from the current position to the end; the position is left where
// it was. -1 when the file cannot be positioned.
long remaining_length(FILE* f);

// The file-name part (after the last '/').
std::string name_part(const std::string& path);
// Where the file-name part starts within path.
size_t name_part_offset(const std::string& path);
// True when the file-name part contains a dot.
bool name_has_ext(const std::string& path);
// When the file-name part has a dot, cuts the path at its last dot.
void strip_ext(std::string& path);
// When the file-name part has no dot, appends ext (given with its dot).
void add_ext_if_none(std::string& path, const std::string& ext);
// strip_ext, then appends ext.
void replace_ext(std::string& path, const std::string& ext);
// True when suffix is strictly shorter than name and name ends with it
// (case-sensitive).
bool has_suffix(const std::string& name, const std::string& suffix);
// True when the last dot of name is followed by "$", two digits and the end.
bool is_tempfile_name(const std::string& name);
// Turns every backslash into a slash (names stored in literal packets).
void forward_slashes(std::string& name);

// The ZUKPATH directory (when set and at most 50 characters; '/' appended
// unless it ends with one) followed by file_name; file_name alone when
// ZUKPATH is unset, empty or longer.
std::string config_dir_path(const std::string& file_name);

}  // namespace zuk
