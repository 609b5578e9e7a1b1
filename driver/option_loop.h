// The option loop: every option letter of the command line is applied to
// the run flags, the settings and the driver state; the other arguments
// become the file argument list.
#pragma once

namespace zuk {

// The option string handed to the scanner.
extern const char* const ZUK_OPTIONS;

// Scans argv. Ends the run on an invalid option (exit code 5) and for the
// help screens (h, ?, and k without a sub-command).
void scan_command_line(int argc, char** argv);

}  // namespace zuk
