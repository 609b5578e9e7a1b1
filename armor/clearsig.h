// The clear-signed half of the armor reader: the signed text before the
// signature block, and the literal packet made of it afterwards.
#pragma once

#include <cstdio>
#include <string>

namespace zuk {

// Reads the text of a clear-signed message (after its BEGIN line) into a
// new scratch working file, undoing the "- " escapes; the last line gets no
// line end. The line that ended the text (the signature's BEGIN line) is
// left in begin_line (ARMOR_LINE_BUF characters). *lines counts every line
// read. Gives 0 and the working file's name in text_file; 12 when the input
// ends first; -1 when the working file cannot be made or written (message
// printed; no working file is left in either case).
int read_clear_text(FILE* in, long* lines, char* begin_line, std::string& text_file);

// Appends to out a text literal packet (mode 't', no name, time 0) holding
// the text of text_file in canonical form, converted under the character
// set named by charset (when not empty); removes text_file. 0 or -1.
int append_clear_literal(FILE* out, const std::string& text_file, const std::string& charset);

}  // namespace zuk
