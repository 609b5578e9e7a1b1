// Writes a freshly made key as a one-key keyring file.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "crypto/idea_cfb.h"
#include "crypto/mp.h"
#include "crypto/random.h"
#include "format/framing.h"
#include "format/number_field.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_messages.h"
#include "support/copies.h"
#include "support/messages.h"
#include "support/settings.h"

namespace zuk {

// Rounds up to whole bytes: 1024 bits give 128, 1025 give 129, and zero gives 0.
static int bytes_of(const mp_unit* x) { return (mpr_bits_used(x) + 7) / 8; }

int write_key_block(const std::string& file_name, idea_cfb_context* cfb, uint32_t timestamp,
                    const uint8_t* userid, const mp_unit* n, const mp_unit* e, const mp_unit* d,
                    const mp_unit* p, const mp_unit* q, const mp_unit* u) {
    // The file may hold a secret key: never group- or world-readable, and
    // never written through a symbolic link.
    int fd = open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    // When fdopen fails the descriptor is still open and has no stream to own it, so the error
    // path closes it itself.
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!f) {
        if (fd >= 0) close(fd);
        cant_create_key_file_msg(file_name);
        return -1;
    }
    // A null d selects a public key block; p, q, u and cfb are then not used.
    bool secret = d != nullptr;
    // The 12 is version 1, timestamp 4, validity 2, algorithm 1, and a two-byte bit count for each
    // of n and e. A 1024-bit n with e = 17 gives 12 + 128 + 1 = 141.
    long len = 12 + bytes_of(n) + bytes_of(e);
    // Adds the cipher byte, the 8-byte prefix if enciphered, four bit counts and the checksum.
    // read_key_body subtracts the same sizes and rejects the key unless nothing remains.
    if (secret) len += 1 + (cfb ? 8 : 0) + 8 + bytes_of(d) + bytes_of(p) + bytes_of(q) + bytes_of(u) + 2;

    uint8_t head[11];
    head[0] = secret ? KEY_CTB_SECRET : KEY_CTB_PUBLIC;
    head[1] = uint8_t(len >> 8);
    head[2] = uint8_t(len);
    head[3] = uint8_t(settings().version_byte);
    put_packet_be32(timestamp, head + 4);
    head[8] = 0;  // validity period
    head[9] = 0;
    head[10] = 1;  // RSA
    fwrite(head, 1, sizeof head, f);
    write_number_field(n, f, nullptr);
    write_number_field(e, f, nullptr);

    if (secret) {
        putc(cfb ? 1 : 0, f);
        if (cfb) {
            uint8_t prefix[8];
            for (auto& b : prefix) b = trueRandNext();
            // The prefix must pass through cfb before d, because the reader deciphers these 8
            // bytes with its own context first and then carries on into the numbers.
            idea_cfb_encrypt(cfb, prefix, prefix, 8);
            fwrite(prefix, 1, 8, f);
        }
        // One sum runs over all four numbers in this order and is stored unenciphered, high byte
        // first.
        uint16_t sum = 0;  // the checksum of the secret fields in clear
        write_number_field(d, f, cfb, &sum);
        write_number_field(p, f, cfb, &sum);
        write_number_field(q, f, cfb, &sum);
        write_number_field(u, f, cfb, &sum);
        putc(sum >> 8, f);
        putc(sum & 0xFF, f);
    } else {
        write_trust_packet(f, 0x87);  // the user's own key: ultimate, axiomatic
    }
    putc(KEY_CTB_USER_ID, f);
    putc(userid[0], f);
    fwrite(userid + 1, 1, userid[0], f);
    if (!secret) write_trust_packet(f, 0x03);  // its user ID: complete

    if (check_write_error(f) != 0) {
        fclose(f);
        return -1;
    }
    // Buffered bytes may reach the file only at the close, so its result counts as a write result
    // too.
    if (fclose(f) != 0) {
        msg("\nFile write error.\n");
        return -1;
    }
    if (settings().verbose)
        msg_raw("%d-bit %s key written to file '%s'.\n", mpr_bits_used(n), secret ? "secret" : "public",
                file_name.c_str());
    return 0;
}

}  // namespace zuk
