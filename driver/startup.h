// Start-up before the options are interpreted: pass phrases from the
// environment and the command line, default names, the configuration file.
#pragma once

namespace zuk {

// ZUKPASS into the good list, option z arguments (blanked in argv) and the
// ZUKPASSFD line into the given list. A descriptor that cannot be read
// ends the run with exit code 5, naming it: a script that meant to give a
// pass phrase there must not go on with none (or an empty one).
void take_pass_phrases(int argc, char** argv);

// PUBRING, SECRING, RANDSEED in the ZUKPATH directory; MYNAME empty. A
// ZUKPATH that cannot hold them ends the run with exit code 5, naming it.
void set_default_names();

// Reads zuk.ini or config.txt from the ZUKPATH directory; a file with
// errors ends the program at once with exit code 5. Without either file it
// says so, unless told not to (the runs that only print a text).
void read_config_file(bool report_missing);

// Opens the status stream on the descriptor that STATUSFD (or --status-fd)
// names, if any. Called when the options are read, before any file is
// opened for writing: a descriptor that is not open for writing then ends
// the run with exit code 5, so no file zuk opens later can take the lines.
void open_status_fd();

}  // namespace zuk
