#include "packets/sig_packet.h"

#include "format/framing.h"

namespace zuk {

int read_sig_packet(FILE* f, sig_packet* sp) {
    *sp = sig_packet{};
    int c = getc(f);
    if (c == EOF || c < 0x88 || c > 0x8B) return -1;
    uint8_t ctb = static_cast<uint8_t>(c);
    sp->raw[0] = ctb;
    int lsize = packet_length_size(ctb);
    if (lsize == 0) return -1;  // 0x8B: no length field
    if (fread(sp->raw + 1, 1, static_cast<size_t>(lsize), f) != static_cast<size_t>(lsize)) return -1;
    uint32_t len = 0;
    for (int i = 0; i < lsize; i++) len = (len << 8) | sp->raw[1 + i];
    if (len > static_cast<uint32_t>(MAX_SIG_BODY)) return -1;
    sp->header = 1 + lsize;
    sp->length = static_cast<int>(len);
    if (fread(sp->raw + sp->header, 1, len, f) != len) return -1;

    // Fields: version, m, class, [timestamp [2 skipped]], key ID, algorithms,
    // check bytes, then the number.
    const uint8_t* b = sp->raw + sp->header;
    int end = sp->length;
    int i = 0;
    if (end < 3) return 0;
    sp->version = b[i++];
    sp->hashed_count = b[i++];
    sp->class_offset = sp->header + i;
    sp->sig_class = b[i++];
    if (sp->hashed_count != 1) {
        if (i + 4 > end) return 0;
        sp->timestamp = get_packet_be32(b + i);
        i += 4;
        if (sp->hashed_count != 5) i += 2;
    }
    if (i + 8 + 4 + 2 > end) return 0;
    for (int k = 0; k < 8; k++) sp->keyid[k] = b[i++];
    sp->pk_algorithm = b[i++];
    sp->digest_algorithm = b[i++];
    sp->check[0] = b[i++];
    sp->check[1] = b[i++];
    sp->number_offset = sp->header + i;
    sp->fields_fit = true;
    return 0;
}

bool sig_number_ends_packet(const sig_packet* sp) {
    if (!sp->fields_fit) return false;
    int bits = (sp->raw[sp->number_offset] << 8) | sp->raw[sp->number_offset + 1];
    int end = sp->number_offset + 2 + (bits + 7) / 8;
    // The end is measured as for a header of three bytes (0x89).
    return end == sp->length + 3;
}

}  // namespace zuk
