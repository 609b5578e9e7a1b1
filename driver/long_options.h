// Long options: conveniences beside the single-letter options of the
// command line, kept in one table.
#pragma once

namespace zuk {

// When arg is one of the long options ("--" and a name), applies it and
// gives true; false for anything else, which the option scanner then
// handles as before ("--" alone ends the options, other names are refused).
bool apply_long_option(const char* arg);

}  // namespace zuk
