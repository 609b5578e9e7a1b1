// File tests, path operations and the ZUKPATH rule. On this platform only
// '/' separates directories; the file-name part of a path is what follows
// the last '/', its extension what follows the last dot of that part.
// (The copies are in support/copies.h and the wiping in support/wipe.h;
// both are included here so that the whole file layer is one include.)
#pragma once

#include <climits>
#include <cstdio>
#include <string>

#include "support/copies.h"
#include "support/wipe.h"

namespace zuk {

// Longest path the file layer handles, in characters: the system's own
// limit, so that a deep ZUKPATH or output folder works as it would for any
// other program.
constexpr size_t MAX_PATH_LEN = PATH_MAX - 1;

// True when the file exists (an existence test, no open).
bool path_exists(const std::string& name);

// Opens the file for binary writing as fopen's "wb" does (created, or
// emptied), but empties only a file that has content: on ext4, emptying a
// file by truncation makes its close start writing it out at once, which
// would take a fresh working file's plaintext to the disk within
// milliseconds instead of leaving it to the write-back delay (see the wipe).
// None when the file cannot be opened.
FILE* create_for_writing(const std::string& name);

// What an input name stands for, links followed: a regular file that can be
// read as often as needed, a stream (a FIFO) whose data can be read only
// once, or something that holds no file data (a directory, a device, a
// socket). INPUT_MISSING when nothing of that name can be examined.
constexpr int INPUT_MISSING = -1;
constexpr int INPUT_REGULAR = 0;
constexpr int INPUT_STREAM = 1;
constexpr int INPUT_OTHER = 2;
int input_kind(const std::string& name);

// The name a chain of symbolic links ends at (a link's relative target is
// taken from the link's own directory); name itself when it is no link.
// The last name need not exist. A chain longer than 40 links gives name.
std::string resolve_links(const std::string& name);

// True when the file looks like text: its first 512 bytes hold no byte 0-6,
// 14-25 or 28-31 and do not begin with an archive signature. False also for
// a file that cannot be opened or is empty.
bool looks_like_text(const std::string& name);

// Bytes from the current position to the end; the position is left where
// it was. -1 when the file cannot be positioned.
long remaining_length(FILE* f);

// True when the open file lies on one of the kernel's own file systems
// (/proc, /sys and the like), whose files give sizes that are not what they
// hold (a page, or 0); true also when that cannot be told.
bool on_kernel_file_system(int fd);

// Whether new files can be made in the folder a file of this name goes to
// (the current one for a bare name): 0, or the errno that stops it
// (ENOENT: the folder does not exist). folder receives the folder's name,
// "." for the current one.
int folder_writable(const std::string& file_name, std::string& folder);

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

// The ZUKPATH directory (when set, of any length; '/' appended unless it
// ends with one) followed by file_name; file_name alone when ZUKPATH is
// unset or empty.
std::string config_dir_path(const std::string& file_name);

// Why the ZUKPATH directory cannot hold the keyrings and the other files
// kept there (the system's reason, or that it is no folder or too long
// for the names made in it); "" when it can, when ZUKPATH is unset or
// empty, and when the folder does not exist yet (the commands that need a
// file in it name the file they miss).
std::string zukpath_problem();

}  // namespace zuk
