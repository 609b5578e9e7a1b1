// The armor writer: radix-64 lines between BEGIN and END lines with a
// CRC-24 per block, split into numbered part files of ARMORLINES lines, and
// clear-signed messages (the text, dash-escaped, before the signature block).
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "armor/armor.h"
#include "armor/armor_io.h"
#include "armor/crc24.h"
#include "armor/text_lines.h"
#include "packets/framing.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "support/version.h"

namespace zuk {

namespace {

constexpr int MAX_ARMOR_PARTS = 99;
constexpr size_t BYTES_PER_LINE = 48;
// Clear text is read in pieces of this many characters.
constexpr size_t CLEAR_PIECE = 79;

ArmorKeyListingFn key_listing_hook = nullptr;

// The name of part `part` of `parts`: the output name with its extension
// forced to ".asc", its last d characters replaced by the part number in d
// digits, d being the digit count of `parts`.
std::string part_name(const std::string& out, int part, int parts) {
    std::string name = out;
    replace_ext(name, ".asc");
    int digits = parts < 10 ? 1 : parts < 100 ? 2 : 3;
    char num[16];
    std::snprintf(num, sizeof num, "%0*d", digits, part);
    if (name.size() >= size_t(digits)) name.replace(name.size() - digits, digits, num);
    return name;
}

void write_checksum_line(FILE* out, uint32_t crc) {
    uint8_t b[3] = {uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    char text[8];
    encode_armor_line(b, 3, text);
    std::fprintf(out, "=%s\n", text);
}

void write_part_begin(FILE* out, int part, int parts) {
    std::fprintf(out, "-----BEGIN ZUK MESSAGE, PART %02d/%02d-----\n", part, parts);
}

void write_part_end(FILE* out, int part, int parts) {
    std::fprintf(out, "-----END ZUK MESSAGE, PART %02d/%02d-----\n", part, parts);
}

// The text of a clear-signed message after its BEGIN line: every line with
// an LF line end, a line starting with "-" or "From " escaped with "- ",
// then the empty line unless the text's last line had no line end.
void write_clear_text(FILE* text, FILE* out) {
    std::fputs("-----BEGIN ZUK SIGNED MESSAGE-----\n\n", out);
    char piece[CLEAR_PIECE + 1];
    bool line_start = true;
    bool last_had_end = true;
    for (;;) {
        TextPiece p = read_text_piece(text, piece, CLEAR_PIECE);
        if (p.at_eof()) break;
        if (line_start && (piece[0] == '-' || std::strncmp(piece, "From ", 5) == 0))
            std::fputs("- ", out);
        std::fwrite(piece, 1, p.len, out);
        line_start = p.last_of_line();
        if (line_start) {
            std::fputc('\n', out);
            last_had_end = p.line_ended;
        }
        if (p.eof) break;
    }
    if (last_had_end) std::fputc('\n', out);
    explicit_bzero(piece, sizeof piece);  // held plaintext
}

// The Charset header names the local set; an empty CHARSET means "noconv".
std::string charset_header_value() {
    return settings().CHARSET.empty() ? std::string("noconv") : settings().CHARSET;
}

// After a write error: the armor written so far is removed (the first
// `written` part files, or the working file of a clear-signed message), so
// that no truncated armor is left under an output name. -1.
int write_failed(const std::string& work, const std::vector<std::string>& names, int written) {
    if (!work.empty()) rmtemp(work);
    for (int k = work.empty() ? 0 : 1; k < written && k < int(names.size()); k++) {
        struct stat st;
        if (::lstat(names[k].c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(names[k].c_str());
    }
    return -1;
}

}  // namespace

void set_armor_key_listing_hook(ArmorKeyListingFn fn) { key_listing_hook = fn; }

int armor_file(const std::string& infile, std::string& outfile, const std::string& filename,
               const std::string& clearname, bool list_keys) {
    if (settings().verbose)
        msg_raw("armor_file: infile = %s, outfile = %s, filename = %s, clearname = %s\n",
                infile.c_str(), outfile.c_str(), filename.c_str(), clearname.c_str());

    FILE* in = open_armor_stream(infile.c_str(), "rb");
    if (!in) return 1;

    const bool to_stdout = outfile.empty();
    const bool clearsig = !clearname.empty();

    // Part count: the lines per part are raised when more than 99 parts
    // would result, and stay raised for the rest of the run.
    long length = remaining_length(in);
    if (length < 0) length = 0;
    int parts = 1;
    long lines_per_part = settings().ARMORLINES;
    if (!to_stdout && lines_per_part > 0) {
        long total_lines = (length + long(BYTES_PER_LINE) - 1) / long(BYTES_PER_LINE);
        long n = (total_lines + lines_per_part - 1) / lines_per_part;
        if (n > MAX_ARMOR_PARTS) {
            lines_per_part = (total_lines + MAX_ARMOR_PARTS - 1) / MAX_ARMOR_PARTS;
            n = (total_lines + lines_per_part - 1) / lines_per_part;
            settings().ARMORLINES = int(lines_per_part);
            msg_raw("value for \"armorlines\" is too low, using %d\n", int(lines_per_part));
        }
        if (n > 1) parts = int(n);
    }

    // Where the armor goes first: a working file when clear-signing (moved
    // to the output name at the end), else the output itself.
    std::string target = outfile;
    std::string work;
    if (clearsig && !to_stdout) {
        work = tempfile(TMP_WIPE);
        if (work.empty()) {
            std::fclose(in);
            return 1;
        }
        target = work;
    }

    std::vector<std::string> names;
    if (!to_stdout && parts > 1) {
        // Only part 1's name is tested; later parts are overwritten.
        std::string base = outfile;
        for (;;) {
            replace_ext(base, ".asc");
            std::string first = part_name(base, 1, parts);
            if (!path_exists(first)) break;
            std::string typed = ask_output_name(first, true, true);
            if (typed.empty()) {
                std::fclose(in);
                usage_exit();
            }
            if (typed == first) break;  // overwrite allowed (and removed)
            base = typed;
        }
        for (int k = 1; k <= parts; k++) names.push_back(part_name(base, k, parts));
        // A clear-signed part 1 is written into the working file and moved
        // to its name at the end; the other parts are written in place.
        if (!clearsig) target = names[0];
        outfile = names[0];
    }

    FILE* out = to_stdout ? stdout : open_armor_stream(target.c_str(), "w");
    if (!out) {
        std::fclose(in);
        if (!work.empty()) rmtemp(work);
        return 1;
    }
    auto fail_open = [&]() {
        std::fclose(in);
        if (out != stdout) std::fclose(out);
        if (!work.empty()) rmtemp(work);
        return 1;
    };

    const char* block = "MESSAGE";
    if (clearsig) {
        FILE* text = std::fopen(clearname.c_str(), "rb");
        if (!text) return fail_open();
        write_clear_text(text, out);
        std::fclose(text);
        block = "SIGNATURE";
    }

    if (parts > 1) {
        write_part_begin(out, 1, parts);
    } else {
        if (!clearsig) {
            int first = std::getc(in);
            std::rewind(in);
            if (first != EOF) {
                if ((first & CTB_TYPE_MASK) == (CTB_PUBLIC_KEY << 2)) block = "PUBLIC KEY BLOCK";
                else if ((first & CTB_TYPE_MASK) == (CTB_SECRET_KEY << 2)) block = "SECRET KEY BLOCK";
            }
            if (list_keys && std::strcmp(block, "MESSAGE") != 0 && key_listing_hook)
                key_listing_hook(infile, out);
        }
        std::fprintf(out, "-----BEGIN ZUK %s-----\n", block);
    }
    std::fprintf(out, "Version: %s\n", translate(ZUK_VERSION));
    if (clearsig) std::fprintf(out, "Charset: %s\n", charset_header_value().c_str());
    // A comment of blanks only would lose them to the reader, which drops
    // blanks at line ends, and leave a header line without ": ": none is
    // written, so that what is written can be read back.
    const std::string& comment = settings().COMMENT;
    if (comment.find_first_not_of(" \t") != std::string::npos)
        std::fprintf(out, "Comment: %s\n", comment.c_str());
    std::fputc('\n', out);

    uint32_t crc = CRC24_INIT;
    int part = 1;
    long lines = 0;
    uint8_t data[BYTES_PER_LINE];
    char text[2 * BYTES_PER_LINE];
    for (;;) {
        // Both streams are this thread's alone: no lock for each line.
        size_t c = fread_unlocked(data, 1, BYTES_PER_LINE, in);
        if (c == 0) break;
        crc = crc24_bytes(data, c, crc);
        size_t len = encode_armor_line(data, c, text);
        text[len++] = '\n';
        fwrite_unlocked(text, 1, len, out);
        if (++lines == lines_per_part && part < parts) {
            write_checksum_line(out, crc);
            write_part_end(out, part, parts);
            std::fputc('\n', out);
            int bad = check_write_error(out);
            std::fclose(out);
            if (bad) {
                std::fclose(in);
                return write_failed(work, names, part);
            }
            part++;
            out = open_armor_stream(names[part - 1].c_str(), "w");
            if (!out) {
                std::fclose(in);
                return write_failed(work, names, part - 1);
            }
            write_part_begin(out, part, parts);
            std::fputc('\n', out);
            crc = CRC24_INIT;
            lines = 0;
        }
        if (c < BYTES_PER_LINE) break;
    }
    // The input may be signed plaintext: both copy buffers are wiped.
    explicit_bzero(data, sizeof data);
    explicit_bzero(text, sizeof text);

    write_checksum_line(out, crc);
    if (parts > 1) write_part_end(out, parts, parts);
    else std::fprintf(out, "-----END ZUK %s-----\n", block);
    std::fclose(in);
    int result = check_write_error(out);
    if (to_stdout) return result;
    std::fclose(out);
    if (result) return write_failed(work, names.empty() ? std::vector<std::string>{outfile} : names, part);

    if (clearsig) {
        std::remove(outfile.c_str());
        std::string saved = savetemp(work, outfile);
        if (saved.empty()) return -1;
        outfile = saved;
        msg("\nClear signature file: %s\n", outfile.c_str());
    } else if (parts > 1) {
        msg("\nTransport armor files: ");
        for (int k = 0; k < parts; k++) msg_raw("%s%s", k ? ", " : "", names[k].c_str());
        msg_raw("\n");
    } else {
        msg("\nTransport armor file: %s\n", outfile.c_str());
    }
    return 0;
}

}  // namespace zuk
