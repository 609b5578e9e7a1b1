// Long options: conveniences beside the single-letter options of the
// command line, kept in one table.
#pragma once

namespace zuk {

// When argv[index] is one of the long options ("--" and a name), applies
// it and gives the count of arguments it took (2 for "--status-fd N", 1 for
// the others and "--status-fd=N"); 0 for anything else, which the option
// scanner then handles as before ("--" alone ends the options, other names
// are refused). A value that is missing or is not a descriptor number ends
// the run with exit code 5, naming it.
int apply_long_option(int argc, char** argv, int index);

// True when the command line holds --help or --version: runs that print
// their text on standard output and nothing else.
bool prints_text_only(int argc, char** argv);

}  // namespace zuk
