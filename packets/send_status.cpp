/*
 * Reports signatures made and keys refused on the status stream. The signature line goes through
 * status_signature_fields, so SIG_CREATED carries the same fields in the same order as SIG_SEEN.
 */
#include "packets/send_status.h"

#include "crypto/rsa_usable.h"
#include "packets/read_status.h"
#include "packets/sig_packet.h"
#include "support/status_stream.h"

namespace zuk {

namespace {

const char* flaw_word(int flaw) {
    switch (flaw) {
    case RSA_EXPONENT_ZERO: return "exponent_zero";
    case RSA_EXPONENT_ONE: return "exponent_one";
    case RSA_EXPONENT_EVEN: return "exponent_even";
    case RSA_EXPONENT_NOT_BELOW_MODULUS: return "exponent_not_below_modulus";
    case RSA_MODULUS_EVEN: return "modulus_even";
    case RSA_MODULUS_TOO_SHORT: return "modulus_too_short";
    // A flaw code added later needs its own case, since any value not listed comes out as this
    // word.
    default: return "usable";
    }
}

}  // namespace

void status_signature_made(const uint8_t* packet, size_t length) {
    if (!status_stream_on()) return;  // the packet is taken apart only for the line
    sig_packet sp;
    // A packet that does not parse gives no line, and the caller is not told.
    if (take_sig_packet(packet, length, &sp) != 0) return;
    status_signature_fields("SIG_CREATED", sp);
}

void status_key_refused(const uint8_t* keyid, int flaw, const std::string& userid) {
    status_line("KEY_REFUSED", {status_key_id(keyid), status_word(flaw_word(flaw)), status_text(userid)});
}

}  // namespace zuk
