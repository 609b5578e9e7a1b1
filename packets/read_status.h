// The status lines of reading a received file that more than one stage
// writes, or whose fields take more than a call to build: a signature seen,
// a key named with its fingerprint, the literal data's fields, the end of
// a decryption. The stage that finds each fact writes its line, once.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/mp.h"

namespace zuk {

struct sig_packet;

// Why a signature could not be checked, as the status stream words it: it
// is unreadable (SIG_UNREADABLE) or of a kind not supported (SIG_UNSUPPORTED).
inline constexpr char SIG_REASON_MALFORMED[] = "malformed";        // the packet or its number does not parse
inline constexpr char SIG_REASON_OBSOLETE[] = "obsolete_block";    // the opened block has an old or bad form
inline constexpr char SIG_REASON_CORRUPTED[] = "corrupted_block";  // the opened block's check bytes differ
inline constexpr char SIG_REASON_FORMAT[] = "format";              // version, class or algorithm
inline constexpr char SIG_REASON_DIGEST[] = "digest_algorithm";
inline constexpr char SIG_REASON_KEY_TOO_LARGE[] = "key_too_large";
inline constexpr char SIG_REASON_UNUSABLE_KEY[] = "unusable_key";

// "keyword keyid class digest date", the fields of the signature packet sp.
void status_signature_fields(const char* keyword, const sig_packet& sp);

// "SIG_SEEN keyid class digest date": a document signature about to be checked.
void status_signature_seen(const sig_packet& sp);

// "SIG_UNREADABLE reason" or "SIG_UNSUPPORTED reason".
void status_signature_unchecked(const char* keyword, const char* reason);

// keyword, the key ID, the fingerprint of the key (n, e) and the user ID
// (length byte first): a signature's result, or the secret key used.
void status_named_key(const char* keyword, const uint8_t* keyid, const mp_unit* n, const mp_unit* e,
                      const uint8_t* userid);

// "SIGNER_VALIDITY keyid validity" from the user ID's trust byte as the
// last maintenance pass left it, then "SIGNER_REVOKED keyid" when revoked.
void status_signer_validity(const uint8_t* keyid, uint8_t trust, bool revoked);

// "LITERAL_DATA mode date name".
void status_literal_data(char mode, uint32_t stamp, const std::string& name);

// "DECRYPTION_GOOD" or "DECRYPTION_FAILED", the last line of a decryption
// stage, public-key or conventional. A failure carries no reason and is
// written at the stage's end whatever failed, so that the stream tells a
// sender nothing about the session-key block that the data's failure to
// decipher does not.
void status_decryption_end(bool good);

}  // namespace zuk
