// Literal data packets: the innermost packet of every message, holding the
// user's data (binary, or canonical CR LF text), a mode byte, the sent file
// name and a timestamp field (written as 0).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "packets/background_digest.h"
#include "packets/sig_digest.h"
#include "packets/sig_packet.h"
#include "packets/stage_names.h"
#include "support/byte_stream.h"
#include "support/spool.h"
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

// Says that reading infile for its literal packet failed: a read error
// (read_errno) or, with read_errno 0, a file that changed size while it
// was read.
void input_read_failed_msg(const std::string& infile, int read_errno);
// Says that infile, read again to be sent after its signature was made,
// no longer held the data that was signed.
void input_changed_msg(const std::string& infile);

// The user's file as the packets that carry it into the next sending
// stage, read through literal_packet: an optional signature packet, the
// literal packet's CTB, length field and fields, then the file's data (for
// mode 't' in canonical form, converted on the way). The data's length
// goes ahead of it, so it is known first: the size of a regular file, for
// text the length of its canonical form found by a first reading; a file
// whose size tells nothing (on a kernel file system, or not a regular
// file) is read once into a spool, whose length is what it holds. A
// reading that finds the data ending early, or going on past that length,
// fails (for good) rather than give a packet whose length field is wrong.
// With `packed` the file is a packet file already and goes as it is, with
// no literal packet around it. The record must stay where it is while its
// source is read.
constexpr size_t MAX_LITERAL_HEAD = 1 + 4 + 2 + 255 + 4;
// Room for a signature packet ahead of the literal packet (signing).
constexpr size_t MAX_LITERAL_PREFIX = sizeof(sig_packet::raw);
struct literal_source {
    int fd = -1;
    FILE* text = nullptr;                 // mode 't': the file read as local text (owns fd)
    std::unique_ptr<spool> held;          // the data read once, when the file's size tells nothing
    byte_source held_data;                // the current reading of held
    char mode = 'b';
    bool packed = false;
    uint8_t head[MAX_LITERAL_PREFIX + MAX_LITERAL_HEAD] = {};  // the signature, CTB, length field and fields
    size_t head_len = 0;
    size_t head_pos = 0;                  // head bytes already read
    long data_len = 0;                    // the data's length when opened
    long data_left = 0;                   // data bytes still to read
    SecretBuffer canonical;               // text: canonical bytes made and not yet read
    size_t canonical_pos = 0, canonical_len = 0;
    bool ended = false;                   // the data was found to end where it should
    bool failed = false;                  // a read failed or the size changed
    int read_errno = 0;                   // the failed read's errno; 0 for a change of size
    // Signed data: the digest of the data as the signature's reading found
    // it, and the same digest made over the data as it is read again. Where
    // they differ the file changed between the two readings (the same size
    // or not), and the signature would not match what is sent.
    std::unique_ptr<sig_digest> rereading;
    uint8_t signed_data_digest[SHA1_DIGEST_SIZE] = {};  // secret (of the plaintext); wiped
    bool changed = false;                 // failed: the data read again was not the signed data

    literal_source() = default;
    literal_source(const literal_source&) = delete;
    literal_source& operator=(const literal_source&) = delete;
    ~literal_source();
};

// make_literal's message when the input cannot be opened.
constexpr const char LITERAL_CANT_OPEN[] = "\n\aCan't open input plaintext file '%s'\n";

// Opens infile into r (not yet open) in mode 'b' or 't' under literal_name
// (cut to 255 bytes, '\\' turned to '/'), with the literal packet's length
// field in four bytes for text and a spooled file, else in its shortest
// form; packed: no literal packet. With `signing`, the data (the file, or
// for text its canonical form) is added to that digest by the first
// reading, and the digest of the data is kept, so that the second reading
// fails unless it gives the same. 0, or -1 after a message when the file
// cannot be opened (cant_open), read, or framed by a literal packet.
int open_literal_source(literal_source* r, const std::string& infile, char mode, const std::string& literal_name,
                        bool packed, const char* cant_open, sig_digest* signing = nullptr);
// The literal stage: open_literal_source with make_literal's message, and
// the stage's verbose trace.
int make_literal(literal_source* r, const std::string& infile, char mode, const std::string& literal_name,
                 const stage_names& names);

// What r gives from its start: the bytes of its packets; a read that fails
// gives BYTES_READ_FAILED (close_literal says why).
byte_source literal_packet(literal_source& r);
// The number of bytes literal_packet gives.
long long literal_packet_length(const literal_source& r);

// Signed data: the head laid out as a signed message has it, the signature
// packet ahead of the literal packet, whose length field takes its
// shortest form (false when that cannot be formed).
bool put_signature_ahead(literal_source* r, const uint8_t* packet, size_t len, const std::string& literal_name);
// r as the signature packet alone, with no data after it: false when it
// does not fit.
bool take_signature_alone(literal_source* r, const uint8_t* packet, size_t len);

// Closes r's file. 0, or -1 after a message naming infile when a read
// failed or the file changed (its size, or for signed data its bytes)
// while it was read.
int close_literal(literal_source* r, const std::string& infile);

}  // namespace zuk
