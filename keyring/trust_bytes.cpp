// Reading a trust packet where one may stand, and rewriting one in place.
#include "keyring/key_packets.h"
#include "keyring/trust_bytes.h"

namespace zuk {

// Tells by the first byte what stands at the file's position, and rewrites trust packets in place.
// A whole trust packet is consumed; before other bytes the position is put back, so the caller can
// read them again.
int read_trust_byte(BufferedFile& f, uint8_t* trust) {
    long pos = buffered_tell(f);
    int c = buffered_getc(f);
    if (c == EOF) return KR_EOF;
    if (c == KEY_CTB_TRUST) {
        int len = buffered_getc(f);
        // A length other than 1 is treated like a missing value, so both give KR_BAD_LENGTH.
        int value = len == 1 ? buffered_getc(f) : EOF;
        if (value != EOF) {
            *trust = uint8_t(value);
            return KR_OK;
        }
        buffered_seek(f, pos);
        return KR_BAD_LENGTH;
    }
    buffered_seek(f, pos);
    if (c == KEY_CTB_DOS_EOF) return KR_EOF;
    if (is_key_packet_type(uint8_t(c)) || c == KEY_CTB_USER_ID || is_signature_ctb(uint8_t(c)) ||
        is_comment_ctb(uint8_t(c)))
        return KR_NO_TRUST_PACKET;
    return KR_BAD_LENGTH;
}

int write_trust_at(BufferedFile& f, uint8_t trust, long pos) {
    long here = buffered_tell(f);
    if (!buffered_seek(f, pos)) return -1;
    uint8_t packet[TRUST_PACKET_SIZE];
    put_trust_packet(packet, trust);
    int status = buffered_write(f, packet, sizeof packet) ? 0 : -1;
    // Failing to return counts as an error even after a good write, as the caller would go on from
    // the wrong place.
    if (!buffered_seek(f, here)) status = -1;
    return status;
}

}  // namespace zuk
