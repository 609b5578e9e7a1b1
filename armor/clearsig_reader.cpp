// Reading a clear-signed message: the text goes to a working file with its
// "- " escapes undone, and after the signature block has been decoded the
// text follows it as a canonical text literal packet, so that the signature
// check sees an ordinary signed message.
#include <cstring>

#include "armor/armor.h"
#include "armor/clearsig.h"
#include "armor/text_lines.h"
#include "format/framing.h"
#include "support/charset.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {
constexpr size_t CLEAR_PIECE = 79;
}

int read_clear_text(FILE* in, long* lines, char* begin_line, std::string& text_file) {
    text_file = tempfile(TMP_WIPE | TMP_SCRATCH);
    if (text_file.empty()) return -1;
    FILE* out = std::fopen(text_file.c_str(), "w");
    if (!out) {
        msg("\n\aUnable to write ciphertext output file '%s'.\n", shown_name(text_file).c_str());
        rmtemp(text_file);
        text_file.clear();
        return -1;
    }
    // piece holds signed plaintext; cleared before returning.
    char piece[CLEAR_PIECE + 1];
    bool first_line = true;
    int result = 0;
    for (;;) {
        TextPiece p = read_text_piece(in, piece, CLEAR_PIECE);
        if (p.at_eof()) {
            msg("ERROR: ASCII armor decode input ended unexpectedly!\n");
            result = 12;
            break;
        }
        (*lines)++;
        if (std::strncmp(piece, "-----BEGIN ZUK ", 15) == 0) {
            // The signature's BEGIN line: an armor line, so anything past
            // what is kept is dropped.
            std::memcpy(begin_line, piece, ARMOR_LINE_BUF - 1);
            begin_line[ARMOR_LINE_BUF - 1] = '\0';
            if (!p.last_of_line()) skip_rest_of_line(in);
            break;
        }
        if (!first_line) std::fputc('\n', out);
        first_line = false;
        const char* start = piece;
        if (piece[0] == '-' && piece[1] == ' ') start += 2;
        std::fwrite(start, 1, p.len - (start - piece), out);
        while (!p.last_of_line()) {
            p = read_text_piece(in, piece, CLEAR_PIECE);
            std::fwrite(piece, 1, p.len, out);
        }
        if (p.eof) {
            // The input ended on the text's last line, before any signature.
            msg("ERROR: ASCII armor decode input ended unexpectedly!\n");
            result = 12;
            break;
        }
    }
    explicit_bzero(piece, sizeof piece);
    if (result == 0 && check_write_error(out)) result = -1;
    std::fclose(out);
    if (result != 0) {
        rmtemp(text_file);
        text_file.clear();
    }
    return result;
}

int append_clear_literal(FILE* out, const std::string& text_file, const std::string& charset) {
    std::string canon = tempfile(TMP_WIPE | TMP_SCRATCH);
    if (canon.empty()) {
        rmtemp(text_file);
        return -1;
    }
    // The signature covers the text with blanks at line ends removed, in
    // the character set the message names.
    bool was_clearsig = clearsig_active();
    set_clearsig_active(true);
    std::string saved_charset = settings().CHARSET;
    bool switch_charset = !charset.empty();
    if (switch_charset) {
        settings().CHARSET = charset;
        setup_charsets();
    }
    int result = canonical_copy(text_file, canon);
    if (switch_charset) {
        settings().CHARSET = saved_charset;
        setup_charsets();
    }
    set_clearsig_active(was_clearsig);
    rmtemp(text_file);

    FILE* in = result == 0 ? std::fopen(canon.c_str(), "rb") : nullptr;
    if (!in) {
        rmtemp(canon);
        return -1;
    }
    long length = remaining_length(in);
    static const uint8_t literal_head[6] = {'t', 0, 0, 0, 0, 0};  // mode, name length, time 0
    if (length < 0 || write_packet_header(out, CTB_LITERAL_DATA, uint32_t(length + 6), true) < 0 ||
        std::fwrite(literal_head, 1, 6, out) != 6 || copy_bytes(in, out, COPY_ALL) != 0)
        result = -1;
    std::fclose(in);
    rmtemp(canon);
    return result;
}

}  // namespace zuk
