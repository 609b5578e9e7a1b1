// Reading a keyring or key file into a packet table, or scanning a keyring
// for where its blocks lie.
#include "keycmds/add_keys_table.h"

#include <algorithm>
#include <cstring>

#include "crypto/mp.h"
#include "crypto/rsa_usable.h"
#include "format/framing.h"
#include "keyring/key_index.h"
#include "support/buffered_file.h"
#include "support/file_handle.h"

namespace zuk {

namespace {

// Reads the packet at f's position into p, all but its bytes, and sets end
// past it -> 0; KR_EOF at the end of the keyring; KR_BAD_TYPE or
// KR_BAD_LENGTH for a file that is no keyring or a packet that runs past
// limit. n and e: a key packet's numbers.
int read_packet(BufferedFile& f, long limit, bool quiet, mp_unit* n, mp_unit* e, RingPacket& p, long& end) {
    p.pos = buffered_tell(f);
    uint8_t userid[256] = {0};
    int status = read_keyring_packet(f, nullptr, {.ctb = &p.ctb, .userid = userid, .n = n, .e = e,
                                                  .sig_keyid = p.sig_keyid, .trust = &p.trust, .quiet = quiet});
    if (status == KR_EOF || status == KR_BAD_TYPE) return status;
    if (status == KR_BAD_LENGTH || status == KR_BAD_PASSPHRASE || status < KR_UNSUPPORTED) return KR_BAD_LENGTH;
    p.status = status;
    end = buffered_tell(f);
    if (end <= p.pos || end > limit) return KR_BAD_LENGTH;
    if (p.ctb == KEY_CTB_USER_ID && status == KR_OK) p.userid = userid_text(userid);
    return 0;
}

// Reads the packets of the bytes [from, to) of f into table -> 0 or a
// status as read_ring_table.
int read_ring_range(BufferedFile& f, long from, long to, bool quiet, RingTable& table) {
    table = RingTable{};
    table.bytes.resize(size_t(to - from));
    if (!buffered_seek(f, from) || buffered_read(f, table.bytes.data(), table.bytes.size()) != table.bytes.size() ||
        !buffered_seek(f, from))
        return KR_BAD_LENGTH;
    mp_register n, e;
    int result = 0;
    for (long at = from; at < to;) {
        RingPacket p;
        int status = read_packet(f, to, quiet, n, e, p, at);
        if (status == KR_EOF) break;
        if (status != 0) {
            result = status;
            break;
        }
        p.raw = std::span<const uint8_t>(table.bytes.data() + (p.pos - from), size_t(at - p.pos));
        if (is_key_packet_type(p.ctb)) {
            if (!table.blocks.empty()) table.blocks.back().end = table.packets.size();
            RingBlock b;
            b.key = table.packets.size();
            b.readable = p.status == KR_OK;
            if (b.readable) {
                key_id_of(n, b.keyid);
                b.flaw = rsa_key_flaw(n, e);
            }
            table.blocks.push_back(b);
        }
        table.packets.push_back(std::move(p));
    }
    // The secret components were never unlocked; n and e are public.
    if (!table.blocks.empty()) table.blocks.back().end = table.packets.size();
    return result;
}

// Opens the file for reading -> 0 with its size; RING_CANNOT_OPEN when it
// cannot be opened; KR_BAD_LENGTH when its size cannot be told.
int open_ring(const std::string& name, BufferedFileHandle& f, long& size) {
    f = open_buffered_reader(name, false);
    if (!f) return RING_CANNOT_OPEN;
    size = buffered_size(*f);
    return size < 0 ? KR_BAD_LENGTH : 0;
}

// Takes packet p of a scan into account; in_block: the last of scan.blocks
// is the block p belongs to, its end not yet known. n: p's modulus when p
// is a key packet.
void note_scanned(RingScan& scan, const RingPacket& p, const mp_unit* n, bool& in_block) {
    const bool key = is_key_packet_type(p.ctb);
    if (p.status == KR_UNSUPPORTED) {
        ++scan.unsupported;
        if (key) ++scan.unsupported_keys;
    }
    if (!key) return;
    if (in_block) scan.blocks.back().end_pos = p.pos;
    in_block = p.status == KR_OK;
    if (!in_block) return;
    uint8_t keyid[KEYFRAGSIZE];
    key_id_of(n, keyid);
    scan.blocks.push_back({key_id_number(keyid), p.pos, 0});
    if (!scan.kind) scan.kind = p.ctb;
}

}  // namespace

int read_ring_table(const std::string& name, RingTable& table, bool quiet) {
    table = RingTable{};
    BufferedFileHandle f;
    long size = 0;
    int opened = open_ring(name, f, size);
    return opened != 0 ? opened : read_ring_range(*f, 0, size, quiet, table);
}

int unsupported_packets(const RingTable& table, bool keys_only) {
    int count = 0;
    for (const RingPacket& p : table.packets)
        if (p.status == KR_UNSUPPORTED && (!keys_only || is_key_packet_type(p.ctb))) ++count;
    return count;
}

int scan_ring(const std::string& name, RingScan& scan, bool quiet) {
    scan = RingScan{};
    BufferedFileHandle f;
    long size = 0;
    int result = open_ring(name, f, size);
    if (result != 0) return result;
    mp_register n, e;
    bool in_block = false;
    for (;;) {
        RingPacket p;
        long end = 0;
        result = read_packet(*f, size, quiet, n, e, p, end);
        if (result != 0) break;
        note_scanned(scan, p, n, in_block);
        scan.end = end;
    }
    // A read that failed reads as the end of the file to the packet reader:
    // what was read is then not the keyring.
    if (result == KR_EOF && f->failed) result = KR_BAD_LENGTH;
    if (in_block) scan.blocks.back().end_pos = scan.end;
    std::stable_sort(scan.blocks.begin(), scan.blocks.end(),
                     [](const ScannedBlock& a, const ScannedBlock& b) { return a.keyid < b.keyid; });
    return result == KR_EOF ? 0 : result;
}

const ScannedBlock* find_scanned(const RingScan& scan, const uint8_t* keyid) {
    const uint64_t id = key_id_number(keyid);
    auto after = std::upper_bound(scan.blocks.begin(), scan.blocks.end(), id,
                                  [](uint64_t v, const ScannedBlock& b) { return v < b.keyid; });
    if (after == scan.blocks.begin() || (after - 1)->keyid != id) return nullptr;
    return &*(after - 1);
}

int duplicate_blocks(const RingScan& scan) {
    int count = 0;
    for (size_t i = 1; i < scan.blocks.size(); ++i)
        if (scan.blocks[i].keyid == scan.blocks[i - 1].keyid) ++count;
    return count;
}

int read_scanned_block(BufferedFile& f, const ScannedBlock& block, RingTable& table) {
    return read_ring_range(f, block.key_pos, block.end_pos, true, table);
}

int read_skimmed_block(const std::string& keyring, const RingSkim& skim, RingTable& table) {
    BufferedFileHandle f = open_buffered_reader(keyring, false);
    return f ? read_scanned_block(*f, {0, skim.first_key_pos, skim.first_end_pos}, table) : -1;
}

namespace {

// Where the first key packet at least `after` into a plain keyring lies,
// walking its packets from `from` (a packet's start): the end when none.
long block_start_after(BufferedFile& f, long from, long after, long end) {
    if (!buffered_seek(f, from)) return end;
    for (long at = from; at < end; at = buffered_tell(f)) {
        size_t avail = 0;
        const uint8_t* head = buffered_view(f, 1, &avail);
        if (avail == 0) return end;
        if (at >= after && is_key_packet_type(head[0])) return at;
        uint8_t ctb = 0;
        if (skip_keyring_packet(f, &ctb) != KR_OK) return end;
    }
    return end;
}

}  // namespace

int for_each_skimmed_run(const std::string& keyring, const RingSkim& skim,
                         const std::function<int(const RingTable&)>& each) {
    BufferedFileHandle f = open_buffered_reader(keyring, false);
    if (!f) return RING_CANNOT_OPEN;
    // Packets before the first key packet belong to no block.
    for (long from = block_start_after(*f, 0, 0, skim.end); from < skim.end;) {
        const long to = block_start_after(*f, from, from + RING_CHUNK, skim.end);
        RingTable run;
        if (int read = read_ring_range(*f, from, to, true, run); read != 0) return read;
        if (int status = each(run); status != 0) return status;
        from = to;
    }
    return 0;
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

// Header of a signature packet in a keyring: type byte and length field;
// then version, material length, class and timestamp.
static size_t header_len(const RingPacket& p) { return 1 + size_t(packet_length_size(p.ctb)); }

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
