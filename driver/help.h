// The help screens of options h, ? and of option k without a sub-command.
#pragma once

#include <string>

namespace zuk {

// The help file to show for the suffix ("" general help, "key" key help):
// the LANGUAGE-named file in the ZUKPATH directory when it exists (and
// LANGUAGE is not "en"), else the "zuk"-named one; when that does not exist
// either, the file chosen by the same rule in the data folder (installed,
// or the source tree's for the program in its build folder), if there is
// one.
std::string help_file_name(const std::string& suffix);

// Both show the help file, or the built-in summary when it cannot be shown,
// and end the program with exit code 5 directly (no exitZUK).
[[noreturn]] void show_help();
[[noreturn]] void show_key_help();
// The general help as show_help finds it, but on standard output without
// the pager, ending with exit code 0 (option --help).
[[noreturn]] void print_help();

// The built-in summaries (English, before translation).
extern const char* const USAGE_SUMMARY;
extern const char* const KEY_USAGE_SUMMARY;

}  // namespace zuk
