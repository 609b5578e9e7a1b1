// The keyring packet reader and skipper: every key packet, user ID, trust,
// signature and comment packet of a keyring is parsed here.
#include <cstring>

#include "crypto/ct.h"
#include "crypto/idea_cfb.h"
#include "crypto/mp.h"
#include "format/framing.h"
#include "format/number_field.h"
#include "keyring/key_packets.h"
#include "support/buffered_file.h"
#include "support/messages.h"

namespace zuk {

bool is_key_packet_type(uint8_t ctb) { return ctb == KEY_CTB_PUBLIC || ctb == KEY_CTB_SECRET; }

bool is_signature_ctb(uint8_t ctb) {
    return (ctb & CTB_DESIGNATOR) && packet_type(ctb) == CTB_SIGNATURE;
}

bool is_comment_ctb(uint8_t ctb) {
    return (ctb & CTB_DESIGNATOR) && packet_type(ctb) == CTB_COMMENT_TEXT;
}

static bool begins_keyring_packet(uint8_t ctb) {
    return is_key_packet_type(ctb) || ctb == KEY_CTB_USER_ID || ctb == KEY_CTB_TRUST ||
           is_signature_ctb(ctb) || is_comment_ctb(ctb);
}

void put_trust_packet(uint8_t packet[TRUST_PACKET_SIZE], uint8_t trust) {
    packet[0] = KEY_CTB_TRUST;
    packet[1] = 1;
    packet[2] = trust;
}

void write_trust_packet(FILE* f, uint8_t trust) {
    uint8_t packet[TRUST_PACKET_SIZE];
    put_trust_packet(packet, trust);
    fwrite(packet, 1, sizeof packet, f);
}

namespace {

// Moves to the start of the next packet. A packet whose body runs past the
// end of the file is a short read: the last byte of the body is read to
// tell (seeking alone never fails).
int go_to(BufferedFile& f, long next) {
    if (next > 0) {
        if (!buffered_seek(f, next - 1) || buffered_getc(f) == EOF) return KR_MALFORMED;
    } else if (!buffered_seek(f, next)) {
        return KR_MALFORMED;
    }
    return KR_OK;
}

bool read_exact(BufferedFile& f, uint8_t* buf, size_t n) { return buffered_read(f, buf, n) == n; }

// A format this system does not read: said unless the caller reads quietly.
int unsupported(const keyring_packet_fields& out) {
    if (!out.quiet) unsupported_format_msg();
    return KR_UNSUPPORTED;
}

// Reads the type byte and the length field: KR_OK with *len set, or a status.
int read_header(BufferedFile& f, uint8_t* ctb, long* len) {
    *ctb = 0;
    int c = buffered_getc(f);
    if (c == EOF) return KR_EOF;
    *ctb = uint8_t(c);
    if (!begins_keyring_packet(*ctb)) return *ctb == KEY_CTB_DOS_EOF ? KR_EOF : KR_BAD_TYPE;
    long l = read_packet_length(*ctb, f);
    if (l == PACKET_LENGTH_NONE) return KR_BAD_LENGTH;
    if (l < 0) return KR_MALFORMED;     // the file ends inside the length field
    // A length that does not fit 16 bits is refused rather than cut to its
    // low bits, which would resynchronise the walk inside the packet.
    if (l > MAX_KEY_PACKET) return KR_BAD_LENGTH;
    *len = l;
    return KR_OK;
}

int bytes_of(int bits) { return (bits + 7) / 8; }

void wipe_secret(mp_unit* d, mp_unit* p, mp_unit* q, mp_unit* u) {
    if (d) mpr_wipe(d);
    if (p) mpr_wipe(p);
    if (q) mpr_wipe(q);
    if (u) mpr_wipe(u);
}

// The body of a key packet after its length field (steps of the reader).
int read_key_body(BufferedFile& f, idea_cfb_context* cfb, uint8_t ctb, long len, long next,
                  const keyring_packet_fields& out) {
    uint32_t* const timestamp = out.timestamp;
    mp_unit* const n = out.n;
    mp_unit* const e = out.e;
    mp_unit* const d = out.d;
    mp_unit* const p = out.p;
    mp_unit* const q = out.q;
    mp_unit* const u = out.u;
    // A failure before the end of the body moves on to the next packet.
    auto skip_to_next = [&](int status) {
        go_to(f, next);
        return status;
    };
    if (n) mpr_set_precision(MAX_UNITS);
    uint8_t head[8];  // version, timestamp, validity, algorithm
    if (len < 8 || !read_exact(f, head, 8)) return skip_to_next(KR_MALFORMED);
    if (!known_version(head[0])) return skip_to_next(unsupported(out));
    if (timestamp) *timestamp = get_packet_be32(head + 1);
    if (head[7] != 1) return skip_to_next(unsupported(out));
    long remaining = len - 8;
    if (!n) return go_to(f, next);

    int nbits = read_number_field(n, f, true, nullptr);
    if (nbits < 0) return skip_to_next(KR_MALFORMED);
    mp_register e_scratch;
    mp_unit* e_out = e ? e : e_scratch;
    int ebits = read_number_field(e_out, f, false, nullptr);
    if (ebits < 0) return skip_to_next(KR_MALFORMED);
    remaining -= 4 + bytes_of(nbits) + bytes_of(ebits);

    if (!d) {
        if (ctb == KEY_CTB_PUBLIC && remaining != 0) return skip_to_next(KR_MALFORMED);
        return go_to(f, next);
    }

    if (ctb == KEY_CTB_PUBLIC) {
        mpr_clear(d);
        if (p) mpr_clear(p);
        if (q) mpr_clear(q);
        if (u) mpr_clear(u);
    } else {
        int c = buffered_getc(f);
        if (c == EOF) return skip_to_next(KR_MALFORMED);
        if (c != 0 && c != 1) return skip_to_next(unsupported(out));
        idea_cfb_context* key_cfb = (c == 1) ? cfb : nullptr;
        if (c == 1 && !cfb) return skip_to_next(KR_BAD_PASSPHRASE);
        if (c == 1) {
            uint8_t prefix[8];  // random prefix: deciphered and dropped
            if (!read_exact(f, prefix, 8)) return skip_to_next(KR_MALFORMED);
            idea_cfb_decrypt(cfb, prefix, prefix, 8);
            explicit_bzero(prefix, sizeof prefix);
            remaining -= 8;
        }
        // d, p, q, u hold secret key material from here on: wiped on every
        // failure below; on success they are the caller's to wipe.
        mp_register p_scratch, q_scratch, u_scratch;
        mp_unit* pp = p ? p : p_scratch;
        mp_unit* qq = q ? q : q_scratch;
        mp_unit* uu = u ? u : u_scratch;
        uint16_t computed = 0;  // the checksum of the secret fields in clear
        int dbits = read_number_field(d, f, false, key_cfb, &computed);
        int pbits = dbits < 0 ? -1 : read_number_field(pp, f, false, key_cfb, &computed);
        int qbits = pbits < 0 ? -1 : read_number_field(qq, f, false, key_cfb, &computed);
        int status = KR_OK;
        if (qbits < 0) status = KR_MALFORMED;
        if (status == KR_OK && !mpr_is_product(n, pp, qq)) status = KR_BAD_PASSPHRASE;
        int ubits = -1;
        if (status == KR_OK) {
            ubits = read_number_field(uu, f, false, key_cfb, &computed);
            if (ubits < 0) status = KR_MALFORMED;
        }
        if (status == KR_OK) {
            // The checksum of deciphered key material: compared in constant time.
            uint8_t stored[2];
            const uint8_t want[2] = {uint8_t(computed >> 8), uint8_t(computed)};
            if (!read_exact(f, stored, 2))
                status = KR_MALFORMED;
            else if (!ct_equal(stored, want, 2))
                status = KR_BAD_PASSPHRASE;
        }
        if (status == KR_OK)
            remaining -= 11 + bytes_of(dbits) + bytes_of(pbits) + bytes_of(qbits) + bytes_of(ubits);
        if (pp == p_scratch) mpr_wipe(p_scratch);
        if (qq == q_scratch) mpr_wipe(q_scratch);
        if (uu == u_scratch) mpr_wipe(u_scratch);
        if (status != KR_OK) {
            wipe_secret(d, p, q, u);
            if (status == KR_MALFORMED) go_to(f, next);
            return status;
        }
    }

    if (remaining == 0) return KR_OK;
    if (!out.quiet) msg_raw("\n\aCorrupted key.  Bad length, off by %d bytes.\n", int(uint16_t(remaining)));
    wipe_secret(ctb == KEY_CTB_SECRET ? d : nullptr, p, q, u);
    return skip_to_next(KR_MALFORMED);
}

}  // namespace

int skip_keyring_packet(BufferedFile& f, uint8_t* ctb) {
    uint8_t scratch;
    if (!ctb) ctb = &scratch;
    long len = 0;
    int status = read_header(f, ctb, &len);
    if (status != KR_OK) return status;
    return go_to(f, buffered_tell(f) + len);
}

int read_keyring_packet(BufferedFile& f, idea_cfb_context* cfb, const keyring_packet_fields& out) {
    uint8_t* const userid = out.userid;
    uint8_t* const sig_keyid = out.sig_keyid;
    uint8_t* const trust = out.trust;
    uint8_t scratch;
    uint8_t* ctbp = out.ctb ? out.ctb : &scratch;
    long len = 0;
    int status = read_header(f, ctbp, &len);
    if (status != KR_OK) return status;
    uint8_t ctb = *ctbp;
    long next = buffered_tell(f) + len;

    if (ctb == KEY_CTB_USER_ID) {
        if (len > 255) return KR_BAD_LENGTH;
        if (!userid) return go_to(f, next);
        if (!read_exact(f, userid + 1, size_t(len))) return KR_MALFORMED;
        userid[0] = uint8_t(len);
        return KR_OK;
    }
    if (is_signature_ctb(ctb)) {
        if (sig_keyid) {
            uint8_t vm[2];  // version, length of the digested material
            if (len < 2 || !read_exact(f, vm, 2)) {
                go_to(f, next);
                return KR_MALFORMED;
            }
            if (!known_version(vm[0])) {
                go_to(f, next);
                return unsupported(out);
            }
            // The signer's key ID follows the digested material; it must lie
            // inside this packet.
            if (2 + long(vm[1]) + KEYFRAGSIZE > len || !buffered_seek(f, buffered_tell(f) + vm[1]) ||
                !read_exact(f, sig_keyid, KEYFRAGSIZE)) {
                go_to(f, next);
                return KR_MALFORMED;
            }
        }
        return go_to(f, next);
    }
    if (ctb == KEY_CTB_TRUST) {
        if (len != 1) return KR_BAD_LENGTH;
        if (!trust) return go_to(f, next);
        int c = buffered_getc(f);
        if (c == EOF) return KR_MALFORMED;
        *trust = uint8_t(c);
        return KR_OK;
    }
    if (is_comment_ctb(ctb)) return go_to(f, next);

    return read_key_body(f, cfb, ctb, len, next, out);
}

}  // namespace zuk
