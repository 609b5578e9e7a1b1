// The clear-signed half of the armor reader: the signed text before the
// signature block, and the literal packet made of it afterwards.
#pragma once

#include <cstdio>
#include <string>

#include "support/spool.h"

namespace zuk {

// Reads the text of a clear-signed message (after its BEGIN line) into the
// spool, undoing the "- " escapes; the last line gets no line end. The line
// that ended the text (the signature's BEGIN line) is left in begin_line
// (ARMOR_LINE_BUF characters). *lines counts every line read. Gives 0; 12
// when the input ends first; -1 when the spool cannot take the text.
int read_clear_text(FILE* in, long* lines, char* begin_line, spool& text);

// Puts to out a text literal packet (mode 't', no name, time 0) holding the
// spooled text in canonical form, converted under the character set named
// by charset (when not empty). 0 or -1.
int append_clear_literal(const byte_sink& out, spool& text, const std::string& charset);

}  // namespace zuk
