// The driver's local decisions for one run: which operation the options
// chose, the file arguments, and the names the pipeline passes along.
#pragma once

#include <string>
#include <vector>

namespace zuk {

struct DriverState {
    // Action options given on the command line.
    bool sign = false;          // s
    bool encrypt = false;       // e or c
    bool conventional = false;  // c
    bool armor_given = false;   // a (ARMOR from the configuration file does not count)
    bool wipe = false;          // w
    bool key_mode = false;      // k
    char key_command = 0;       // the key sub-command letter, 'V' for k, v, v
    bool colons = false;        // --colons: the key listings as colon records
    bool trust_graph = false;   // --trust-graph: the web of trust in DOT

    // Decided after the options.
    bool decrypt_mode = false;
    bool already_packed = false;
    bool compress_now = false;
    std::string clearsig_source;   // the unconverted text while clear-signing; empty otherwise

    std::vector<std::string> file_args;   // the non-option arguments, in order
    std::vector<std::string> recipients;  // after response-file expansion
};

DriverState& driver_state();

}  // namespace zuk
