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
#include "format/framing.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/scope_guard.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "support/version.h"

namespace zuk {

namespace {

constexpr int MAX_ARMOR_PARTS = 99;
constexpr size_t BYTES_PER_LINE = 48;
// Clear text is read in pieces of this many characters.
constexpr size_t CLEAR_PIECE = 79;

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

// One armor run: the input, the output being written (a part file, the
// working file of a clear-signed message, or standard output) and the
// names of the parts.
struct ArmorRun {
    FileHandle in;
    FileHandle file;                 // the output when it is a file
    FILE* out = nullptr;             // file, or standard output
    std::string work;                // clear-signing: part 1 goes here first
    std::vector<std::string> names;  // the part files, with several parts
    int parts = 1;
    long lines_per_part = 0;
};

// The part count: the lines per part are raised when more than 99 parts
// would result, and stay raised for the rest of the run.
void count_parts(ArmorRun& run, bool to_stdout) {
    long length = remaining_length(run.in.get());
    if (length < 0) length = 0;
    run.lines_per_part = settings().ARMORLINES;
    if (to_stdout || run.lines_per_part <= 0) return;
    long total_lines = (length + long(BYTES_PER_LINE) - 1) / long(BYTES_PER_LINE);
    long n = (total_lines + run.lines_per_part - 1) / run.lines_per_part;
    if (n > MAX_ARMOR_PARTS) {
        run.lines_per_part = (total_lines + MAX_ARMOR_PARTS - 1) / MAX_ARMOR_PARTS;
        n = (total_lines + run.lines_per_part - 1) / run.lines_per_part;
        settings().ARMORLINES = int(run.lines_per_part);
        msg_raw("value for \"armorlines\" is too low, using %d\n", int(run.lines_per_part));
    }
    if (n > 1) run.parts = int(n);
}

// The names of the part files, from the one settled for part 1 (only its
// name is tested; later parts are overwritten). False when the user gives
// no name.
bool name_parts(ArmorRun& run, const std::string& outfile) {
    std::string base = outfile;
    for (;;) {
        replace_ext(base, ".asc");
        std::string first = part_name(base, 1, run.parts);
        if (!path_exists(first)) break;
        std::string typed = ask_output_name(first, true, true);
        if (typed.empty()) return false;
        if (typed == first) break;  // overwrite allowed (and removed)
        base = typed;
    }
    for (int k = 1; k <= run.parts; k++) run.names.push_back(part_name(base, k, run.parts));
    return true;
}

// Before a failed write has begun: the files are closed and the working
// file removed. 1.
int abandon_armor(ArmorRun& run) {
    run.in.close();
    run.file.close();
    if (!run.work.empty()) rmtemp(run.work);
    return 1;
}

// The BEGIN line of a one-part armor, named for the input's first packet,
// after the key listing when asked for: the block name.
const char* write_begin_line(ArmorRun& run, const std::string& infile, ArmorKeyListingFn list_keys) {
    FILE* in = run.in.get();
    FILE* out = run.out;
    const char* block = "MESSAGE";
    int first = std::getc(in);
    std::rewind(in);
    if (first != EOF) {
        if ((first & CTB_TYPE_MASK) == (CTB_PUBLIC_KEY << 2)) block = "PUBLIC KEY BLOCK";
        else if ((first & CTB_TYPE_MASK) == (CTB_SECRET_KEY << 2)) block = "SECRET KEY BLOCK";
    }
    if (list_keys && std::strcmp(block, "MESSAGE") != 0) list_keys(infile, out);
    std::fprintf(out, "-----BEGIN ZUK %s-----\n", block);
    return block;
}

// The Version, Charset (clear-signing) and Comment lines and the empty line.
void write_armor_headers(FILE* out, bool clearsig) {
    std::fprintf(out, "Version: %s\n", translate(ZUK_VERSION));
    if (clearsig) std::fprintf(out, "Charset: %s\n", charset_header_value().c_str());
    // A comment of blanks only would lose them to the reader, which drops
    // blanks at line ends, and leave a header line without ": ": none is
    // written, so that what is written can be read back.
    const std::string& comment = settings().COMMENT;
    if (comment.find_first_not_of(" \t") != std::string::npos)
        std::fprintf(out, "Comment: %s\n", comment.c_str());
    std::fputc('\n', out);
}

// Ends the full part `part` and opens the next part file: 0, or -1 after a
// write error (the parts written so far removed).
int next_part(ArmorRun& run, int& part, uint32_t crc) {
    write_checksum_line(run.out, crc);
    write_part_end(run.out, part, run.parts);
    std::fputc('\n', run.out);
    int bad = check_write_error(run.out);
    run.file.close();
    if (bad) {
        run.in.close();
        return write_failed(run.work, run.names, part);
    }
    part++;
    run.file = open_armor_stream(run.names[part - 1].c_str(), "w");
    run.out = run.file.get();
    if (!run.out) {
        run.in.close();
        return write_failed(run.work, run.names, part - 1);
    }
    write_part_begin(run.out, part, run.parts);
    std::fputc('\n', run.out);
    return 0;
}

// The radix-64 lines of the input, with a checksum line after each part's
// last one: 0, or -1 after a write error. part is the part written last.
int write_armor_lines(ArmorRun& run, int& part, uint32_t& crc) {
    crc = CRC24_INIT;
    long lines = 0;
    // data and text: copies of the input, which may be signed plaintext,
    // wiped on every way out.
    uint8_t data[BYTES_PER_LINE];
    char text[2 * BYTES_PER_LINE];
    ScopeGuard wipe([&data, &text] {
        explicit_bzero(data, sizeof data);
        explicit_bzero(text, sizeof text);
    });
    for (;;) {
        // Both streams are this thread's alone: no lock for each line.
        size_t c = fread_unlocked(data, 1, BYTES_PER_LINE, run.in.get());
        if (c == 0) break;
        crc = crc24_bytes(data, c, crc);
        size_t len = encode_armor_line(data, c, text);
        text[len++] = '\n';
        fwrite_unlocked(text, 1, len, run.out);
        if (++lines == run.lines_per_part && part < run.parts) {
            if (next_part(run, part, crc) != 0) return -1;
            crc = CRC24_INIT;
            lines = 0;
        }
        if (c < BYTES_PER_LINE) break;
    }
    return 0;
}

// The message naming what was written.
void report_armor(const ArmorRun& run, bool clearsig, const std::string& outfile) {
    if (clearsig) {
        msg("\nClear signature file: %s\n", outfile.c_str());
    } else if (run.parts > 1) {
        msg("\nTransport armor files: ");
        for (int k = 0; k < run.parts; k++) msg_raw("%s%s", k ? ", " : "", run.names[k].c_str());
        msg_raw("\n");
    } else {
        msg("\nTransport armor file: %s\n", outfile.c_str());
    }
}

}  // namespace

int armor_file(const std::string& infile, std::string& outfile, const std::string& filename,
               const std::string& clearname, ArmorKeyListingFn list_keys) {
    if (settings().verbose)
        msg_raw("armor_file: infile = %s, outfile = %s, filename = %s, clearname = %s\n",
                infile.c_str(), outfile.c_str(), filename.c_str(), clearname.c_str());

    ArmorRun run;
    run.in = open_armor_stream(infile.c_str(), "rb");
    if (!run.in) return 1;
    const bool to_stdout = outfile.empty();
    const bool clearsig = !clearname.empty();
    count_parts(run, to_stdout);

    // Where the armor goes first: a working file (moved to the output name
    // at the end, so that a run stopped half way leaves no partial or empty
    // file under that name) when clear-signing or for a single part, else
    // the part files themselves.
    std::string target = outfile;
    if (!to_stdout && (clearsig || run.parts == 1)) {
        std::string folder;
        if (folder_writable(outfile, folder) != 0) return abandon_armor(run);
        run.work = tempfile(TMP_WIPE);
        if (run.work.empty()) return 1;
        target = run.work;
    }
    if (!to_stdout && run.parts > 1) {
        if (!name_parts(run, outfile)) {
            run.in.close();
            return ARMOR_NO_OUTPUT_NAME;
        }
        // A clear-signed part 1 is written into the working file and moved
        // to its name at the end; the other parts are written in place.
        if (!clearsig) target = run.names[0];
        outfile = run.names[0];
    }
    if (!to_stdout) run.file = open_armor_stream(target.c_str(), "w");
    run.out = to_stdout ? stdout : run.file.get();
    if (!run.out) return abandon_armor(run);

    const char* block = "MESSAGE";
    if (clearsig) {
        FileHandle text = open_file(clearname, "rb");
        if (!text) return abandon_armor(run);
        write_clear_text(text.get(), run.out);
        block = "SIGNATURE";
    }
    if (run.parts > 1)
        write_part_begin(run.out, 1, run.parts);
    else if (clearsig)
        std::fprintf(run.out, "-----BEGIN ZUK %s-----\n", block);
    else
        block = write_begin_line(run, infile, list_keys);
    write_armor_headers(run.out, clearsig);

    int part = 1;
    uint32_t crc = CRC24_INIT;
    if (write_armor_lines(run, part, crc) != 0) return -1;
    write_checksum_line(run.out, crc);
    if (run.parts > 1) write_part_end(run.out, run.parts, run.parts);
    else std::fprintf(run.out, "-----END ZUK %s-----\n", block);
    run.in.close();
    int result = check_write_error(run.out);
    if (to_stdout) return result;
    run.file.close();
    if (result)
        return write_failed(run.work, run.names.empty() ? std::vector<std::string>{outfile} : run.names, part);

    if (!run.work.empty()) {
        std::remove(outfile.c_str());
        std::string saved = savetemp(run.work, outfile);
        if (saved.empty()) {
            rmtemp(run.work);
            return -1;
        }
        outfile = saved;
    }
    report_armor(run, clearsig, outfile);
    return 0;
}

}  // namespace zuk
