// Reading received files: armor stripped block by block, then the packet
// at the head of the current file decides the next stage, until plain data
// is stored, written to standard output or shown.
#pragma once

#include <string>

namespace zuk {

// Strips and reads every armored block of the input; ends the run through
// usage_exit when no block could be read.
void unwrap_armor(const std::string& input);

// Reads one packet file: 0 on success, -1 with the exit code stored.
int unwrap_packets(const std::string& input);

// Cursor home and erase the screen on the message stream.
void clear_screen();

}  // namespace zuk
