// Key packets and keyring files: the one reader, skipper and writer of
// public-key, secret-key, user ID, trust, signature and comment packets in a
// keyring, key IDs and fingerprints.
//
// Numbers are registers of crypto/mp.h passed as mp_unit pointers; an
// optional output is "absent" when the caller passes nullptr. A user ID is
// held as a length byte followed by its text (buffers of 256 bytes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "crypto/mp.h"
#include "format/framing.h"
#include "support/buffered_file.h"

namespace zuk {

struct idea_cfb_context;

constexpr int KEYFRAGSIZE = 8;         // bytes of a key ID (low bytes of n)
constexpr int MAX_KEY_PACKET = 1615;   // longest keyring packet body accepted

// Exact type bytes recognised where a keyring packet begins (the packet
// framing's, under the names the keyring code uses).
constexpr uint8_t KEY_CTB_PUBLIC = CTB_PUBLIC_KEY_BYTE;  // public-key packet, two-byte length
constexpr uint8_t KEY_CTB_SECRET = CTB_SECRET_KEY_BYTE;  // secret-key packet, two-byte length
constexpr uint8_t KEY_CTB_USER_ID = CTB_USER_ID_BYTE;    // user ID packet, one-byte length
constexpr uint8_t KEY_CTB_TRUST = CTB_TRUST_BYTE;        // trust packet, one-byte length
constexpr uint8_t KEY_CTB_DOS_EOF = 0x1A;  // ends a keyring like end of file

// Statuses of read_keyring_packet / skip_keyring_packet (callers test them).
constexpr int KR_OK = 0;
constexpr int KR_EOF = -1;
constexpr int KR_BAD_TYPE = -2;
constexpr int KR_BAD_LENGTH = -3;
constexpr int KR_MALFORMED = -4;
constexpr int KR_BAD_PASSPHRASE = -5;
constexpr int KR_UNSUPPORTED = -6;
// Of read_trust_byte: another packet stands where the trust packet belongs.
constexpr int KR_NO_TRUST_PACKET = -7;

// True for a packet that a walk over a keyring goes past: one read whole,
// or one whose length is sound but whose contents could not be read or are
// of a format this system does not read.
constexpr bool kr_can_step_over(int status) {
    return status == KR_OK || status == KR_MALFORMED || status == KR_UNSUPPORTED;
}

// True for 0x99 and 0x95 only.
bool is_key_packet_type(uint8_t ctb);
// Any length form of a signature packet (type 2) / comment packet (type 14).
bool is_signature_ctb(uint8_t ctb);
bool is_comment_ctb(uint8_t ctb);

// The 8-byte key ID of n: its least significant 8 bytes, most significant first.
void key_id_of(const mp_unit* n, uint8_t keyid[KEYFRAGSIZE]);
// Eight uppercase hex digits of the low 4 bytes; one static buffer that the
// next call overwrites.
const char* key_id_text(const uint8_t keyid[KEYFRAGSIZE]);
// The same text in the caller's buffer, for threads of their own.
constexpr size_t KEY_ID_TEXT_SIZE = 9;
void key_id_text_to(const uint8_t keyid[KEYFRAGSIZE], char out[KEY_ID_TEXT_SIZE]);
const char* key_id_text_of(const mp_unit* n);
// All 16 hex digits of a key ID, as key packets store it.
std::string key_id_full_text(const uint8_t keyid[KEYFRAGSIZE]);
void print_key_id(FILE* stream, const uint8_t keyid[KEYFRAGSIZE]);
// Writes the 8 key ID bytes of n (session-key packets).
void write_key_id(const mp_unit* n, FILE* f);
// True when expected is absent or equals n's key ID.
bool key_id_matches(const uint8_t* expected, const mp_unit* n);

// 0xB0 0x01 trust, into a buffer or a file.
constexpr size_t TRUST_PACKET_SIZE = 3;
void put_trust_packet(uint8_t packet[TRUST_PACKET_SIZE], uint8_t trust);
void write_trust_packet(FILE* f, uint8_t trust);

// Writes a one-key keyring file (secret when d is given, else public with
// trust 0x87 / 0x03) -> 0, or -1 after a message (a partial file may remain).
// The caller sets the precision for n and owns the cipher context (initialised
// with the pass-phrase key for a protected key; it destroys it afterwards).
int write_key_block(const std::string& file_name, idea_cfb_context* cfb, uint32_t timestamp,
                    const uint8_t* userid, const mp_unit* n, const mp_unit* e, const mp_unit* d,
                    const mp_unit* p, const mp_unit* q, const mp_unit* u);

// Moves past one packet without looking inside -> KR_OK, KR_EOF, KR_BAD_TYPE,
// KR_BAD_LENGTH. *ctb is set to 0, then to the byte read.
int skip_keyring_packet(BufferedFile& f, uint8_t* ctb);

// Where read_keyring_packet puts what it reads; each output is filled only
// when given (null: not wanted) and when the packet holds it.
struct keyring_packet_fields {
    uint8_t* ctb = nullptr;         // the type byte (set to 0 first)
    uint32_t* timestamp = nullptr;  // key packets: the creation time
    uint8_t* userid = nullptr;      // user ID packets: the length-prefixed text
    mp_unit* n = nullptr;           // key packets: the public part
    mp_unit* e = nullptr;
    mp_unit* d = nullptr;           // secret-key packets: the secret part,
    mp_unit* p = nullptr;           // deciphered with the cfb context given
    mp_unit* q = nullptr;
    mp_unit* u = nullptr;
    uint8_t* sig_keyid = nullptr;   // signature packets: the signer's key ID
    uint8_t* trust = nullptr;       // trust packets: the trust byte
    bool quiet = false;             // no message for what the status says (a packet read again)
};

// Reads one packet into the fields given -> KR_* status. Reading n sets the
// working precision to fit n. Unlocked secret components (d, p, q, u) are
// the caller's to wipe. On a failure the outputs already filled may hold
// partial values; the secret ones are wiped.
int read_keyring_packet(BufferedFile& f, idea_cfb_context* cfb, const keyring_packet_fields& out);

// MD5 over n's then e's magnitude bytes.
void key_fingerprint(const mp_unit* n, const mp_unit* e, uint8_t fingerprint[16]);
// "Key fingerprint = XX .. XX  XX .. XX" on out (a listing, or the message
// stream); aligned pads the label to 29 columns.
void print_fingerprint(FILE* out, const uint8_t fingerprint[16], bool aligned);
void show_key_fingerprint(FILE* out, const mp_unit* n, const mp_unit* e);

// Length-prefixed user ID helpers (256-byte buffers).
std::string userid_text(const uint8_t* userid);
// The text as it is printed: someone else's user ID may hold control
// bytes, which are shown escaped ("\\xNN", shown_text).
std::string shown_userid(const uint8_t* userid);
void set_userid(uint8_t* userid, const std::string& text);  // cut to 255 bytes

}  // namespace zuk
