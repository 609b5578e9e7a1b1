// Reading a clear-signed message: the text goes to a working file with its
// "- " escapes undone, and after the signature block has been decoded the
// text follows it as a canonical text literal packet, so that the signature
// check sees an ordinary signed message.
#include <cstring>

#include "armor/armor.h"
#include "armor/armor_io.h"
#include "armor/clearsig.h"
#include "armor/text_lines.h"
#include "format/framing.h"
#include "support/charset.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/spool.h"

namespace zuk {

namespace {
constexpr size_t CLEAR_PIECE = 79;
}

int read_clear_text(FILE* in, long* lines, char* begin_line, spool& text) {
    const byte_sink out = spool_sink(text);
    // piece holds signed plaintext; cleared before returning.
    char piece[CLEAR_PIECE + 1];
    bool first_line = true;
    int result = 0;
    auto put = [&](const void* p, size_t n) {
        if (result == 0 && sink_put(out, p, n) != BYTES_OK) result = -1;
    };
    for (;;) {
        TextPiece p = read_text_piece(in, piece, CLEAR_PIECE);
        if (p.at_eof()) {
            armor_ended_msg();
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
        if (!first_line) put("\n", 1);
        first_line = false;
        const char* start = piece;
        if (piece[0] == '-' && piece[1] == ' ') start += 2;
        put(start, p.len - size_t(start - piece));
        while (!p.last_of_line()) {
            p = read_text_piece(in, piece, CLEAR_PIECE);
            put(piece, p.len);
        }
        if (p.eof) {
            // The input ended on the text's last line, before any signature.
            armor_ended_msg();
            result = 12;
            break;
        }
        if (result != 0) break;
    }
    explicit_bzero(piece, sizeof piece);
    return result;
}

namespace {

// The spooled text in canonical form into canon, under the character set
// named (when not empty): 0 or -1.
int canonical_text(spool& text, spool& canon, const std::string& charset) {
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
    source_stream_state from{spool_source(text)};
    sink_stream_state to{spool_sink(canon)};
    FILE* in = open_source_stream(from);
    FILE* out = open_sink_stream(to);
    int result = in && out ? copy_to_canonical(in, out, COPY_ALL, COPY_TO_EXTERNAL) : -1;
    if (in) std::fclose(in);
    if (out && std::fclose(out) != 0) result = -1;
    if (from.status != BYTES_OK || to.status != BYTES_OK) result = -1;
    if (switch_charset) {
        settings().CHARSET = saved_charset;
        setup_charsets();
    }
    set_clearsig_active(was_clearsig);
    return result;
}

}  // namespace

int append_clear_literal(const byte_sink& out, spool& text, const std::string& charset) {
    spool canon;
    if (canonical_text(text, canon, charset) != 0) return -1;
    uint8_t head[5];
    size_t head_len = size_t(put_packet_header(head, CTB_LITERAL_DATA, uint32_t(canon.size + 6), true));
    static const uint8_t literal_fields[6] = {'t', 0, 0, 0, 0, 0};  // mode, name length, time 0
    if (sink_put(out, head, head_len) != BYTES_OK || sink_put(out, literal_fields, 6) != BYTES_OK) return -1;
    const byte_source in = spool_source(canon);
    uint8_t block[COPY_BLOCK];
    for (;;) {
        long got = source_get(in, block, sizeof block);
        if (got < 0 || (got > 0 && sink_put(out, block, size_t(got)) != BYTES_OK)) {
            explicit_bzero(block, sizeof block);
            return -1;
        }
        if (got == 0) break;
    }
    explicit_bzero(block, sizeof block);
    return 0;
}

}  // namespace zuk
