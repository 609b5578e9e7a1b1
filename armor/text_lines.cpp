#include "armor/text_lines.h"

namespace zuk {

namespace {

// Consumes the LF of a CR LF pair; a character after a lone CR is left for
// the next read.
void eat_lf_after_cr(FILE* f) {
    int c = std::getc(f);
    if (c != '\n' && c != EOF) std::ungetc(c, f);
}

}  // namespace

TextPiece read_text_piece(FILE* f, char* buf, size_t max) {
    TextPiece piece;
    int c = 0;
    while (piece.len < max) {
        c = std::getc(f);
        if (c == EOF) {
            piece.eof = true;
            break;
        }
        if (c == '\n' || c == '\r') {
            if (c == '\r') eat_lf_after_cr(f);
            piece.line_ended = true;
            break;
        }
        buf[piece.len++] = char(c);
    }
    if (piece.len == max && !piece.line_ended) {
        // The line may end right here: take its line end with this piece.
        c = std::getc(f);
        if (c == '\n' || c == '\r') {
            if (c == '\r') eat_lf_after_cr(f);
            piece.line_ended = true;
        } else if (c == EOF) {
            piece.eof = true;
        } else {
            std::ungetc(c, f);
        }
    }
    buf[piece.len] = '\0';
    return piece;
}

void skip_rest_of_line(FILE* f) {
    for (;;) {
        int c = std::getc(f);
        if (c == EOF || c == '\n') return;
        if (c == '\r') {
            eat_lf_after_cr(f);
            return;
        }
    }
}

}  // namespace zuk
