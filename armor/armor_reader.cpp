// The armor reader: finds an armored block, checks its headers, decodes its
// radix-64 lines with the CRC-24 check, follows multi-part armor within the
// file or into numbered part files, and turns a clear-signed message into a
// signature packet followed by a literal packet.
#include <cctype>
#include <cstring>

#include "armor/armor.h"
#include "armor/armor_io.h"
#include "armor/clearsig.h"
#include "armor/crc24.h"
#include "support/files.h"
#include "support/spool.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "support/shown_text.h"

namespace zuk {

namespace {

constexpr uint32_t NO_CHECKSUM = 0xFFFFFFFF;

// The file being read, with the count of lines consumed from the file first
// opened (the only one whose count matters to callers: later part files are
// read to their end).
struct Source {
    FILE* first = nullptr;
    FILE* cur = nullptr;
    ArmorLineReader reader;  // reads cur
    std::string name;  // the current file's name, for finding later parts
    long lines = 0;
    size_t len = 0;    // the length of the line the last get read
    bool eof = false;  // the last read found the end of the input

    // One line into buf; false at the end of the input.
    bool get(char* buf) {
        if (!read_armor_line(buf, reader, len)) {
            eof = true;
            return false;
        }
        eof = false;
        if (cur == first) lines++;
        return true;
    }
    // Reads f from now on; the file left stands where its reading stopped.
    void switch_to(FILE* f) {
        release_armor_lines(reader);
        cur = f;
        attach_armor_lines(reader, f);
    }
    void close_all() {
        if (cur && cur != first) std::fclose(cur);
        if (first) std::fclose(first);
        cur = first = nullptr;
    }
};

bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool is_alnum(int c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Length of a header label at the start of line (letters and digits,
// starting with a letter, runs joined by single hyphens) when the label is
// followed by ": "; 0 when the line is no header line.
size_t header_label_length(const char* line) {
    if (!std::isalpha(static_cast<unsigned char>(line[0]))) return 0;
    size_t i = 1;
    for (;;) {
        while (is_alnum(line[i])) i++;
        if (line[i] == '-' && is_alnum(line[i + 1])) {
            i++;
            continue;
        }
        break;
    }
    return line[i] == ':' && line[i + 1] == ' ' ? i : 0;
}

bool known_label(const char* label, size_t len) {
    static const char* const KNOWN[] = {"Charset", "Version", "Comment", "MessageID", "Hash"};
    for (const char* k : KNOWN)
        if (len <= std::strlen(k) && std::strncmp(label, k, len) == 0) return true;
    return false;
}

// Reads the header lines after a BEGIN line: 0 at the empty line that ends
// them, at the end of the input (src.eof), or before a 48-byte data line
// that follows without the empty line (data_allowed); -1 for a line that is
// none of these, after the message. The unknown-label warning is given once,
// while *warned is false. A Charset header fills *charset when charset is
// given: only the signature block of a clear-signed message is read so, since
// only there does the header describe text that this reader converts.
int skip_armor_headers(Source& src, bool* warned, bool data_allowed, std::string* charset = nullptr) {
    char line[ARMOR_LINE_BUF];
    bool after_header = false;
    for (;;) {
        long pos = armor_lines_tell(src.reader);
        if (!src.get(line)) return 0;
        if (line[0] == '\0') return 0;
        if (after_header && is_blank(line[0])) continue;  // a continuation line
        size_t label = header_label_length(line);
        if (label > 0) {
            after_header = true;
            if (known_label(line, label)) {
                if (label == 7 && std::strncmp(line, "Charset", 7) == 0 && charset)
                    *charset = std::string(line + 9).substr(0, 15);
            } else if (!*warned) {
                msg("Warning: Unrecognized ASCII armor header label \"%s:\" ignored.\n",
                    shown_text(std::string(line, label)).c_str());
                *warned = true;
            }
            continue;
        }
        uint8_t bytes[ARMOR_LINE_BUF];
        size_t count = 0;
        if (data_allowed && pos >= 0 && decode_armor_line(line, src.len, bytes, count) == 0 && count == 48 &&
            armor_lines_seek(src.reader, pos)) {
            // The first data line of a block without the empty line.
            if (src.cur == src.first) src.lines--;
            return 0;
        }
        msg("Invalid ASCII armor header line: \"%s\"\nASCII armor corrupted.\n",
            shown_text(std::string(line, strnlen(line, 40))).c_str());
        return -1;
    }
}

// The checks over the parts of one armored block: the CRC of the part
// being read and the checksum line that closes it.
struct SectionCheck {
    int part = 1;
    int parts = 0;         // from the part BEGIN lines; 0 for a block of one part
    uint32_t crc = CRC24_INIT;
    uint32_t checksum = NO_CHECKSUM;
    bool checksum_seen = false;
    int result = 0;        // -1 once a fault that does not stop the decoding is found
    int line_no = 0;
};

// The end of the block: the last part's checksum decides -> the result.
int finish_sections(const SectionCheck& c) {
    if (!c.checksum_seen) {
        msg("Warning: Transport armor lacks a checksum.\n");
        return c.result;
    }
    if (c.checksum == c.crc) return c.result;
    msg("ERROR: Bad ASCII armor checksum");
    if (c.parts != 0) msg(" in section %d", c.parts);
    msg("\n");
    return -1;
}

// A checksum line ("=" and four characters, the "=" perhaps written as
// "=3D"): 0, or -1 after the message.
int read_checksum_line(const char* line, SectionCheck& c) {
    const char* code = line + 1;
    if (std::strlen(line) == 7 && line[1] == '3' && line[2] == 'D') code = line + 3;
    uint8_t bytes[ARMOR_LINE_BUF];
    size_t count = 0;
    if (decode_armor_line(code, bytes, count) != 0 || count != 3) {
        msg("ERROR: Badly formed ASCII armor checksum, line %d.\n", c.line_no);
        return -1;
    }
    c.checksum = (uint32_t(bytes[0]) << 16) | (uint32_t(bytes[1]) << 8) | bytes[2];
    c.checksum_seen = true;
    return 0;
}

// At the end of a part that is not the last: checks its CRC, then finds
// the next part, in this file or in the next part file, and reads its
// headers -> 0, or -1 after the message.
int start_next_part(Source& src, SectionCheck& c, char* line, bool* warned) {
    if (c.checksum_seen && c.checksum != c.crc) {
        msg("ERROR: Bad ASCII armor checksum in section %d.\n", c.part);
        c.result = -1;
    }
    c.checksum_seen = false;
    c.checksum = NO_CHECKSUM;
    c.crc = CRC24_INIT;
    for (;;) {
        if (src.get(line)) {
            if (std::strncmp(line, "-----BEGIN ZUK MESSAGE", 22) == 0) break;
            continue;
        }
        FILE* left = src.cur;
        FILE* next = open_next_part(src.name);
        src.switch_to(next ? next : src.first);
        if (left != src.first) std::fclose(left);
        if (!next) {
            msg("Can't find section %d.\n", c.part + 1);
            return -1;
        }
    }
    int p = 0;
    if (std::sscanf(line, "-----BEGIN ZUK MESSAGE, PART %d/%d", &p, &c.parts) != 2) {
        msg("Badly formed section delimiter, part %d.\n", c.part + 1);
        return -1;
    }
    c.part++;
    if (p != c.part) {
        msg("Sections out of order, expected part %d", c.part);
        if (p != 0) msg(", got part %d\n", p);
        else msg("\n");
        return -1;
    }
    if (skip_armor_headers(src, warned, true) < 0) return -1;
    if (src.eof) {
        msg("ERROR: Hit EOF in header of section %d.\n", c.part);
        return -1;
    }
    return 0;
}

// Decodes the block whose headers have been read into out, following its
// later parts (parts: the count its BEGIN line gives, 0 for a block of one
// part): 0, or -1 after the message.
int decode_sections(Source& src, const byte_sink& out, bool* warned, int parts) {
    SectionCheck c;
    c.parts = parts;
    char line[ARMOR_LINE_BUF];
    uint8_t bytes[ARMOR_LINE_BUF];
    for (;;) {
        bool got = src.get(line);
        c.line_no++;
        // Only a line that starts with '-' can end the part or the block.
        bool dash = got && line[0] == '-';
        // Any END line ends a part while parts are still to come: a damaged
        // one must not end the block early with what was read so far.
        bool end_of_part = !got || (dash && std::strncmp(line, "-----END ZUK MESSAGE,", 21) == 0) ||
                           (dash && c.part < c.parts && std::strncmp(line, "-----END ZUK ", 13) == 0);
        if (end_of_part && c.part != c.parts) {
            if (start_next_part(src, c, line, warned) != 0) return -1;
            continue;
        }
        if (got && line[0] == '=') {
            if (read_checksum_line(line, c) != 0) return -1;
            continue;
        }
        if (!got || line[0] == '\0') {
            msg("WARNING: No ASCII armor `END' line.\n");
            return finish_sections(c);
        }
        if (dash && std::strncmp(line, "-----END ZUK ", 13) == 0) return finish_sections(c);
        size_t count = 0;
        if (decode_armor_line(line, src.len, bytes, count) != 0) {
            msg("ERROR: Bad ASCII armor character, line %d.\n", c.line_no);
            c.result = -1;
            c.checksum_seen = true;  // no missing-checksum warning after this
            continue;
        }
        c.crc = crc24_bytes(bytes, count, c.crc);
        if (sink_put(out, bytes, count) != BYTES_OK) {
            c.result = -1;
            return finish_sections(c);
        }
    }
}

// Skips n lines: false when the input ends first.
bool skip_lines(Source& src, long n) {
    char line[ARMOR_LINE_BUF];
    while (src.lines < n)
        if (!src.get(line)) return false;
    return true;
}

// Goes to the place: straight to its offset when known, else by skipping
// its lines. False when the input ends first.
bool go_to(Source& src, const armor_place& place) {
    if (place.offset >= 0 && armor_lines_seek(src.reader, place.offset)) {
        src.lines = place.lines;
        return true;
    }
    return skip_lines(src, place.lines);
}

// The place where the reading stands now: the first file's lines and where
// they end (the first file stands where its reading stopped once a part
// file is read).
armor_place place_of(const Source& src) {
    long offset = src.cur == src.first ? armor_lines_tell(src.reader) : std::ftell(src.first);
    return armor_place{src.lines, offset};
}

// Reads up to and including a line that begins with "-----BEGIN ZUK ":
// false when there is none.
bool find_begin_line(Source& src, char* line) {
    while (src.get(line))
        if (std::strncmp(line, "-----BEGIN ZUK ", 15) == 0) return true;
    return false;
}

bool open_source(Source& src, const std::string& name) {
    // The line reader reads 64 KB at a time itself: stdio's buffer is not used.
    src.first = src.cur = std::fopen(name.c_str(), "rb");
    attach_armor_lines(src.reader, src.cur);
    src.name = name;
    return src.first != nullptr;
}

const char SIGNED_BEGIN[] = "-----BEGIN ZUK SIGNED MESSAGE-----";

}  // namespace


int de_armor_file(const std::string& infile, const std::string& outfile, long& curline,
                 armor_charset_header* header) {
    armor_place place{curline, -1};
    int status = de_armor_file(infile, outfile, place, header);
    curline = place.lines;
    return status;
}

int de_armor_file(const std::string& infile, const std::string& outfile, armor_place& place,
                 armor_charset_header* header) {
    FileHandle out_file = open_armor_stream(outfile.c_str(), "w");
    FILE* out = out_file.get();
    if (!out) {
        msg("\n\aUnable to write ciphertext output file '%s'.\n", shown_name(outfile).c_str());
        return -1;
    }
    int result = de_armor_to(infile, file_sink(out), outfile, place, header);
    if (check_write_error(out) && result == 0) result = -1;
    out_file.close();
    return result;
}

int de_armor_to(const std::string& infile, const byte_sink& out, const std::string& out_name, armor_place& place,
                armor_charset_header* header) {
    if (settings().verbose)
        msg_raw("de_armor_file: infile = %s, outfile = %s, curline = %ld\n", infile.c_str(), out_name.c_str(),
                place.lines);
    Source src;
    if (!open_source(src, infile)) {
        msg("ERROR: Can't find file %s\n", shown_name(infile).c_str());
        return 10;
    }
    auto done = [&](int status) {
        place = place_of(src);
        src.close_all();
        return status;
    };
    if (!go_to(src, place)) return done(-1);

    char line[ARMOR_LINE_BUF];
    if (!find_begin_line(src, line)) {
        msg("ERROR: No ASCII armor `BEGIN' line!\n");
        return done(12);
    }
    int part = 0, parts = 0;
    if (std::sscanf(line, "-----BEGIN ZUK MESSAGE, PART %d/%d", &part, &parts) != 2) parts = 0;

    // A block's character set is its own: none unless a clear-signed
    // message names one.
    if (header) header->charset.clear();
    spool clear_text;  // a clear-signed message's text, until its signature is through
    const bool clear_signed = std::strncmp(line, SIGNED_BEGIN, 34) == 0;
    if (clear_signed) {
        if (!src.get(line)) {
            armor_ended_msg();
            return done(12);
        }
        release_armor_lines(src.reader);  // the clear text is read from the stream itself
        int status = read_clear_text(src.cur, &src.lines, line, clear_text);
        if (status != 0) return done(status);
    }

    bool warned = false;
    std::string* charset = header && header->use && clear_signed ? &header->charset : nullptr;
    int headers = skip_armor_headers(src, &warned, true, charset);
    if (headers < 0) return done(-1);
    if (src.eof) {
        msg("ERROR: Hit EOF in header.\n");
        return done(13);
    }
    int result = decode_sections(src, out, &warned, parts);
    if (clear_signed && result == 0) result = append_clear_literal(out, clear_text, charset ? *charset : std::string());
    if (result == 0 && sink_finish(out) != BYTES_OK) result = -1;
    return done(result);
}

bool armor_follows(const std::string& infile, long curline) {
    return armor_follows(infile, armor_place{curline, -1});
}

bool armor_follows(const std::string& infile, const armor_place& place) {
    Source src;
    if (!open_source(src, infile)) return false;
    char line[ARMOR_LINE_BUF];
    bool follows = false;
    if (go_to(src, place) && find_begin_line(src, line)) {
        if (std::strncmp(line, SIGNED_BEGIN, 34) == 0) {
            follows = true;
        } else {
            // Only the unknown-label warning is left to the reading itself;
            // a header line that is no header line is reported here.
            bool warned = true;
            size_t count = 0;
            uint8_t bytes[ARMOR_LINE_BUF];
            follows = skip_armor_headers(src, &warned, true) == 0 && src.get(line) &&
                      decode_armor_line(line, src.len, bytes, count) == 0;
        }
    }
    src.close_all();
    return follows;
}

}  // namespace zuk
