// The help screens of options h, ? and of option k without a sub-command.
#pragma once

#include <string>

namespace zuk {

// The help file to show for the suffix ("" general help, "key" key help):
// the LANGUAGE-named file in the ZUKPATH directory when it exists (and
// LANGUAGE is not "en"), else the "zuk"-named one.
std::string help_file_name(const std::string& suffix);

// Both show the help file, or the built-in summary when it cannot be shown,
// and end the program with exit code 5 directly (no exitZUK).
[[noreturn]] void show_help();
[[noreturn]] void show_key_help();

// The built-in summaries (English, before translation).
extern const char* const USAGE_SUMMARY;
extern const char* const KEY_USAGE_SUMMARY;

}  // namespace zuk
