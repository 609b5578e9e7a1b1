// Builds keyring files packet by packet for tests: key packets with made-up
// moduli (the maintenance pass and the listings never do RSA), user IDs,
// trust packets and signature packets that name a signer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zuktest {

using Bytes = std::string;

inline Bytes be16(unsigned v) { return Bytes{char(v >> 8), char(v & 0xFF)}; }
inline Bytes be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A number field: 16-bit bit count, then the magnitude bytes.
inline Bytes mpi(const Bytes& magnitude) {
    size_t i = 0;
    while (i < magnitude.size() && magnitude[i] == 0) ++i;
    Bytes m = magnitude.substr(i);
    unsigned bits = 0;
    if (!m.empty()) {
        unsigned top = uint8_t(m[0]);
        bits = unsigned(m.size() - 1) * 8;
        while (top) {
            ++bits;
            top >>= 1;
        }
    }
    return be16(bits) + m;
}

// A made-up modulus of `bytes` bytes whose low 8 bytes (the key ID) are
// 0x11 0x22 0x33 0x44 then the big-endian `id`.
inline Bytes fake_modulus(uint32_t id, size_t bytes = 64) {
    Bytes n(bytes, '\x5A');
    n[0] = '\xC3';
    Bytes low = Bytes("\x11\x22\x33\x44", 4) + be32(id);
    n.replace(bytes - 8, 8, low);
    return n;
}
inline Bytes fake_keyid(uint32_t id) { return Bytes("\x11\x22\x33\x44", 4) + be32(id); }

inline Bytes key_body(const Bytes& n, const Bytes& e, uint32_t created, uint8_t version = 3) {
    return Bytes{char(version)} + be32(created) + be16(0) + Bytes{1} + mpi(n) + mpi(e);
}
inline Bytes public_key_packet(const Bytes& body) { return Bytes{'\x99'} + be16(unsigned(body.size())) + body; }
inline Bytes public_key(uint32_t id, uint32_t created = 0x65E19930, size_t bytes = 64) {
    return public_key_packet(key_body(fake_modulus(id, bytes), Bytes{1, 0, 1}, created));
}
// A secret-key packet in clear (cipher byte 0); only its public part is
// meaningful, which is all the maintenance pass reads.
inline Bytes secret_key(uint32_t id, uint32_t created = 0x65E19930) {
    Bytes body = key_body(fake_modulus(id), Bytes{1, 0, 1}, created) + Bytes{0};
    Bytes comps = mpi(Bytes{3}) + mpi(Bytes{5}) + mpi(Bytes{7}) + mpi(Bytes{9});
    unsigned sum = 0;
    for (char c : comps) sum += uint8_t(c);
    body += comps + be16(sum & 0xFFFF);
    return Bytes{'\x95'} + be16(unsigned(body.size())) + body;
}
inline Bytes user_id(const std::string& text) { return Bytes{'\xB4', char(text.size())} + text; }
inline Bytes trust(uint8_t value) { return Bytes{'\xB0', 1, char(value)}; }
// A key signature (class 0x10 certification or 0x20 compromise) naming the
// signer; its number field is filler, so it never checks good.
inline Bytes signature(const Bytes& signer_keyid, uint8_t sig_class = 0x10, uint32_t when = 0x65E70000) {
    Bytes body = Bytes{3, 5, char(sig_class)} + be32(when) + signer_keyid + Bytes{1, 1} + Bytes{'\x12', '\x34'} +
                 mpi(Bytes(32, '\x77'));
    return Bytes{'\x89'} + be16(unsigned(body.size())) + body;
}

// pubring.zuk followed by carol-revoked.zuk, listed with fingerprints: the
// lines the fixtures' README gives, and the count line.
inline const char* const FIXTURE_FINGERPRINT_LISTING =
    "Type Bits/KeyID    Date       User ID\n"
    "pub  1024/6FD7EF8D 2024/03/01 Alice Example <alice@example.org>\n"
    "            Key fingerprint = 12 1D B0 1D 66 E9 14 D7  42 1E 99 D8 6D F0 8C 09\n"
    "pub  2048/BFA74DED 2024/03/02 Bob Example <bob@example.org>\n"
    "            Key fingerprint = 86 15 A7 0F 56 9F F5 32  60 9C E0 9B 81 9D 21 89\n"
    "pub   512/EB748629 2024/03/03 *** KEY REVOKED ***\n"
    "                              Carol Revoked <carol@example.org>\n"
    "            Key fingerprint = 09 79 A8 1E A1 A0 F5 57  59 A7 A1 65 E6 BD 1B 73\n"
    "3 matching keys found.\n";

}  // namespace zuktest
