// The single-letter option scanner of the command line, with one extension:
// an argument beginning with '+' comes back whole as a setting.
#pragma once

namespace zuk {

// Returns the next option letter; '+' for a setting argument (option_arg()
// is the text after the '+'); 0 for a letter not in optstring or an option
// whose argument is missing (after a complaint on standard error); -1 when
// the current argument is not an option argument ("--" is stepped past
// once). Letters followed by ':' in optstring take an argument.
int scan_option(int argc, char** argv, const char* optstring);

// The index of the argument being scanned (starts at 1); the driver steps
// it past file names.
int option_index();
void set_option_index(int index);
// The argument of the last option that takes one, or the setting text; or
// nullptr.
const char* option_arg();
// Complaints on standard error on (the default) or off.
void set_option_errors(bool on);
// Back to the start state (index 1, position 1).
void reset_option_scanner();

}  // namespace zuk
