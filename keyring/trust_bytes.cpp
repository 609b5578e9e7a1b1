// Reading a trust packet where one may stand, and rewriting one in place.
#include "keyring/key_packets.h"
#include "keyring/trust_bytes.h"

namespace zuk {

int read_trust_byte(FILE* f, uint8_t* trust) {
    long pos = ftell(f);
    int c = getc(f);
    if (c == EOF) return KR_EOF;
    if (c == KEY_CTB_TRUST) {
        int len = getc(f);
        int value = len == 1 ? getc(f) : EOF;
        if (value != EOF) {
            *trust = uint8_t(value);
            return KR_OK;
        }
        fseek(f, pos, SEEK_SET);
        return KR_BAD_LENGTH;
    }
    fseek(f, pos, SEEK_SET);
    if (c == KEY_CTB_DOS_EOF) return KR_EOF;
    if (is_key_packet_type(uint8_t(c)) || c == KEY_CTB_USER_ID || is_signature_ctb(uint8_t(c)) ||
        is_comment_ctb(uint8_t(c)))
        return KR_NO_TRUST_PACKET;
    return KR_BAD_LENGTH;
}

int write_trust_at(FILE* f, uint8_t trust, long pos) {
    long here = ftell(f);
    if (fseek(f, pos, SEEK_SET) != 0) return -1;
    write_trust_packet(f, trust);
    int status = fflush(f) == 0 ? 0 : -1;
    if (fseek(f, here, SEEK_SET) != 0) status = -1;
    return status;
}

}  // namespace zuk
