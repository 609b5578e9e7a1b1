// Reading received files: armor stripped block by block, then the packet
// at the head of the current file decides the next stage, until plain data
// is stored, written to standard output or shown.
#pragma once

#include <cstdio>
#include <string>

#include "driver/read_verdict.h"

namespace zuk {

// Strips and reads every armored block of the input, each counted in the
// verdict; ends the run through usage_exit when no block could be read.
// check is the run's signature-check state.
void unwrap_armor(const std::string& input, read_verdict& verdict, sigcheck_state& check);

// Reads one packet file, counted in the verdict as one block: 0 on
// success, -1 with the exit code stored.
int unwrap_packets(const std::string& input, read_verdict& verdict, sigcheck_state& check);
// The same from a stream that can be read only once (standard input, a
// FIFO), at its position; input_name is what messages call it.
int unwrap_packets(FILE* in, const std::string& input_name, read_verdict& verdict, sigcheck_state& check);

// Cursor home and erase the screen on the message stream.
void clear_screen();

}  // namespace zuk
