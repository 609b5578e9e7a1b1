// Start-up before the options are interpreted: pass phrases from the
// environment and the command line, default names, the configuration file.
#pragma once

namespace zuk {

// ZUKPASS into the good list, option z arguments (blanked in argv) and the
// ZUKPASSFD line into the given list.
void take_pass_phrases(int argc, char** argv);

// PUBRING, SECRING, RANDSEED in the ZUKPATH directory; MYNAME empty.
void set_default_names();

// Reads zuk.ini or config.txt from the ZUKPATH directory; a file with
// errors ends the program at once with exit code 5.
void read_config_file();

}  // namespace zuk
