// Session-key blocks made by hand: the sound type-2 block that carries a
// session-key record, and the nine ways a block or its record can be
// wrong, each of which must fail exactly as the others do. Shared by the
// test through the binary and the constant-time check (header only: the
// check is built without the test libraries).
#pragma once

#include <cstdint>
#include <vector>

#include "crypto/mp.h"

namespace zuktest {

constexpr size_t RECORD_BYTES = 19;

// 1 (IDEA), the 16 key bytes, their sum modulo 65536.
inline std::vector<uint8_t> session_record(const uint8_t key[16]) {
    std::vector<uint8_t> r(RECORD_BYTES);
    r[0] = 1;
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += r[1 + i] = key[i];
    r[17] = uint8_t(sum >> 8);
    r[18] = uint8_t(sum);
    return r;
}

// A block of k bytes: 0x00 0x02, non-zero padding, a zero separator at
// sep, the data after it (its last bytes; non-zero filler in front).
inline std::vector<uint8_t> type2_block(size_t k, size_t sep, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b(k);
    uint32_t x = 20270103;
    for (auto& byte : b) {
        x = x * 1103515245 + 12345;
        byte = uint8_t(1 + (x >> 16) % 255);
    }
    b[0] = 0x00;
    b[1] = 0x02;
    b[sep] = 0x00;
    for (size_t i = 0; i < data.size() && i < k - sep - 1; ++i) b[k - 1 - i] = data[data.size() - 1 - i];
    return b;
}

inline std::vector<uint8_t> sound_session_block(size_t k, const std::vector<uint8_t>& record) {
    return type2_block(k, k - RECORD_BYTES - 1, record);
}

struct bad_session_block {
    const char* name;
    std::vector<uint8_t> block;
};

// The nine blocks (k bytes) that must all fail alike, made around record;
// the last carries a sound record of other_key instead.
inline std::vector<bad_session_block> bad_session_blocks(size_t k, const std::vector<uint8_t>& record,
                                                         const uint8_t other_key[16]) {
    const size_t sep = k - RECORD_BYTES - 1;
    const std::vector<uint8_t> sound = sound_session_block(k, record);
    std::vector<bad_session_block> out;
    auto changed = [&](const char* name, size_t at, uint8_t value) {
        std::vector<uint8_t> b = sound;
        b[at] = value;
        out.push_back({name, b});
    };
    changed("bad padding type", 1, 0x01);
    changed("a nonzero first byte", 0, 0x01);
    changed("no separator", sep, 0x5A);
    out.push_back({"short padding", type2_block(k, 9, record)});   // 7 padding bytes
    std::vector<uint8_t> other = record;
    other[0] = 2;
    out.push_back({"a wrong algorithm byte", sound_session_block(k, other)});
    out.push_back({"a wrong record length", type2_block(k, sep - 1, record)});   // 20 bytes
    other = record;
    other[18] ^= 0x01;
    out.push_back({"a bad checksum", sound_session_block(k, other)});
    out.push_back({"a zero-length record", type2_block(k, k - 1, {})});
    out.push_back({"a wrong key with a good checksum", sound_session_block(k, session_record(other_key))});
    return out;
}

// What a sender seals: block^e mod n, with no padding of its own (at the
// current precision; the block must be below n). 0, or mpr_modpow's status.
inline int seal_block(zuk::mp_unit* out, const std::vector<uint8_t>& block, const zuk::mp_unit* e,
                      const zuk::mp_unit* n) {
    zuk::mp_register m{};
    for (size_t i = 0; i < block.size(); ++i)
        m[i / 4] |= zuk::mp_unit(block[block.size() - 1 - i]) << (8 * (i % 4));
    return zuk::mpr_modpow(out, m, e, n);
}

}  // namespace zuktest
