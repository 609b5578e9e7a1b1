// The end of the receiving loop: plain data stored under a name, written
// to standard output, or shown on the screen.
#pragma once

#include <string>

#include "driver/read_verdict.h"

namespace zuk {

// Disposes of the final data of a received file; literal_name is the name
// stored in the literal packet ("_CONSOLE": for the recipient's eyes only,
// shown and never stored). With HOLDOUTPUT the data is only held in the
// verdict, for release_held_outputs. 0, or -1 with the exit code stored.
int store_plaintext(const std::string& final_data, const std::string& literal_name,
                    read_verdict& verdict);

// Once the whole run is read and the policy judged: the held outputs are
// disposed of in the order made when the verdict allows it, else removed
// unseen (verdict.withheld set, said why). 0, or -1 with the exit code
// stored.
int release_held_outputs(read_verdict& verdict);

// Moves a working file to the wanted name as savetemp does, except that an
// output this run stored earlier is never replaced unasked, whatever FORCE
// says. The name it now lies under, recorded in the verdict, or "" on
// failure (the working file left as it is).
std::string save_output(const std::string& working, const std::string& wanted,
                        read_verdict& verdict);

}  // namespace zuk
