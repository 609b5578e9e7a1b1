// The end of the receiving loop: plain data stored under a name, written
// to standard output, or shown on the screen.
#pragma once

#include <string>

namespace zuk {

// Disposes of the final data of a received file; literal_name is the name
// stored in the literal packet ("_CONSOLE": for the recipient's eyes only,
// shown and never stored). 0, or -1 with the exit code stored.
int store_plaintext(const std::string& final_data, const std::string& literal_name);

}  // namespace zuk
