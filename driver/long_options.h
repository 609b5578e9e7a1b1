// Long options: conveniences beside the single-letter options of the
// command line, kept in one table.
#pragma once

namespace zuk {

// When arg is one of the long options ("--" and a name), applies it and
// gives true; false for anything else, which the option scanner then
// handles as before ("--" alone ends the options, other names are refused).
bool apply_long_option(const char* arg);

// True when the command line holds --help or --version: runs that print
// their text on standard output and nothing else.
bool prints_text_only(int argc, char** argv);

}  // namespace zuk
