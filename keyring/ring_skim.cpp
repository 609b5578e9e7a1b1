// Skimming a keyring: the packets' framing in windows of the file, and the
// keys a selecting text may fit, told from their stored bytes.
#include "keyring/ring_skim.h"

#include <cstring>

#include "format/framing.h"
#include "keyring/key_packets.h"
#include "support/buffered_file.h"
#include "support/copies.h"
#include "support/file_handle.h"

namespace zuk {

namespace {

// The longest packet the reader takes: type byte, four length bytes, body.
constexpr size_t LONGEST_PACKET = 1 + 4 + MAX_KEY_PACKET;

// What a type byte begins, as the keyring reader sees it.
constexpr uint8_t NOT_KEYRING = 0, KEY = 1, USER_ID = 2, TRUST = 3, SIGNATURE = 4, COMMENT = 5;

// The kinds of all 256 type bytes, told once by the reader's own tests: the
// skim looks at every packet of the keyring.
struct TypeKinds {
    uint8_t kind[256] = {};
    uint8_t length_bytes[256] = {};
    TypeKinds() {
        for (int c = 0; c < 256; ++c) {
            const uint8_t ctb = uint8_t(c);
            length_bytes[c] = uint8_t(packet_length_size(ctb));
            if (is_key_packet_type(ctb)) kind[c] = KEY;
            else if (ctb == KEY_CTB_USER_ID) kind[c] = USER_ID;
            else if (ctb == KEY_CTB_TRUST) kind[c] = TRUST;
            else if (is_signature_ctb(ctb)) kind[c] = SIGNATURE;
            else if (is_comment_ctb(ctb)) kind[c] = COMMENT;
        }
    }
};

// The packet at p, of avail bytes at most -> its whole size when the
// keyring reader takes it without a word, else 0.
size_t plain_packet_size(const TypeKinds& types, const uint8_t* p, size_t avail) {
    const uint8_t ctb = p[0];
    const uint8_t kind = types.kind[ctb];
    if (kind == NOT_KEYRING) return 0;
    const long len = parse_packet_length(ctb, p + 1, avail - 1);
    if (len < 0 || len > MAX_KEY_PACKET) return 0;
    const size_t head = 1 + size_t(types.length_bytes[ctb]);
    if (head + size_t(len) > avail) return 0;  // cut short by the end of the file
    const uint8_t* body = p + head;
    if (kind == TRUST && len != 1) return 0;
    if (kind == KEY && (len < 8 || !known_version(body[0]) || body[7] != 1)) return 0;
    if (kind == SIGNATURE && (len < 2 || !known_version(body[0]))) return 0;
    return head + size_t(len);
}

// The key ID a key packet's stored modulus gives (its last 8 bytes) ->
// false when the packet is too short to hold the modulus.
bool stored_key_id(const uint8_t* p, size_t size, uint8_t keyid[KEYFRAGSIZE]) {
    const size_t body = 3, n_at = body + 10;
    if (size < n_at) return false;
    const size_t bits = size_t(p[body + 8]) << 8 | p[body + 9];
    const size_t n_bytes = (bits + 7) / 8;
    if (n_at + n_bytes > size) return false;
    memset(keyid, 0, KEYFRAGSIZE);
    const size_t take = n_bytes < KEYFRAGSIZE ? n_bytes : KEYFRAGSIZE;
    memcpy(keyid + KEYFRAGSIZE - take, p + n_at + n_bytes - take, take);
    return true;
}

// The block being walked through: whether the selector may take its key.
struct SkimBlock {
    long key_pos = -1;   // -1 before the first key packet
    bool key_fits = false;  // by key ID or fingerprint, before its user IDs
    bool fits = false;
};

// The selecting text as the skim tries it on each key.
struct SkimTarget {
    key_selector sel;
    bool unreadable_fits = false;  // a key whose packet the reader cannot read has the key ID zero
};

// True when a key-ID or fingerprint selector may take the key at p.
bool key_may_fit(const SkimTarget& target, const uint8_t* p, size_t size) {
    if (target.sel.kind == SELECT_BY_FINGERPRINT) return true;
    if (target.sel.kind != SELECT_BY_KEY_ID) return false;
    uint8_t keyid[KEYFRAGSIZE];
    return target.unreadable_fits || !stored_key_id(p, size, keyid) || key_id_selected(target.sel, keyid);
}

void close_block(RingSkim& skim, const SkimBlock& b, long end) {
    if (!b.fits) return;
    if (skim.fitting++ == 0) {
        skim.first_key_pos = b.key_pos;
        skim.first_end_pos = end;
    }
}

// Takes packet p of size bytes at file offset at into the count.
void note_packet(RingSkim& skim, const SkimTarget& target, SkimBlock& b, const uint8_t* p, size_t size, long at) {
    if (is_key_packet_type(p[0])) {
        close_block(skim, b, at);
        b = SkimBlock{at, key_may_fit(target, p, size), false};
        return;
    }
    if (p[0] != KEY_CTB_USER_ID || b.key_pos < 0 || b.fits || size <= 2) return;
    b.fits = target.sel.kind == SELECT_BY_USER_ID ? userid_text_selected(target.sel, p + 2, size - 2) : b.key_fits;
}

}  // namespace

int skim_ring(const std::string& keyring, const std::string& select, RingSkim& skim) {
    skim = RingSkim{};
    // The packets pass through the file's window whole, read from memory
    // where they stand.
    BufferedFileHandle f = open_buffered_reader(keyring, false);
    if (!f) return -1;
    SkimTarget target{make_key_selector(select)};
    static const uint8_t zero_key_id[KEYFRAGSIZE] = {};
    target.unreadable_fits = target.sel.kind == SELECT_BY_KEY_ID && key_id_selected(target.sel, zero_key_id);
    static const TypeKinds types;
    SkimBlock block;
    long at = 0;
    for (;;) {
        size_t avail = 0;
        const uint8_t* p = buffered_view(*f, LONGEST_PACKET, &avail);
        if (f->failed) return -1;
        if (avail == 0) break;
        const size_t size = plain_packet_size(types, p, avail);
        if (size == 0) return 0;  // not plain
        note_packet(skim, target, block, p, size, at);
        at += long(size);
        buffered_seek(*f, at);
    }
    close_block(skim, block, at);
    skim.plain = true;
    skim.end = at;
    return 0;
}

int copy_skimmed_bytes(const std::string& keyring, const RingSkim& skim, FILE* out, long from, long to) {
    FileHandle ring = open_file(keyring, "rb");
    if (!ring || copy_bytes_at(ring.get(), out, to - from, from) != 0 || ftell(ring.get()) != to) return -1;
    if (to == skim.end && getc(ring.get()) != EOF) return -1;
    return ferror(ring.get()) ? -1 : 0;
}

}  // namespace zuk
