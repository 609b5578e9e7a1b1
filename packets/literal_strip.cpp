// Stripping a received literal packet as its bytes arrive: the first bytes
// are held until the packet's fields are whole, then the data goes on to
// the sink (text through the conversion back to local text), digested on
// the way when a signature covers it.
#include "packets/literal_strip.h"

#include <algorithm>
#include <cstring>

#include "format/framing.h"
#include "packets/read_status.h"
#include "packets/signature.h"
#include "support/charset.h"
#include "support/messages.h"
#include "support/secret_buffer.h"
#include "support/settings.h"
#include "support/shown_text.h"
#include "support/stream_buffer.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

constexpr size_t LITERAL_TIMESTAMP_SIZE = 4;
constexpr size_t LOCAL_TYPE_SIZE = 4;
constexpr size_t MAX_LITERAL_FIELDS = 1 + 4 + 2 + 255 + LITERAL_TIMESTAMP_SIZE;
// The most that is held before a verdict: a signature packet and the
// longest literal header.
constexpr size_t MAX_STRIP_HEAD = sizeof(sig_packet::raw) + MAX_LITERAL_FIELDS;
// Text is converted back to local text through a buffer of this size.
constexpr size_t TEXT_PIECE = 16 * 1024;

int put_out(literal_strip& ls, const uint8_t* p, size_t n) {
    if (ls.status == BYTES_OK) ls.status = sink_put(ls.out, p, n);
    return ls.status;
}

int put_other(literal_strip& ls, const uint8_t* p, size_t n) {
    if (ls.status == BYTES_OK) ls.status = sink_put(ls.other, p, n);
    return ls.status;
}

bool passes_other(const literal_strip& ls) { return ls.other.put != nullptr; }

// Canonical text back to local text: every CR is dropped, each byte
// through the character set first (as copy_from_canonical does).
int put_local_text(literal_strip& ls, const uint8_t* p, size_t n) {
    uint8_t piece[TEXT_PIECE];  // plaintext: wiped below
    const bool converts = charset_converts();
    while (n > 0 && ls.status == BYTES_OK) {
        size_t take = std::min(n, sizeof piece), made = 0;
        for (size_t i = 0; i < take; i++) {
            uint8_t c = converts ? to_local(p[i]) : p[i];
            if (c != '\r') piece[made++] = c;
        }
        put_out(ls, piece, made);
        p += take;
        n -= take;
    }
    explicit_bzero(piece, sizeof piece);
    return ls.status;
}

// The packet's data: at most data_left bytes; what lies beyond the packet
// is not part of the plaintext.
int put_data(literal_strip& ls, const uint8_t* p, size_t n) {
    if (!ls.to_end) {
        n = std::min(n, size_t(ls.data_left));
        ls.data_left -= long(n);
    }
    if (n == 0) return ls.status;
    if (ls.digester) ls.digester->update(p, n);
    return ls.mode == 't' ? put_local_text(ls, p, n) : put_out(ls, p, n);
}

// Verdicts on the held first bytes.
enum class Head { NEEDS_MORE, PASSES, STRIPPED, REFUSED };

bool starts_literal(uint8_t ctb) {
    int type = packet_type(ctb);
    return (ctb & CTB_DESIGNATOR) && (type == CTB_LITERAL_DATA || type == CTB_LITERAL_DATA_ALT);
}

Head refuse(literal_strip& ls, LiteralFault fault) {
    ls.fault = fault;
    return Head::REFUSED;
}

// Judges the literal header that starts `at` bytes into the held bytes;
// when it is taken, *used is where its data begins. `ended`: no more bytes
// come, so fields still incomplete are cut short.
Head judge_literal_head(literal_strip& ls, size_t at, bool ended, size_t* used) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(ls.head.data()) + at;
    const size_t held = ls.head.size() - at;
    auto more = [&](LiteralFault cut) { return ended ? refuse(ls, cut) : Head::NEEDS_MORE; };
    if (held == 0 && !ended) return Head::NEEDS_MORE;
    if (held == 0 || !starts_literal(h[0]))
        return passes_other(ls) ? Head::PASSES : refuse(ls, LiteralFault::NOT_LITERAL);
    const size_t pos = 1 + size_t(packet_length_size(h[0]));
    if (held <= pos) return ended ? refuse(ls, LiteralFault::BAD_MODE) : Head::NEEDS_MORE;
    const uint8_t mode = h[pos];
    if (mode != 'b' && mode != 't' && mode != 'l') return refuse(ls, LiteralFault::BAD_MODE);
    ls.mode = char(mode);
    ls.mode_read = true;
    if (held < pos + 2) return more(LiteralFault::FIELDS_CUT);
    const size_t name_len = h[pos + 1];
    const size_t fields_end = pos + 2 + name_len;
    if (held < fields_end) return more(LiteralFault::FIELDS_CUT);
    long length = parse_packet_length(h[0], h + 1, held - 1);
    long data_len = length;
    if (length >= 0 && packet_type(h[0]) == CTB_LITERAL_DATA) data_len = length - 6 - long(name_len);
    // The length cannot even hold the fields.
    if (length >= 0 && data_len < 0) return refuse(ls, LiteralFault::SHORT_LENGTH);
    // As terminated text: the name stops at a NUL byte.
    const char* name = reinterpret_cast<const char*>(h + pos + 2);
    ls.name.assign(name, strnlen(name, name_len));
    ls.name_field = name_len;
    if (mode == 'l') {
        if (held < fields_end + LOCAL_TYPE_SIZE && !ended) return Head::NEEDS_MORE;
        memcpy(ls.local_type, h + fields_end, std::min(LOCAL_TYPE_SIZE, held - fields_end));
        return refuse(ls, LiteralFault::LOCAL_MODE);
    }
    if (held < fields_end + LITERAL_TIMESTAMP_SIZE) return more(LiteralFault::STAMP_CUT);
    ls.stamp = get_packet_be32(h + fields_end);
    ls.to_end = length < 0;
    ls.data_left = data_len;
    *used = at + fields_end + LITERAL_TIMESTAMP_SIZE;
    return Head::STRIPPED;
}

bool starts_signature(const std::string& h) {
    uint8_t ctb = uint8_t(h[0]);
    return (ctb & CTB_DESIGNATOR) && packet_type(ctb) == CTB_SIGNATURE;
}

// Forgets what a judgement read, for bytes that pass through after all.
Head passes(literal_strip& ls) {
    ls.fault = LiteralFault::NONE;
    ls.mode = 'b';
    ls.mode_read = false;
    ls.name_field = 0;
    ls.name.clear();
    return Head::PASSES;
}

// Judges the held first bytes: a literal packet, or with accept_signature
// a checkable signature packet and then a literal packet that is whole and
// sound (anything else after a signature passes through, for the signature
// stage to read and report).
Head judge_head(literal_strip& ls, bool ended, size_t* used) {
    if (!ls.accept_signature || ls.head.empty() || !starts_signature(ls.head))
        return judge_literal_head(ls, 0, ended, used);
    const uint8_t* held = reinterpret_cast<const uint8_t*>(ls.head.data());
    int taken = take_sig_packet(held, ls.head.size(), &ls.sig);
    if (taken == SIG_PACKET_NEEDS_MORE) return ended ? Head::PASSES : Head::NEEDS_MORE;
    if (taken != 0 || document_sig_fault(ls.sig) != SigPacketFault::NONE) return Head::PASSES;
    Head verdict = judge_literal_head(ls, size_t(ls.sig.header + ls.sig.length), ended, used);
    if (verdict == Head::NEEDS_MORE) return verdict;
    if (verdict != Head::STRIPPED) return passes(ls);
    ls.signature_taken = true;
    ls.digester = std::make_unique<BackgroundDigest>(ls.sig.digest_algorithm == DIGEST_SHA1);
    return verdict;
}

void wipe_head(literal_strip& ls) {
    if (!ls.head.empty()) explicit_bzero(ls.head.data(), ls.head.size());
    ls.head.clear();
}

// Acts on the verdict on the held bytes: their data (or all of them) goes on.
int decide(literal_strip& ls, Head verdict, size_t used) {
    ls.decided = true;
    ls.stripped = verdict == Head::STRIPPED || verdict == Head::REFUSED;
    const uint8_t* held = reinterpret_cast<const uint8_t*>(ls.head.data());
    if (verdict == Head::STRIPPED) put_data(ls, held + used, ls.head.size() - used);
    if (verdict == Head::PASSES) put_other(ls, held, ls.head.size());
    wipe_head(ls);
    return ls.status;
}

int strip_put(void* ctx, const uint8_t* p, size_t n) {
    literal_strip& ls = *static_cast<literal_strip*>(ctx);
    if (ls.status != BYTES_OK) return ls.status;
    if (ls.decided) {
        if (ls.fault != LiteralFault::NONE) return BYTES_OK;  // a refused packet's bytes go nowhere
        return ls.stripped ? put_data(ls, p, n) : put_other(ls, p, n);
    }
    // Room for the longest head at once, so that no copy of these bytes
    // is left behind in freed memory by a reallocation.
    const size_t limit = ls.accept_signature ? MAX_STRIP_HEAD : MAX_LITERAL_FIELDS;
    if (ls.head.capacity() < limit) ls.head.reserve(limit);
    size_t take = std::min(n, limit - ls.head.size());
    ls.head.append(reinterpret_cast<const char*>(p), take);
    size_t used = 0;
    Head verdict = judge_head(ls, ls.head.size() == limit, &used);
    if (verdict == Head::NEEDS_MORE) return BYTES_OK;
    if (decide(ls, verdict, used) != BYTES_OK) return ls.status;
    return strip_put(ctx, p + take, n - take);
}

int strip_finish(void* ctx) {
    literal_strip& ls = *static_cast<literal_strip*>(ctx);
    int status = literal_strip_end(ls);
    int out = sink_finish(ls.out);
    int other = sink_finish(ls.other);
    return status != BYTES_OK ? status : out != BYTES_OK ? out : other;
}

}  // namespace

literal_strip::~literal_strip() {
    wipe_head(*this);
    explicit_bzero(digest, sizeof digest);
}

byte_sink literal_stripper(literal_strip& ls) { return {strip_put, strip_finish, &ls}; }

int literal_strip_end(literal_strip& ls) {
    if (ls.ended) return ls.status;
    ls.ended = true;
    if (!ls.decided && ls.status == BYTES_OK) {
        size_t used = 0;
        decide(ls, judge_head(ls, true, &used), used);
    }
    ls.truncated = ls.stripped && ls.fault == LiteralFault::NONE && !ls.to_end && ls.data_left > 0;
    if (ls.digester) ls.digester->finish(ls.sig.raw + ls.sig.class_offset, ls.sig.hashed_count, ls.digest);
    return ls.status;
}

void literal_truncated_msg(const std::string& infile) {
    msg("\n\aLiteral data in '%s' is truncated.\n", shown_name(infile).c_str());
}

int report_literal_fields(const literal_strip& ls, const std::string& source_name) {
    const LiteralFault f = ls.fault;
    if (f == LiteralFault::NOT_LITERAL) {
        msg_raw("\n\a'%s' is not a literal plaintext file.\n", shown_name(source_name).c_str());
        return LITERAL_STRIP_FAILED;
    }
    if (f != LiteralFault::BAD_MODE && settings().verbose) msg("File type: '%c'\n", ls.mode);
    if (f == LiteralFault::BAD_MODE || f == LiteralFault::FIELDS_CUT || f == LiteralFault::SHORT_LENGTH) {
        unsupported_format_msg();
        return LITERAL_STRIP_FAILED;
    }
    if (ls.name_field > 0 && settings().verbose)
        msg("Original plaintext file name was: '%s'\n", shown_text(ls.name).c_str());
    if (f == LiteralFault::LOCAL_MODE) {
        msg_raw("\n\aUnrecognised local binary type %s\n", ls.local_type);
        return LITERAL_STRIP_FAILED;
    }
    if (f == LiteralFault::STAMP_CUT) {
        unsupported_format_msg();
        return LITERAL_STRIP_FAILED;
    }
    status_literal_data(ls.mode, ls.stamp, ls.name);
    return 0;
}

void trace_strip_literal(const std::string& source_name, const std::string& sink_name) {
    if (settings().verbose)
        msg_raw("strip_literal: infile = %s, outfile = %s\n", source_name.c_str(), sink_name.c_str());
}

int report_literal_strip(const literal_strip& ls, const std::string& source_name) {
    if (!ls.stripped) return 0;
    if (report_literal_fields(ls, source_name) != 0) return LITERAL_STRIP_FAILED;
    if (!ls.truncated) return 0;
    literal_truncated_msg(source_name);
    return LITERAL_STRIP_FAILED;
}

int strip_literal(FILE* in, const std::string& infile, literal_strip& ls, const std::string& outfile) {
    trace_strip_literal(infile, outfile);
    const byte_sink stripper = literal_stripper(ls);
    int status = pass_on(file_source(in), stripper);
    if (sink_finish(stripper) != BYTES_OK) status = -1;
    if (report_literal_strip(ls, infile) != 0) status = -1;
    return status < 0 ? -1 : 0;
}

}  // namespace zuk
