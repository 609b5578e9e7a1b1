/*
 * Turns facts found while reading a message into status lines: each function formats its values as
 * fields with the status helpers and hands them, with a keyword, to status_line. Nothing is
 * returned or kept between calls, so lines come out in the order the stages make their calls.
 */
#include "packets/read_status.h"

#include "keyring/key_packets.h"
#include "keyring/trust_bytes.h"
#include "packets/sig_packet.h"
#include "support/status_stream.h"

namespace zuk {

namespace {

const char* validity_word(uint8_t trust) {
    // The mask drops the other bits of the trust byte, so whatever is stored beside the validity
    // cannot change the word; a value with no case reads as unknown.
    switch (trust & KC_LEGIT_MASK) {
    case KC_LEGIT_UNTRUSTED: return "untrusted";
    case KC_LEGIT_MARGINAL: return "marginal";
    case KC_LEGIT_COMPLETE: return "complete";
    default: return "unknown";
    }
}

}  // namespace

void status_signature_fields(const char* keyword, const sig_packet& sp) {
    status_line(keyword, {status_key_id(sp.keyid), status_number(sp.sig_class), status_number(sp.digest_algorithm),
                          status_date(sp.timestamp)});
}

void status_signature_seen(const sig_packet& sp) { status_signature_fields("SIG_SEEN", sp); }

void status_signature_unchecked(const char* keyword, const char* reason) {
    status_line(keyword, {status_word(reason)});
}

void status_named_key(const char* keyword, const uint8_t* keyid, const mp_unit* n, const mp_unit* e,
                      const uint8_t* userid) {
    if (!status_stream_on()) return;  // the fingerprint is worked out only for the line
    uint8_t fingerprint[16];
    key_fingerprint(n, e, fingerprint);
    const std::string text = userid_text(userid);
    status_line(keyword, {status_key_id(keyid), status_fingerprint(fingerprint, sizeof fingerprint), status_text(text)});
}

void status_signer_validity(const uint8_t* keyid, uint8_t trust, bool revoked) {
    status_line("SIGNER_VALIDITY", {status_key_id(keyid), status_word(validity_word(trust))});
    if (revoked) status_line("SIGNER_REVOKED", {status_key_id(keyid)});
}

void status_literal_data(char mode, uint32_t stamp, const std::string& name) {
    // The single character needs a terminating zero to pass as a C string; a mode of 0 gives an
    // empty word.
    const char mode_text[] = {mode, 0};
    status_line("LITERAL_DATA", {status_word(mode_text), status_date(stamp), status_text(name)});
}

void status_decryption_end(bool good) { status_line(good ? "DECRYPTION_GOOD" : "DECRYPTION_FAILED"); }

}  // namespace zuk
