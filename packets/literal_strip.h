// Stripping a received literal packet: one filter between the bytes that
// arrive (read from a file, or inflated piece by piece) and a byte_sink,
// giving the plaintext (text mode converted back to local text and the
// local character set) and what the packet's fields said. The literal
// stage and every stage that inflates on the way take their literal
// packets through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "packets/background_digest.h"
#include "packets/sig_packet.h"
#include "support/byte_stream.h"

namespace zuk {

// What the packet's fields were found to be.
enum class LiteralFault {
    NONE,
    NOT_LITERAL,   // the bytes start no literal packet (and may not pass through)
    BAD_MODE,      // no mode byte, or one other than 'b', 't' and 'l'
    FIELDS_CUT,    // the bytes end inside the name
    SHORT_LENGTH,  // the length cannot even hold the fields
    LOCAL_MODE,    // mode 'l': a local binary type this system does not read
    STAMP_CUT,     // the bytes end inside the timestamp
};

// The filter's state; owned by the caller, who sets the first three fields
// before the first byte.
struct literal_strip {
    byte_sink out;                  // takes the plaintext
    // Takes the bytes that start no literal packet, unchanged: the further
    // packets of a stage, for the reading loop to read on. Without it
    // (no put) they are refused (NOT_LITERAL).
    byte_sink other;
    // A document signature ahead of the literal packet is taken when the
    // signature checker can check it (a whole packet of a supported
    // version, class and algorithms), and the literal data digested on the
    // way for it. A signature of any other kind passes through with what
    // follows it.
    bool accept_signature = false;

    bool decided = false;    // the first bytes have been judged
    bool ended = false;      // literal_strip_end has run
    bool stripped = false;   // a literal packet was found (else passing through)
    bool to_end = false;     // no length field: the data runs to the end
    long data_left = 0;      // data bytes still to come, when !to_end
    bool truncated = false;  // the data ended short of its length
    LiteralFault fault = LiteralFault::NONE;
    char mode = 'b';         // the mode byte, once read
    bool mode_read = false;
    size_t name_field = 0;   // the name field's length, once read whole
    std::string name;        // the stored file name ("" for none)
    uint32_t stamp = 0;      // the packet's date, once read
    char local_type[5] = {}; // mode 'l': the type named after the name
    int status = BYTES_OK;   // the first refusal of out, passed on to the writer
    std::string head;        // secret: the first bytes, held until judged; wiped
    // The signature the data is digested for: taken ahead of the literal
    // packet, or set by the caller (who checks a signature read apart)
    // with the digester, before the first byte.
    sig_packet sig;
    bool signature_taken = false;
    std::unique_ptr<BackgroundDigest> digester;  // the digest of the literal data as it passes
    // Once ended: the digest of the data, then of the signature packet's
    // hashed bytes. Secret (of the plaintext): wiped when the record goes.
    uint8_t digest[SHA1_DIGEST_SIZE] = {};

    literal_strip() = default;
    literal_strip(const literal_strip&) = delete;
    literal_strip& operator=(const literal_strip&) = delete;
    ~literal_strip();
};

// The filter as a sink. Its finish ends the filter (literal_strip_end),
// then finishes out and other in turn.
byte_sink literal_stripper(literal_strip& ls);

// After the last byte: passes on what is still held undecided and
// finishes the digest (once; later calls give the same). 0, or the status
// of the refusal by out or other.
int literal_strip_end(literal_strip& ls);

// Status of a stripping whose packet is refused (the literal stage's message
// printed): the reading loop treats it as a failed literal stage.
constexpr int LITERAL_STRIP_FAILED = -5;

// The literal stage's trace (verbose mode), naming its source and sink.
void trace_strip_literal(const std::string& source_name, const std::string& sink_name);

// Tells what the literal packet's fields were found to be once the data is
// through, in the literal stage's words: in verbose mode the mode and the
// stored name, then the fault that refuses the packet; sound fields go on
// the status stream. source_name is what
// the messages call the data read. 0, or LITERAL_STRIP_FAILED after the
// message.
int report_literal_fields(const literal_strip& ls, const std::string& source_name);
// The same, then the truncation that refuses the packet as well; nothing
// when no literal packet was found and the bytes passed through.
int report_literal_strip(const literal_strip& ls, const std::string& source_name);

// The literal stage's message for data cut short, naming its input.
void literal_truncated_msg(const std::string& infile);

// The literal stage: unwraps the literal packet that `in` (named infile)
// starts with through ls (set up by the caller) and finishes it; outfile
// names ls.out in the trace. ls.name and ls.mode tell the stored name and
// the mode, also when the packet is refused. Returns 0, or -1 after a
// message (a failed write told by ls.out's finish).
int strip_literal(FILE* in, const std::string& infile, literal_strip& ls, const std::string& outfile);

}  // namespace zuk
