// Literal data packets: the innermost packet of every message, holding the
// user's data (binary, or canonical CR LF text), a mode byte, the sent file
// name and a timestamp field (written as 0).
#pragma once

#include <string>

namespace zuk {

// Name stored for data meant for the recipient's eyes only.
constexpr const char CONSOLE_FILENAME[] = "_CONSOLE";

// Wraps the input file into a type-11 literal packet in the output file.
// mode is 'b' or 't'; literal_name may be empty (name length 0). Returns 0,
// or -1 after a message (a partial output is left to the caller, who made it
// as a working file).
int make_literal(const std::string& infile, const std::string& outfile, char mode,
                 const std::string& literal_name);

// Unwraps the literal packet at the start of the input into the output
// (text mode converted back to local text). *name_out gets the stored file
// name ("" when none); *mode_out the mode byte read ('b' until one is read).
// Either may be null. Returns 0, or -1 after a message; a partial output is
// left to the caller.
int strip_literal(const std::string& infile, const std::string& outfile, std::string* name_out,
                  char* mode_out);

}  // namespace zuk
