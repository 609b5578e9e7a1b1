#include "packets/sig_packet.h"

#include <cstring>

#include "format/framing.h"
#include "packets/signature.h"

namespace zuk {

namespace {

// The type byte and length field at the start of raw: the length field's
// size, or -1 when the type byte is not that of a signature packet with one.
int sig_header_size(uint8_t ctb) {
    if (ctb < 0x88 || ctb > 0x8B) return -1;
    int lsize = packet_length_size(ctb);
    return lsize == 0 ? -1 : lsize;  // 0x8B: no length field
}

// Takes the body length from the length field in sp->raw: 0, or -1 when
// the body is longer than MAX_SIG_BODY.
int take_sig_length(sig_packet* sp, int lsize) {
    uint32_t len = 0;
    for (int i = 0; i < lsize; i++) len = (len << 8) | sp->raw[1 + i];
    if (len > static_cast<uint32_t>(MAX_SIG_BODY)) return -1;
    sp->header = 1 + lsize;
    sp->length = static_cast<int>(len);
    return 0;
}

// Fields: version, m, class, [timestamp [2 skipped]], key ID, algorithms,
// check bytes, then the number.
void take_sig_fields(sig_packet* sp) {
    const uint8_t* b = sp->raw + sp->header;
    int end = sp->length;
    int i = 0;
    if (end < 3) return;
    sp->version = b[i++];
    sp->hashed_count = b[i++];
    sp->class_offset = sp->header + i;
    sp->sig_class = b[i++];
    if (sp->hashed_count != 1) {
        if (i + 4 > end) return;
        sp->timestamp = get_packet_be32(b + i);
        i += 4;
        if (sp->hashed_count != 5) i += 2;
    }
    if (i + 8 + 4 + 2 > end) return;
    for (int k = 0; k < 8; k++) sp->keyid[k] = b[i++];
    sp->pk_algorithm = b[i++];
    sp->digest_algorithm = b[i++];
    sp->check[0] = b[i++];
    sp->check[1] = b[i++];
    sp->number_offset = sp->header + i;
    sp->fields_fit = true;
}

}  // namespace

int read_sig_packet(FILE* f, sig_packet* sp) {
    *sp = sig_packet{};
    int c = getc(f);
    if (c == EOF) return -1;
    sp->raw[0] = static_cast<uint8_t>(c);
    int lsize = sig_header_size(sp->raw[0]);
    if (lsize < 0) return -1;
    if (fread(sp->raw + 1, 1, static_cast<size_t>(lsize), f) != static_cast<size_t>(lsize)) return -1;
    if (take_sig_length(sp, lsize) != 0) return -1;
    size_t len = static_cast<size_t>(sp->length);
    if (fread(sp->raw + sp->header, 1, len, f) != len) return -1;
    take_sig_fields(sp);
    return 0;
}

int take_sig_packet(const uint8_t* p, size_t n, sig_packet* sp) {
    *sp = sig_packet{};
    if (n == 0) return SIG_PACKET_NEEDS_MORE;
    sp->raw[0] = p[0];
    int lsize = sig_header_size(p[0]);
    if (lsize < 0) return -1;
    if (n < static_cast<size_t>(1 + lsize)) return SIG_PACKET_NEEDS_MORE;
    std::memcpy(sp->raw + 1, p + 1, static_cast<size_t>(lsize));
    if (take_sig_length(sp, lsize) != 0) return -1;
    size_t total = static_cast<size_t>(sp->header + sp->length);
    if (n < total) return SIG_PACKET_NEEDS_MORE;
    std::memcpy(sp->raw + sp->header, p + sp->header, static_cast<size_t>(sp->length));
    take_sig_fields(sp);
    return 0;
}

int read_sig_packet(BufferedFile& f, sig_packet* sp) {
    size_t avail = 0;
    const uint8_t* p = buffered_view(f, sizeof sp->raw, &avail);
    if (take_sig_packet(p, avail, sp) != 0) return -1;
    f.pos += sp->header + sp->length;
    return 0;
}

bool sig_number_ends_packet(const sig_packet* sp) {
    if (!sp->fields_fit) return false;
    int bits = (sp->raw[sp->number_offset] << 8) | sp->raw[sp->number_offset + 1];
    int end = sp->number_offset + 2 + (bits + 7) / 8;
    // The end is measured as for a header of three bytes (0x89).
    return end == sp->length + 3;
}

SigPacketFault document_sig_fault(const sig_packet& sp) {
    if (!sp.fields_fit || !sig_number_ends_packet(&sp) ||
        sp.class_offset + sp.hashed_count > sp.header + sp.length)
        return SigPacketFault::MALFORMED;
    if (!known_version(sp.version) || sp.sig_class > SIG_TEXT || sp.pk_algorithm != SIG_PK_RSA ||
        (sp.digest_algorithm != DIGEST_SHA1 && sp.digest_algorithm != DIGEST_MD5))
        return SigPacketFault::UNSUPPORTED;
    return SigPacketFault::NONE;
}

}  // namespace zuk
