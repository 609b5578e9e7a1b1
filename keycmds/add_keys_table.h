// A keyring or key file read whole into a table of packets, grouped into key
// blocks (a key packet and everything up to the next one). The merge,
// extraction and removal work on these tables and write new files from the
// raw bytes, so that what they do not change is copied byte for byte. A
// large keyring can instead be scanned for where its blocks lie, and only
// the blocks wanted read into tables of their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "keyring/key_packets.h"
#include "keyring/ring_skim.h"
#include "support/secret_buffer.h"

namespace zuk {

// raw is the packet's bytes as stored, within the table's copy of the file.
// (Fields ordered widest first: a keyring's table holds one per packet.)
struct RingPacket {
    long pos = 0;
    std::span<const uint8_t> raw;    // the whole packet as stored
    std::string userid;              // user ID packets
    uint8_t sig_keyid[KEYFRAGSIZE] = {0};  // signature packets: the signer
    int status = KR_OK;              // KR_OK, KR_MALFORMED or KR_UNSUPPORTED
    uint8_t ctb = 0;
    uint8_t trust = 0;               // trust packets
};

struct RingBlock {
    size_t key = 0;                  // index of the key packet
    size_t end = 0;                  // one past the block's last packet
    bool readable = false;           // the key packet could be read
    int flaw = 0;                    // readable: rsa_key_flaw of its numbers
    uint8_t keyid[KEYFRAGSIZE] = {0};
};

// bytes holds the file as read, for a secret keyring the secret key packets
// too (in the clear when the key has no pass phrase): wiped when the table
// goes. One copy for the whole file, not one per packet, keeps a large
// keyring's table small; the packets' spans point into it, so a table is
// moved, never copied.
struct RingTable {
    RingTable() = default;
    RingTable(const RingTable&) = delete;
    RingTable& operator=(const RingTable&) = delete;
    RingTable(RingTable&&) noexcept = default;
    RingTable& operator=(RingTable&&) noexcept = default;

    SecretBuffer bytes;
    std::vector<RingPacket> packets;
    std::vector<RingBlock> blocks;   // in file order
};

// read_ring_table's and scan_ring's status for a file that cannot be opened.
constexpr int RING_CANNOT_OPEN = -31;

// Reads every packet of the file -> 0; RING_CANNOT_OPEN; or
// KR_BAD_TYPE / KR_BAD_LENGTH for a file that is no keyring (no message of
// its own). quiet: not even the reader's message for each packet of a
// format this system does not read (unsupported_packets counts them).
int read_ring_table(const std::string& name, RingTable& table, bool quiet = false);

// The packets of the table of a format this system does not read, each of
// which a reading that is not quiet reports once; keys_only: the key
// packets among them.
int unsupported_packets(const RingTable& table, bool keys_only);

// A block with a readable key packet, as a pass over a keyring found it.
struct ScannedBlock {
    uint64_t keyid = 0;  // key_id_number of its key ID
    long key_pos = 0;    // where its key packet begins
    long end_pos = 0;    // one past its last packet
};

// What a pass over a keyring keeps of it in place of its packets: where its
// blocks with readable keys lie, ordered by key ID and, among blocks with
// one key ID, by place in the file.
struct RingScan {
    std::vector<ScannedBlock> blocks;
    uint8_t kind = 0;  // type byte of the first readable key packet, 0 when none
    long end = 0;      // end of the last packet read: a copy of the keyring stops here
    int unsupported = 0;       // packets as unsupported_packets counts them, up to where the scan stopped
    int unsupported_keys = 0;  // the key packets among them
};

// Reads every packet of the keyring as read_ring_table does, with the same
// statuses and (unless quiet) messages, keeping only where its blocks lie
// -> 0 or a status as read_ring_table.
int scan_ring(const std::string& name, RingScan& scan, bool quiet);

// The last block of the scan with that key ID, or null.
const ScannedBlock* find_scanned(const RingScan& scan, const uint8_t* keyid);

// The number of blocks whose key ID an earlier block of the scan has too.
int duplicate_blocks(const RingScan& scan);

// Reads one block of a scan from the keyring open as f into table (its one
// block; positions are the file's), without messages: the scan has read
// these packets and said what there was to say -> 0, or a status as
// read_ring_table.
int read_scanned_block(BufferedFile& f, const ScannedBlock& block, RingTable& table);

// Reads the block the skim found first (of a plain keyring) into table,
// without messages -> 0, or a status as read_ring_table.
int read_skimmed_block(const std::string& keyring, const RingSkim& skim, RingTable& table);

// Reads the blocks of a keyring the skim found plain a run of blocks at a
// time, RING_CHUNK bytes or so (a block is never cut), into table, and
// hands each run to each -> 0; a status as read_ring_table; or the first
// status other than 0 that each gives. The memory taken is a run's, not
// the keyring's.
constexpr long RING_CHUNK = 1 << 18;
int for_each_skimmed_run(const std::string& keyring, const RingSkim& skim,
                         const std::function<int(const RingTable&)>& each);

// Index of the last block with that key ID, or -1.
long find_block(const RingTable& table, const uint8_t* keyid);

// True when the two key packets carry the same modulus.
bool same_modulus(const RingPacket& a, const RingPacket& b);

// Signature timestamp (bytes 6..9 of the packet), 0 when too short.
uint32_t sig_time(const RingPacket& p);

// Signature class, or -1 when too short.
int sig_class(const RingPacket& p);

// End of the usable part of a key file's block: an unreadable packet and
// everything after it up to the next key is left out.
size_t usable_end(const RingTable& table, const RingBlock& block);

// Writes the raw packets [from, to) -> 0 or -1.
int write_packets(FILE* out, const RingTable& table, size_t from, size_t to);

// Writes of the packets [from, to) the key packets, user IDs and signatures
// (trust and comment packets are left out). With trust, a trust packet 0
// follows each key packet, each user ID and each signature after a user ID
// of the range, as a public keyring needs them; a signature before the
// first user ID (a compromise certificate) takes none -> 0 or -1 (the
// caller's check_write_error sees a failed trust packet).
int write_key_packets(FILE* out, const RingTable& table, size_t from, size_t to, bool trust);

}  // namespace zuk
