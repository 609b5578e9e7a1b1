// Reading a keyring or key file into a packet table.
#include "keycmds/add_keys_table.h"

#include <cstring>

#include "crypto/mp.h"

namespace zuk {

namespace {

// The whole file into bytes -> true; the file is left at its start.
bool read_whole_file(FILE* f, SecretBuffer& bytes) {
    if (fseek(f, 0, SEEK_END) != 0) return false;
    long size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) return false;
    bytes.resize(size_t(size));
    bool ok = fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fseek(f, 0, SEEK_SET) == 0 && ok;
}

}  // namespace

int read_ring_table(const std::string& name, RingTable& table) {
    table = RingTable{};
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) return -1;
    mp_register n, e;
    int result = read_whole_file(f, table.bytes) ? 0 : KR_BAD_LENGTH;
    while (result == 0) {
        RingPacket p;
        p.pos = ftell(f);
        uint8_t userid[256] = {0};
        int status = read_keyring_packet(f, nullptr, {.ctb = &p.ctb, .userid = userid, .n = n, .e = e,
                                                      .sig_keyid = p.sig_keyid, .trust = &p.trust});
        if (status == KR_EOF) break;
        if (status == KR_BAD_TYPE || status == KR_BAD_LENGTH || status == KR_BAD_PASSPHRASE ||
            status < KR_UNSUPPORTED) {
            result = status == KR_BAD_TYPE ? KR_BAD_TYPE : KR_BAD_LENGTH;
            break;
        }
        p.status = status;
        long end = ftell(f);
        if (end <= p.pos || size_t(end) > table.bytes.size()) {
            result = KR_BAD_LENGTH;
            break;
        }
        p.raw = std::span<const uint8_t>(table.bytes.data() + p.pos, size_t(end - p.pos));
        if (p.ctb == KEY_CTB_USER_ID && status == KR_OK) p.userid = userid_text(userid);
        if (is_key_packet_type(p.ctb)) {
            if (!table.blocks.empty()) table.blocks.back().end = table.packets.size();
            RingBlock b;
            b.key = table.packets.size();
            b.readable = status == KR_OK;
            if (b.readable) key_id_of(n, b.keyid);
            table.blocks.push_back(b);
        } else if (table.blocks.empty()) {
            table.lead = table.packets.size() + 1;
        }
        table.packets.push_back(std::move(p));
    }
    // The secret components were never unlocked; n and e are public.
    fclose(f);
    if (!table.blocks.empty()) table.blocks.back().end = table.packets.size();
    return result;
}

long find_block(const RingTable& table, const uint8_t* keyid) {
    for (size_t i = table.blocks.size(); i-- > 0;) {
        const RingBlock& b = table.blocks[i];
        if (b.readable && memcmp(b.keyid, keyid, KEYFRAGSIZE) == 0) return long(i);
    }
    return -1;
}

// The modulus field of a key packet: after the 3-byte header, version,
// timestamp, validity and algorithm come the bit count and the bytes.
static bool modulus_field(const RingPacket& p, size_t& off, size_t& len) {
    const size_t start = 3 + 1 + 4 + 2 + 1;
    if (p.raw.size() < start + 2) return false;
    size_t bits = size_t(p.raw[start]) << 8 | p.raw[start + 1];
    off = start;
    len = 2 + (bits + 7) / 8;
    return off + len <= p.raw.size();
}

bool same_modulus(const RingPacket& a, const RingPacket& b) {
    size_t ao, al, bo, bl;
    if (!modulus_field(a, ao, al) || !modulus_field(b, bo, bl) || al != bl) return false;
    return memcmp(a.raw.data() + ao, b.raw.data() + bo, al) == 0;
}

// Header of a signature packet in a keyring: type byte, one or two length
// bytes; then version, material length, class and timestamp.
static size_t header_len(const RingPacket& p) {
    switch (p.ctb & 3) {
    case 0: return 2;
    case 1: return 3;
    case 2: return 5;
    default: return 1;
    }
}

uint32_t sig_time(const RingPacket& p) {
    size_t at = header_len(p) + 3;
    if (p.raw.size() < at + 4) return 0;
    return uint32_t(p.raw[at]) << 24 | uint32_t(p.raw[at + 1]) << 16 | uint32_t(p.raw[at + 2]) << 8 |
           p.raw[at + 3];
}

int sig_class(const RingPacket& p) {
    size_t at = header_len(p) + 2;
    return p.raw.size() > at ? p.raw[at] : -1;
}

size_t usable_end(const RingTable& t, const RingBlock& b) {
    for (size_t i = b.key + 1; i < b.end; ++i)
        if (t.packets[i].status != KR_OK) return i;
    return b.end;
}

int write_packets(FILE* out, const RingTable& table, size_t from, size_t to) {
    for (size_t i = from; i < to && i < table.packets.size(); ++i) {
        const auto& raw = table.packets[i].raw;
        if (fwrite(raw.data(), 1, raw.size(), out) != raw.size()) return -1;
    }
    return 0;
}

int write_key_packets(FILE* out, const RingTable& table, size_t from, size_t to, bool trust) {
    bool seen_userid = false;
    for (size_t i = from; i < to && i < table.packets.size(); ++i) {
        const RingPacket& p = table.packets[i];
        const bool signature = is_signature_ctb(p.ctb);
        if (!is_key_packet_type(p.ctb) && p.ctb != KEY_CTB_USER_ID && !signature) continue;
        if (fwrite(p.raw.data(), 1, p.raw.size(), out) != p.raw.size()) return -1;
        if (p.ctb == KEY_CTB_USER_ID) seen_userid = true;
        if (trust && (!signature || seen_userid)) write_trust_packet(out, 0);
    }
    return 0;
}

}  // namespace zuk
