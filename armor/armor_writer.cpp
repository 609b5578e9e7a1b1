// The armor writer: radix-64 lines between BEGIN and END lines with a
// CRC-24 per block, split into numbered part files of ARMORLINES lines, and
// clear-signed messages (the text, dash-escaped, before the signature block).
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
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
#include "support/run_status.h"
#include "support/scope_guard.h"
#include "support/copies.h"
#include "support/exit.h"
#include "support/spool.h"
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

// After a write error: the armor written so far, all of it in the working
// file, is removed, so that no truncated armor is left under an output
// name. ARMOR_WRITE_FAILED.
int write_failed(const std::string& work) {
    if (!work.empty()) rmtemp(work);
    return ARMOR_WRITE_FAILED;
}

// The radix-64 lines of one armor run as the bytes come: the bytes of the
// line being filled, and the CRC and lines of the part being written.
struct LineEncoder {
    uint8_t data[BYTES_PER_LINE] = {};  // may be signed plaintext: wiped
    size_t have = 0;
    uint32_t crc = CRC24_INIT;
    long lines = 0;
    int part = 1;  // the part being written
    ~LineEncoder() { explicit_bzero(data, sizeof data); }
};

}  // namespace

// One armor run: the output being written (a part file, the working file
// of a one-part armor or of a clear-signed message, or standard output)
// and the names of the parts.
struct armor_run {
    armor_target* target = nullptr;
    bool to_stdout = false;
    bool clearsig = false;
    bool spooling = false;           // the part count waits for the data's length
    spool data;                      // the data meanwhile
    FileHandle file;                 // the output when it is a file
    FILE* out = nullptr;             // file, or standard output
    std::string work;                // a working file moved to the output name at the end
    std::vector<std::string> names;  // the part files, with several parts
    std::vector<long> part_starts;   // where each part after the first begins in the working file
    int parts = 1;
    long lines_per_part = 0;
    bool begun = false;              // the BEGIN line and headers are written
    const char* block = "MESSAGE";
    LineEncoder enc;
    int status = 0;                  // -1 once a write failed (the output then removed)
    bool done = false;
};

armor_writer::armor_writer() : run(std::make_unique<armor_run>()) {}

// A run given up before its end leaves no armor under an output name.
armor_writer::~armor_writer() {
    armor_run& r = *run;
    if (r.done || r.to_stdout) return;
    r.file.close();
    if (r.status == 0) write_failed(r.work);
}

namespace {

// The part count from the data's length: the lines per part are raised
// when more than 99 parts would result, and stay raised for the rest of
// the run.
void count_parts(armor_run& run, long length) {
    if (length < 0) length = 0;
    run.lines_per_part = settings().ARMORLINES;
    if (run.to_stdout || run.lines_per_part <= 0) return;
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
bool name_parts(armor_run& run, const std::string& outfile) {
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

// Before anything is written: the output is closed and the working file
// removed. 1.
int abandon_armor(armor_run& run) {
    run.file.close();
    if (!run.work.empty()) rmtemp(run.work);
    run.work.clear();
    run.done = true;
    return 1;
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

// The BEGIN line and the headers. A one-part armor is named for the data's
// first byte (EOF: none), after the key listing when asked for.
void begin_block(armor_run& run, int first) {
    armor_target& t = *run.target;
    if (run.parts > 1) {
        write_part_begin(run.out, 1, run.parts);
    } else if (run.clearsig) {
        run.block = "SIGNATURE";
        std::fprintf(run.out, "-----BEGIN ZUK %s-----\n", run.block);
    } else {
        if (first != EOF) {
            if ((first & CTB_TYPE_MASK) == (CTB_PUBLIC_KEY << 2)) run.block = "PUBLIC KEY BLOCK";
            else if ((first & CTB_TYPE_MASK) == (CTB_SECRET_KEY << 2)) run.block = "SECRET KEY BLOCK";
        }
        if (t.list_keys && std::strcmp(run.block, "MESSAGE") != 0) t.list_keys(t.key_file, run.out);
        std::fprintf(run.out, "-----BEGIN ZUK %s-----\n", run.block);
    }
    write_armor_headers(run.out, run.clearsig);
    run.begun = true;
}

// Everything before the data, once the data's length is known (or does not
// matter): 0, 1 when the output or clear text cannot be opened,
// ARMOR_NO_OUTPUT_NAME, or TEMP_CANNOT_CREATE.
int open_output(armor_run& run, long length) {
    armor_target& t = *run.target;
    count_parts(run, length);
    // Where the armor goes first: a working file, every part of it in a
    // row, stored under the output's names at the end, so that a run
    // stopped half way leaves no partial or empty file under them.
    if (!run.to_stdout) {
        std::string folder;
        if (folder_writable(t.outfile, folder) != 0) return abandon_armor(run);
        if (int made = tempfile(TMP_WIPE, run.work); made != TEMP_OK) return run_end_or(made, abandon_armor(run));
    }
    if (!run.to_stdout && run.parts > 1) {
        if (!name_parts(run, t.outfile)) {
            abandon_armor(run);
            return ARMOR_NO_OUTPUT_NAME;
        }
        t.outfile = run.names[0];
    }
    if (!run.to_stdout) run.file = open_armor_stream(run.work.c_str(), "w");
    run.out = run.to_stdout ? stdout : run.file.get();
    if (!run.out) return abandon_armor(run);
    if (run.clearsig) {
        FileHandle text = open_file(t.clearname, "rb");
        if (!text) return abandon_armor(run);
        write_clear_text(text.get(), run.out);
    }
    if (run.clearsig || run.parts > 1) begin_block(run, EOF);
    return 0;
}

// Ends the full part and begins the next one, whose start is kept: 0, or
// -1 after a write error (the working file removed).
int next_part(armor_run& run) {
    LineEncoder& enc = run.enc;
    write_checksum_line(run.out, enc.crc);
    write_part_end(run.out, enc.part, run.parts);
    std::fputc('\n', run.out);
    if (check_write_error(run.out)) return write_failed(run.work);
    run.part_starts.push_back(std::ftell(run.out));
    enc.part++;
    write_part_begin(run.out, enc.part, run.parts);
    std::fputc('\n', run.out);
    enc.crc = CRC24_INIT;
    enc.lines = 0;
    return 0;
}

// One radix-64 line of the bytes held, then the next part when this one is
// full: 0 or -1.
int write_line(armor_run& run) {
    LineEncoder& enc = run.enc;
    char text[2 * BYTES_PER_LINE];
    enc.crc = crc24_bytes(enc.data, enc.have, enc.crc);
    size_t len = encode_armor_line(enc.data, enc.have, text);
    text[len++] = '\n';
    fwrite_unlocked(text, 1, len, run.out);  // this thread's alone: no lock for each line
    explicit_bzero(text, sizeof text);
    enc.have = 0;
    if (++enc.lines == run.lines_per_part && enc.part < run.parts) return next_part(run);
    return 0;
}

int encode_put(armor_run& run, const uint8_t* p, size_t n) {
    if (!run.begun) begin_block(run, p[0]);
    LineEncoder& enc = run.enc;
    while (n > 0) {
        size_t take = std::min(n, BYTES_PER_LINE - enc.have);
        std::memcpy(enc.data + enc.have, p, take);
        enc.have += take;
        p += take;
        n -= take;
        if (enc.have == BYTES_PER_LINE && write_line(run) != 0) return run.status = ARMOR_WRITE_FAILED;
    }
    return 0;
}

int armor_put(void* ctx, const uint8_t* p, size_t n) {
    armor_run& run = *static_cast<armor_run*>(ctx);
    if (run.status != 0 || run.done) return BYTES_WRITE_FAILED;
    if (run.spooling) return sink_put(spool_sink(run.data), p, n);
    return encode_put(run, p, n) == 0 ? BYTES_OK : BYTES_WRITE_FAILED;
}

// The message naming what was written.
void report_armor(const armor_run& run) {
    const std::string& outfile = run.target->outfile;
    if (run.clearsig) {
        msg("\nClear signature file: %s\n", outfile.c_str());
    } else if (run.parts > 1) {
        msg("\nTransport armor files: ");
        for (int k = 0; k < run.parts; k++) msg_raw("%s%s", k ? ", " : "", run.names[k].c_str());
        msg_raw("\n");
    } else {
        msg("\nTransport armor file: %s\n", outfile.c_str());
    }
}

// Removes the part files after the first up to part `made`.
void remove_parts(const std::vector<std::string>& names, int made) {
    for (int k = 1; k < made; k++) std::remove(names[k].c_str());
}

// Copies each part after the first out of the working file into its part
// file (a file or FIFO of that name replaced), then cuts the working file
// to the first part: 0, or -1 with none of the part files left.
int split_parts(const armor_run& run) {
    FileHandle work = open_file(run.work, "r+b");
    if (!work) return -1;
    std::fseek(work.get(), 0, SEEK_END);
    const long end = std::ftell(work.get());
    for (int k = 1; k < run.parts; k++) {
        const long from = run.part_starts[size_t(k - 1)];
        const long to = k + 1 < run.parts ? run.part_starts[size_t(k)] : end;
        std::remove(run.names[size_t(k)].c_str());
        FileHandle part = open_armor_stream(run.names[size_t(k)].c_str(), "w");
        bool bad = !part || copy_bytes_at(work.get(), part.get(), to - from, from) != 0 ||
                   check_write_error(part.get()) != 0;
        part.close();
        if (bad) {
            remove_parts(run.names, k + 1);
            return -1;
        }
    }
    std::fflush(work.get());
    if (::ftruncate(fileno(work.get()), run.part_starts[0]) != 0) {
        remove_parts(run.names, run.parts);
        return -1;
    }
    return 0;
}

// The armor, whole in the working file, stored under its names: the first
// part (or the only one) moved to its name, the others split off first.
// With several parts the signals wait meanwhile, so that a stopped run
// leaves every part or none. 0, or -1 with the working file removed.
int store_armor(armor_run& run) {
    if (run.work.empty()) return 0;
    std::optional<StopSignalsHeld> held;
    if (run.parts > 1) held.emplace();
    if (run.parts > 1 && split_parts(run) != 0) {
        rmtemp(run.work);
        return -1;
    }
    std::string& outfile = run.target->outfile;
    std::remove(outfile.c_str());
    std::string saved = savetemp(run.work, outfile);
    if (saved.empty()) {
        remove_parts(run.names, run.parts);
        rmtemp(run.work);
        return -1;
    }
    outfile = saved;
    return 0;
}

// The names of a run, in verbose mode.
void trace_target(const armor_target& t) {
    if (settings().verbose)
        msg_raw("armor_file: infile = %s, outfile = %s, filename = %s, clearname = %s\n", t.source_name.c_str(),
                t.outfile.c_str(), t.filename.c_str(), t.clearname.c_str());
}

// The spooled data, now that its length is known, through the writer.
int armor_spooled(armor_run& run) {
    run.spooling = false;
    int opened = open_output(run, long(run.data.size));
    if (opened != 0) return opened;
    const byte_source in = spool_source(run.data);
    uint8_t block[COPY_BLOCK];
    ScopeGuard wipe([&block] { explicit_bzero(block, sizeof block); });
    for (;;) {
        long got = source_get(in, block, sizeof block);
        if (got < 0) return run.status = -1;
        if (got == 0) return 0;
        if (encode_put(run, block, size_t(got)) != 0) return -1;
    }
}

}  // namespace

int armor_begin(armor_writer& w, armor_target& target) {
    armor_run& run = *w.run;
    trace_target(target);
    run.target = &target;
    run.to_stdout = target.outfile.empty();
    run.clearsig = !target.clearname.empty();
    // Several parts are named in every part's BEGIN line: the count waits
    // for the data when its length is not known.
    if (!run.to_stdout && settings().ARMORLINES > 0 && target.length < 0) {
        run.spooling = true;
        return 0;
    }
    return open_output(run, target.length);
}

byte_sink armor_sink(armor_writer& w) { return {armor_put, nullptr, w.run.get()}; }

int armor_finish(armor_writer& w) {
    armor_run& run = *w.run;
    if (run.done) return run.status != 0 ? run.status : 1;
    if (run.spooling) {
        int status = armor_spooled(run);
        if (status != 0) return status;
    }
    if (run.status != 0) return run.status;
    if (!run.begun) begin_block(run, EOF);
    if (run.enc.have > 0 && write_line(run) != 0) return run.status = ARMOR_WRITE_FAILED;
    write_checksum_line(run.out, run.enc.crc);
    if (run.parts > 1) write_part_end(run.out, run.parts, run.parts);
    else std::fprintf(run.out, "-----END ZUK %s-----\n", run.block);
    int result = check_write_error(run.out);
    if (run.to_stdout) {
        run.done = true;
        return result;
    }
    run.file.close();
    if (result) return run.status = write_failed(run.work);
    run.done = true;
    if (store_armor(run) != 0) return -1;
    report_armor(run);
    return 0;
}

int armor_file(const std::string& infile, std::string& outfile, const std::string& filename,
               const std::string& clearname, ArmorKeyListingFn list_keys) {
    armor_target target;
    target.source_name = infile;
    target.outfile = outfile;
    target.filename = filename;
    target.clearname = clearname;
    target.key_file = infile;
    target.list_keys = list_keys;
    FileHandle in = open_armor_stream(infile.c_str(), "rb");
    if (!in) {
        trace_target(target);
        return 1;
    }
    target.length = remaining_length(in.get());
    armor_writer w;
    int status = armor_begin(w, target);
    if (status != 0) return status;
    const byte_sink sink = armor_sink(w);
    uint8_t block[COPY_BLOCK];
    ScopeGuard wipe([&block] { explicit_bzero(block, sizeof block); });
    for (;;) {
        // The stream is this thread's alone: no lock for each block.
        size_t got = fread_unlocked(block, 1, sizeof block, in.get());
        if (got > 0 && sink_put(sink, block, got) != BYTES_OK) break;
        if (got < sizeof block) break;
    }
    in.close();
    status = armor_finish(w);
    if (status == 0 || status == ARMOR_WRITE_FAILED) outfile = target.outfile;
    return status;
}

}  // namespace zuk
