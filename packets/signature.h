// Making signatures: the signature packet (shared by document signatures,
// key certifications and compromise certificates) and the signing stage.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/mp.h"
#include "crypto/rsaglue2.h"
#include "packets/conventional.h"
#include "packets/sig_digest.h"

namespace zuk {

struct literal_reader;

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

// Signs infile with the secret key selected by userid (empty: the first key
// of SECRING) into outfile: the signature packet, then (unless separate) a
// literal packet of mode `mode` named literal_name holding infile, or infile
// itself when already_packed. Returns 0, -1, KEY_AMBIGUOUS when userid
// fits several secret keys (listed), or SIGN_INPUT_CHANGED (after its
// message) when infile, read again for the output, no longer held what was
// signed; outfile may hold part of the output on failure (it is a working
// file the caller removes). The digest of the signed data is left in
// handoff for a following encryption.
constexpr int SIGN_INPUT_CHANGED = -3;
int signfile(bool already_packed, bool separate, const std::string& userid,
             const std::string& infile, const std::string& outfile, char mode,
             const std::string& literal_name, digest_handoff& handoff);

// signfile's message when the file to sign cannot be opened.
constexpr const char SIGN_CANT_OPEN[] = "\n\aCan't open plaintext file '%s'\n";

// The same signature over the data of a literal_reader opened on infile
// (and not yet read), put ahead of its literal packet, so that the signed
// message is never written to a working file: the stream then gives what
// signfile writes. 0, or -1 (or KEY_AMBIGUOUS) after a message.
int sign_literal_reader(literal_reader* r, const std::string& infile, const std::string& userid,
                        const std::string& literal_name, digest_handoff& handoff);

}  // namespace zuk
