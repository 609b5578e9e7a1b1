// Literal data packets: the innermost packet of every message, holding the
// user's data (binary, or canonical CR LF text), a mode byte, the sent file
// name and a timestamp field (written as 0).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "packets/background_digest.h"
#include "packets/sig_packet.h"
#include "support/secret_buffer.h"

namespace zuk {

// Name stored for data meant for the recipient's eyes only.
constexpr const char CONSOLE_FILENAME[] = "_CONSOLE";

// True when a binary literal packet can frame data_len bytes: its length
// field is 32 bits wide and counts the header too, and with `around` bytes
// of the packets that hold it under one length field of their own (an
// uncompressed encryption: the check prefix, the literal packet's own
// header, a signature) that length must fit as well. Otherwise prints the
// too-large message naming the file.
bool literal_fits(long data_len, const std::string& infile, long around = 0);

// The bytes an uncompressed encryption puts ahead of the literal data in
// the encrypted packet besides the literal packet's fields: the check
// prefix, the literal packet's header and, when signed, the signature.
long encryption_overhead(bool signed_data);

// Writes a literal packet's header and fields: mode, the name (cut to 255
// bytes, '\\' turned to '/') and a zero timestamp, for data_len data bytes.
// With force_four the length field takes four bytes, for a length filled in
// later. Returns the size of the CTB and length field, or -1 when a write
// failed.
int write_literal_header(FILE* out, char mode, const std::string& literal_name, long data_len,
                         bool force_four);

// Wraps the input file into a type-11 literal packet in the output file.
// mode is 'b' or 't'; literal_name may be empty (name length 0). Returns 0,
// or -1 after a message (a partial output is left to the caller, who made it
// as a working file).
int make_literal(const std::string& infile, const std::string& outfile, char mode,
                 const std::string& literal_name);

// Says that reading infile for its literal packet failed: a read error
// (read_errno) or, with read_errno 0, a file that changed size while it
// was read.
void input_read_failed_msg(const std::string& infile, int read_errno);
// Says that infile, read again to be sent after its signature was made,
// no longer held the data that was signed.
void input_changed_msg(const std::string& infile);

// The user's file read as its literal packet, so that the packet is never
// written to a working file: `stream` gives the CTB, the length field and
// the fields as make_literal writes them, then the file's data (for mode
// 't' in canonical form, converted on the way as make_literal converts
// it). The length is the size of the file when it was opened (for text,
// the size of its canonical form, found by a first reading); a read that
// finds the data ending early, or going on past that size, fails (the
// stream's error indicator is set and stays so) rather than give a packet
// whose length field is wrong. Rewinding the stream starts the packet over.
// The record must stay where it is while the stream is open.
constexpr size_t MAX_LITERAL_HEAD = 1 + 4 + 2 + 255 + 4;
// Room for a signature packet ahead of the literal packet (signing).
constexpr size_t MAX_LITERAL_PREFIX = sizeof(sig_packet::raw);
struct literal_reader {
    FILE* stream = nullptr;
    int fd = -1;
    FILE* text = nullptr;                 // mode 't': the file read as local text (owns fd)
    char mode = 'b';
    uint8_t head[MAX_LITERAL_PREFIX + MAX_LITERAL_HEAD] = {};  // the CTB, length field and fields
    size_t head_len = 0;
    size_t head_pos = 0;                  // head bytes already read
    long data_len = 0;                    // the data's length when opened
    long data_left = 0;                   // data bytes still to read
    long converted = 0;                   // text: canonical bytes made so far
    SecretBuffer canonical;               // text: canonical bytes made and not yet read
    size_t canonical_pos = 0, canonical_len = 0;
    bool ended = false;                   // the file was found to end where it should
    bool failed = false;                  // a read failed or the size changed
    int read_errno = 0;                   // the failed read's errno; 0 for a change of size
    // Signed data: the digest of the data as the signature's reading found
    // it, and the same digest made over the data as the stream gives it
    // again. Where they differ the file changed between the two readings
    // (the same size or not), and the signature would not match what is sent.
    std::unique_ptr<sig_digest> rereading;
    uint8_t signed_data_digest[SHA1_DIGEST_SIZE] = {};  // secret (of the plaintext); wiped
    bool changed = false;                 // failed: the data read again was not the signed data

    literal_reader() = default;
    literal_reader(const literal_reader&) = delete;
    literal_reader& operator=(const literal_reader&) = delete;
    // A stream still open is closed without a word: whoever must know of a
    // failed read closes it with close_literal_reader.
    ~literal_reader();
};

// open_literal_reader's status when the input is not a regular file or its
// size reads 0 (the size tells nothing, or there is nothing to stream):
// nothing is printed, and the packet must be made in a working file with
// make_literal.
constexpr int LITERAL_READER_UNFIT = 1;

// make_literal's message when the input cannot be opened.
constexpr const char LITERAL_CANT_OPEN[] = "\n\aCan't open input plaintext file '%s'\n";

// Opens infile as a literal_reader of mode 'b' or 't' under literal_name (as
// make_literal stores it); r must not be open. 0; LITERAL_READER_UNFIT; or
// -1 after a message when the file cannot be opened (cant_open, by default
// make_literal's), read, or framed by a literal packet (too large).
int open_literal_reader(literal_reader* r, const std::string& infile, const std::string& literal_name,
                        char mode = 'b', const char* cant_open = nullptr);

// Signing the data a literal_reader gives, before its stream is first read:
// the digest of the packet's data (the file, or for text its canonical
// form) is added to ctx (0, or -1 after a message when a read fails), and
// kept, so that the stream's reading fails unless it gives the same; then
// the head is laid out as a signed message has it, the signature packet
// ahead of the literal packet, whose length field takes its shortest form
// (false when that cannot be formed).
int digest_literal_data(literal_reader* r, const std::string& infile, sig_digest* ctx);
bool put_signature_ahead(literal_reader* r, const uint8_t* packet, size_t len, const std::string& literal_name);

// Closes the stream (when open). 0, or -1 after a message naming infile
// when a read failed or the file changed (its size, or for signed data its
// bytes) while it was read.
int close_literal_reader(literal_reader* r, const std::string& infile);

}  // namespace zuk
