// The packet walk shared by the key listing and the key signature check:
// reading the next packet with the failures both tolerate, and noting what
// the listings show of a key.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "crypto/mp.h"
#include "keyring/key_packets.h"

namespace zuk {

struct ListedPacket {
    long pos = 0;
    uint8_t ctb = 0;
    int status = 0;          // KR_OK, or KR_MALFORMED / KR_UNSUPPORTED (shown with "?")
    uint8_t userid[256] = {0};
    uint8_t sig_keyid[KEYFRAGSIZE] = {0};  // zeros when unreadable
    uint32_t timestamp = 0;
    uint8_t trust = 0;       // the byte of a trust packet
};

struct ListedKey {
    long pos = 0;
    int len = 0;             // the key packet's length, header included
    uint8_t ctb = 0;
    bool bad = false;        // the key packet could not be read
    bool compromised = false;
    bool unusable = false;   // its numbers make no usable RSA key (rsa_key_flaw)
    uint8_t keyid[KEYFRAGSIZE] = {0};  // zeros for a bad key
    uint32_t created = 0;
};

// Reads the next packet (timestamp, user ID, n, e, signer key ID) -> 1, 0 at
// the end, or the reader's failure status after "Could not read key from file".
int listing_read(BufferedFile& f, const std::string& keyring, mp_unit* n, mp_unit* e, ListedPacket& p);

// For a key packet just read: its position, length, compromise, usability
// and key ID. The file stays after the key packet; a bad key's n is wiped.
void note_listed_key(BufferedFile& f, const ListedPacket& p, mp_unit* n, const mp_unit* e, ListedKey& key);

// The mark a listing shows after the key's fields in place of the first
// user ID ("*** UNUSABLE KEY ***", else "*** KEY REVOKED ***", translated,
// with its line feed), or null for a key that has none.
const char* key_mark(const ListedKey& key);

// The creation time of the signature packet at sig_pos, as stored (0 when
// it cannot be read). Leaves the file position undefined.
uint32_t signature_time(BufferedFile& f, long sig_pos);

// "pub", "sec" (translated) or "???".
const char* key_type_text(uint8_t ctb);

}  // namespace zuk
