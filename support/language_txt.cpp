// The reader of "language.txt": a state machine over its characters that
// returns one quoted string at a time. Its complaints go to standard error
// untranslated (they are about the translation file itself).
#include <cstdio>
#include <cstring>

#include "support/translate.h"

namespace zuk {

namespace {

enum class ReadState { BETWEEN, COMMENT, LANG_ID, STRING, AFTER_QUOTE, AFTER_COMMENT, SKIP };

bool is_alnum(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_blank(int c) { return c == ' ' || c == '\t'; }

// The next character with carriage returns dropped; counts line feeds.
int next_char(TranslationReader& rd) {
    int c;
    do c = std::getc(rd.file);
    while (c == '\r');
    if (c == '\n' && rd.count_lines) rd.line++;
    return c;
}

int peek_char(TranslationReader& rd) {
    int c = std::getc(rd.file);
    if (c != EOF) std::ungetc(c, rd.file);
    return c;
}

// What read_escape gives besides a byte.
constexpr int ESCAPE_ADDS_NOTHING = -1;  // a line continuation or an illegal escape
constexpr int ESCAPE_AT_EOF = -2;        // the file ends after the backslash

// After a backslash inside a string: the byte the escape stands for, or one
// of the two statuses above.
int read_escape(TranslationReader& rd) {
    int c = next_char(rd);
    switch (c) {
        case EOF: return ESCAPE_AT_EOF;
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'a': return 7;
        case 'e': return 27;
        case '\\':
        case '"':
        case '#': return c;
        case '\n': return ESCAPE_ADDS_NOTHING;
        default: break;
    }
    if (c >= '0' && c <= '7') {
        unsigned value = static_cast<unsigned>(c - '0');
        for (int d = peek_char(rd); d >= '0' && d <= '7'; d = peek_char(rd)) {
            std::getc(rd.file);
            value = (value * 8 + static_cast<unsigned>(d - '0')) & 0xFF;
        }
        return static_cast<int>(value);
    }
    std::fprintf(stderr, "language.txt:%d: illegal escape sequence: '\\%c'\n", rd.line, c);
    return ESCAPE_ADDS_NOTHING;
}

}  // namespace

int read_translation_string(TranslationReader& rd, char* buf, size_t cap, bool stop) {
    ReadState state = ReadState::BETWEEN;
    size_t len = 0;
    size_t id_len = 0;
    bool after_colon = false;  // an identifier and its colon are read: the string must follow
    bool line_blank = false;   // while skipping: nothing but blanks since the last line feed
    rd.lang_id[0] = '\0';
    rd.entry_end = false;
    buf[0] = '\0';

    for (;;) {
        int c = next_char(rd);
        if (c == EOF) {
            if (state == ReadState::AFTER_QUOTE || state == ReadState::AFTER_COMMENT) {
                buf[len] = '\0';  // last line without its line feed
                return 1;
            }
            if (state == ReadState::STRING || state == ReadState::LANG_ID || after_colon)
                std::fputs("language.txt: unexpected EOF\n", stderr);
            buf[0] = '\0';
            return 0;
        }
        switch (state) {
            case ReadState::BETWEEN:
                if (c == '"') {
                    state = ReadState::STRING;
                    len = 0;
                } else if (c == '\n' && !after_colon) {
                    if (stop) {
                        rd.entry_end = true;
                        return 1;
                    }
                } else if (c == '#') {
                    state = ReadState::COMMENT;
                } else if (is_alnum(c) && !after_colon) {
                    state = ReadState::LANG_ID;
                    rd.lang_id[0] = static_cast<char>(c);
                    id_len = 1;
                } else if (!is_blank(c)) {
                    std::fprintf(stderr, "language.txt:%d: syntax error\n", rd.line - (c == '\n' && rd.count_lines));
                    state = ReadState::SKIP;
                    line_blank = c == '\n';
                }
                break;
            case ReadState::COMMENT:
                if (c == '\n') state = ReadState::BETWEEN;
                break;
            case ReadState::LANG_ID:
                if (c == ':') {
                    rd.lang_id[id_len] = '\0';
                    after_colon = true;
                    state = ReadState::BETWEEN;
                } else if ((is_alnum(c) || is_blank(c)) && id_len < LANG_ID_MAX) {
                    rd.lang_id[id_len++] = static_cast<char>(c);
                } else {
                    rd.lang_id[id_len] = '\0';
                    if (c == '\n' && std::strcmp(rd.lang_id, "No translation") == 0) {
                        rd.lang_id[0] = '\0';
                        state = ReadState::BETWEEN;
                        break;
                    }
                    std::fprintf(stderr, "language.txt:%d: bad language identifier: '%s'\n",
                                 rd.line - (c == '\n' && rd.count_lines), rd.lang_id);
                    rd.lang_id[0] = '\0';
                    state = ReadState::SKIP;
                    line_blank = c == '\n';
                }
                break;
            case ReadState::STRING:
                if (c == '"') {
                    state = ReadState::AFTER_QUOTE;
                    break;
                }
                if (c == '\\') {
                    c = read_escape(rd);
                    if (c == ESCAPE_AT_EOF) {
                        std::fputs("language.txt: unexpected EOF\n", stderr);
                        buf[0] = '\0';
                        return 0;
                    }
                    if (c < 0) break;
                }
                // Strings longer than the buffer are cut; the rest is read and dropped.
                if (len + 1 < cap) buf[len++] = static_cast<char>(c);
                break;
            case ReadState::AFTER_QUOTE:
            case ReadState::AFTER_COMMENT:
                if (c == '\n') {
                    buf[len] = '\0';
                    return 1;
                }
                if (state == ReadState::AFTER_COMMENT) break;
                if (c == '#') {
                    state = ReadState::AFTER_COMMENT;
                } else if (!is_blank(c)) {
                    std::fprintf(stderr, "language.txt:%d: extra characters after '\"'\n", rd.line);
                    state = ReadState::SKIP;
                    line_blank = false;
                }
                break;
            case ReadState::SKIP:
                if (c == '\n') {
                    if (line_blank) {
                        // The faulty entry is over: with stop that ends the
                        // entry, otherwise the next entry is read.
                        if (stop) {
                            rd.entry_end = true;
                            return 1;
                        }
                        state = ReadState::BETWEEN;
                        after_colon = false;
                        rd.lang_id[0] = '\0';
                    }
                    line_blank = true;
                } else if (!is_blank(c)) {
                    line_blank = false;
                }
                break;
        }
    }
}

}  // namespace zuk
