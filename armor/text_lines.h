// Reading text line by line in bounded pieces, for clear-signed text: a
// line ends at LF, CR LF or a lone CR.
#pragma once

#include <cstddef>
#include <cstdio>

namespace zuk {

struct TextPiece {
    size_t len = 0;          // characters in buf (line end not included)
    bool line_ended = false; // a line end (LF, CR LF, CR) followed the piece
    bool eof = false;        // the input ended right after the piece
    // Nothing at all was read: the input had ended already.
    bool at_eof() const { return eof && len == 0; }
    // The piece is the last of its line (by a line end or the input's end).
    bool last_of_line() const { return line_ended || eof; }
};

// Reads at most max characters (buf holds max + 1) of the current line and
// NUL-terminates them; the line end, when reached, is consumed.
TextPiece read_text_piece(FILE* f, char* buf, size_t max);

// Discards the rest of the current line, its line end included.
void skip_rest_of_line(FILE* f);

}  // namespace zuk
