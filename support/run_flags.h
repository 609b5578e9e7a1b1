// Flags set by the command-line options for this run only; the driver sets
// them, the stages read them.
#pragma once

#include <string>

namespace zuk {

struct RunFlags {
    bool filter_mode = false;         // f: standard input to standard output
    bool display_only = false;        // m
    bool preserve_name = false;       // p
    bool decrypt_only = false;        // d
    bool dearmor_only = false;        // d with a on the command line
    bool detached_signature = false;  // b
    std::string output_file;          // o; "-" is standard output
    bool to_stdout = false;
    bool userid_given = false;        // u was given
    bool fingerprint_flag = false;    // c in key mode
    bool use_sha1 = false;            // x outside key mode
    std::string input_name;           // the run's input name (read by the receiving loop and compression)
};

RunFlags& run_flags();
void reset_run_flags();

}  // namespace zuk
