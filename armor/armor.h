// Transport armor: radix-64 text between BEGIN and END lines with a CRC-24
// per block, multi-part output, and clear-signed messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/byte_stream.h"

namespace zuk {

// Size of the buffer read_armor_line fills: at most 79 characters are kept.
constexpr size_t ARMOR_LINE_BUF = 80;

// ---- Writer ----------------------------------------------------------------

// Writes the key listing of the key packets in key_file to out (the header
// line, the entries, and an empty line); 0 or -1. The caller that wants the
// keys listed in front of a key block passes one to armor_file, so that the
// armor knows nothing of keyrings.
using ArmorKeyListingFn = int (*)(const std::string& key_file, FILE* out);

// Armors infile. outfile empty: one part to standard output. Otherwise
// outfile receives the name of the first file written (part 1, or a name
// typed in the overwrite dialogue). clearname not empty: infile holds the
// detached signature of that text and a clear-signed message is written.
// list_keys (or nullptr): puts the key listing in front of a single-part key
// block.
// 0 on success; 1 when the input, clear text or output cannot be opened
// (no message); TEMP_CANNOT_CREATE when no working file can be made (said);
// ARMOR_WRITE_FAILED after a write error (files written so far stay);
// ARMOR_NO_OUTPUT_NAME when the first part's name is taken and the user
// gives no other (nothing written; a working file made stays registered, and
// the caller ends the run through usage_exit).
constexpr int ARMOR_WRITE_FAILED = -1;
constexpr int ARMOR_NO_OUTPUT_NAME = 2;
int armor_file(const std::string& infile, std::string& outfile, const std::string& filename,
               const std::string& clearname, ArmorKeyListingFn list_keys);

// The armor writer as a stage: the bytes to armor are put to armor_sink
// as they are made, between armor_begin and armor_finish, which give
// armor_file's statuses. The target is the caller's and must outlive the
// writer; its outfile receives the name of the first file written. A
// writer given up before armor_finish leaves no armor under an output name.
struct armor_target {
    std::string source_name;  // what the bytes come from, for the verbose trace
    std::string outfile;      // "" for one part to standard output
    std::string filename;     // the name the data was sent under
    std::string clearname;    // clear-signing: the text that the data signs
    std::string key_file;     // the key file list_keys reads, for a key block
    ArmorKeyListingFn list_keys = nullptr;
    // The data's length when known before it comes. Without it, output in
    // several parts (ARMORLINES) waits in a spool until the data is whole,
    // since every part's BEGIN line names the count of parts.
    long length = -1;
};
struct armor_run;
struct armor_writer {
    armor_writer();
    ~armor_writer();
    armor_writer(const armor_writer&) = delete;
    armor_writer& operator=(const armor_writer&) = delete;
    std::unique_ptr<armor_run> run;
};
int armor_begin(armor_writer& w, armor_target& target);
byte_sink armor_sink(armor_writer& w);
int armor_finish(armor_writer& w);

// Radix-64 of n (at most 48) bytes into out (at least 65 characters, NUL
// ended): the characters written.
size_t encode_armor_line(const uint8_t* p, size_t n, char* out);

// ---- Reader ----------------------------------------------------------------

// The "Charset:" header of a clear-signed message, read by de_armor_file
// when the caller passes this record with use on: charset is what the
// header named (at most 15 characters), empty after any other block.
struct armor_charset_header {
    bool use = false;
    std::string charset;
};

// Decodes one line of radix-64 into out (room for 3/4 of the text's length,
// rounded up, plus 3): 0 and the byte count, or -1 for a bad line (out and
// count then hold no meaning). len is strlen(text), when the caller knows it.
int decode_armor_line(const char* text, size_t len, uint8_t* out, size_t& count);
int decode_armor_line(const char* text, uint8_t* out, size_t& count);

// A file read line by line (ended by LF, CR LF or a lone CR) through a
// buffer of its own, in which the line ends are found with memchr.
struct ArmorLineReader {
    explicit ArmorLineReader(size_t capacity = size_t(1) << 16) : buf(capacity) {}
    FILE* f = nullptr;
    std::vector<char> buf;
    size_t pos = 0;  // the next character in buf
    size_t end = 0;  // characters in buf
    size_t lf = 0;   // the next LF at or after pos, or end when there is none
    long base = -1;  // the file offset of buf[0]
};

// Makes in read f from its current position on (nullptr: nothing attached).
void attach_armor_lines(ArmorLineReader& in, FILE* f);

// Reads one line into buf (ARMOR_LINE_BUF characters) and its length into
// len, keeping at most 79 characters: when the line had at most 78, or when
// everything from its 79th character on is blank, the blanks at the end of
// what is kept are removed. A last line without a line end is a line. buf,
// or nullptr at the end of the input (buf emptied).
char* read_armor_line(char* buf, ArmorLineReader& in, size_t& len);

// The file offset of the next line; -1 when the stream cannot tell.
long armor_lines_tell(const ArmorLineReader& in);

// Goes back to an offset from armor_lines_tell: false when the stream
// cannot seek there.
bool armor_lines_seek(ArmorLineReader& in, long offset);

// Leaves the stream itself at armor_lines_tell, for reading it with stdio;
// the reader takes up from wherever the stream is next time.
void release_armor_lines(ArmorLineReader& in);

// Finds the next armored block after curline lines of infile and decodes it
// into outfile (a clear-signed message becomes its signature packet followed
// by a text literal packet); curline comes back past the block. 0 on
// success; -1 on a decoding or writing failure; 10 when infile cannot be
// opened; 12 with no BEGIN line or when the input ends in clear-signed text;
// 13 when the input ends in the header lines; TEMP_CANNOT_CREATE when the
// clear text finds no working file (support/run_status.h). On failure outfile is left to
// the caller, which treats it as a working file. header (may be null: no
// header is read) receives the block's character set.
int de_armor_file(const std::string& infile, const std::string& outfile, long& curline,
                  armor_charset_header* header = nullptr);

// Where a reading of an armored file stopped: the lines consumed from its
// start, and the byte offset of the first of the lines left (-1: not known,
// the lines are counted again from the start). A loop over the blocks of a
// file carries it from one reading to the next, so that each goes straight
// to where the last one stopped.
struct armor_place {
    long lines = 0;
    long offset = -1;
};
// de_armor_file from a place, which comes back past the block.
int de_armor_file(const std::string& infile, const std::string& outfile, armor_place& place,
                  armor_charset_header* header = nullptr);
// The same into a sink, which the next stage reads from as the bytes are
// decoded (finished after the block when it decoded well); out_name names
// it in the verbose trace. A clear-signed message's text waits in a spool
// until its signature packet is through. Failures as de_armor_file's; a
// status from the sink counts as a write failure (-1).
int de_armor_to(const std::string& infile, const byte_sink& out, const std::string& out_name, armor_place& place,
                armor_charset_header* header = nullptr);

// True when, after skipping curline lines, infile holds an armored block that
// looks sound.
bool armor_follows(const std::string& infile, long curline);
// The same from a place.
bool armor_follows(const std::string& infile, const armor_place& place);

// Opens the part file after the current one (letter.as1 -> letter.as2,
// letter.as9 -> letter.a10 or letter.as10, letter.asc -> letter.as1 or
// letter.asc1) for binary reading and makes it current: the open file, or
// nullptr. name is updated to the name opened.
FILE* open_next_part(std::string& name);

}  // namespace zuk
