// Making signatures: the signature packet (shared by document signatures,
// key certifications and compromise certificates) and the signing stage.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/mp.h"
#include "crypto/rsaglue2.h"
#include "packets/conventional.h"
#include "packets/sig_digest.h"
#include "packets/stage_names.h"

namespace zuk {

struct literal_source;

constexpr uint8_t SIG_BINARY = 0x00;      // binary document
constexpr uint8_t SIG_TEXT = 0x01;        // canonical text document
constexpr uint8_t SIG_KEY_CERT = 0x10;    // certification of a key and user ID
constexpr uint8_t SIG_KEY_COMPROMISE = 0x20;  // key compromise certificate

constexpr uint8_t SIG_PK_RSA = 1;  // the only public-key algorithm

constexpr uint8_t DIGEST_MD5 = 1;
constexpr uint8_t DIGEST_SHA1 = 2;

// Room a signature packet needs in make_signature_packet's buffer.
constexpr int MAX_SIG_PACKET = 288;

// Finishes ctx (which has absorbed the signed material, and whose digest
// choice is the signature's) with the class and the current timestamp,
// leaves the digest in the handoff's message_digest (digest_ready set), and
// lays out the signature packet made with the key in buf (at least
// MAX_SIG_PACKET bytes). Returns the packet's total length, or a negative
// status after its message (ctx wiped either way).
int make_signature_packet(uint8_t* buf, sig_digest* ctx, uint8_t sig_class, const rsa_secret_key& key,
                          digest_handoff& handoff);

// What the signing stage signs: infile (in mode 't' as canonical text),
// with the secret key selected by userid (empty: the first key of
// SECRING), the signature ahead of a literal packet named literal_name
// that holds the data, or ahead of the file itself when already_packed,
// or alone when separate (a detached signature, or the signature of
// clear-signed text, made over the text as clearsig_active has it).
struct sign_request {
    std::string infile;
    std::string userid;
    char mode = 'b';
    std::string literal_name;
    bool already_packed = false;
    bool separate = false;
};

// The signing stage: opens r (not yet open) on what q signs, so that its
// literal_packet gives the signed message (or the signature alone), and
// leaves the digest of the signed data in handoff for a following
// encryption. 0, -1 after a message, or KEY_AMBIGUOUS when userid fits
// several secret keys (listed). What r gives is checked against what was
// signed as it is read: close_literal tells when the file changed.
int signfile(const sign_request& q, literal_source* r, digest_handoff& handoff, const stage_names& names);

// signfile's message when the file to sign cannot be opened.
constexpr const char SIGN_CANT_OPEN[] = "\n\aCan't open plaintext file '%s'\n";

}  // namespace zuk
