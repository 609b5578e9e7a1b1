// Keyrings of many keys for the tests and benchmarks of the key commands:
// key packets with made-up 512-bit moduli (all a certification covers) and
// distinct key IDs, certified by real keys.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/mp.h"
#include "crypto/rsa_test_util.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_builder.h"
#include "keyring/trust_bytes.h"
#include "packets/sig_digest.h"
#include "packets/signature.h"

namespace zuktest {

constexpr uint32_t MADE_UP_KEY_CREATED = 0x65E19930;

// The printed key ID of made-up key i (see made_up_key_packet).
inline std::string made_up_key_id(uint32_t i) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", 0xB0000001u + 2 * i);
    return text;
}

// A public-key packet with a made-up 512-bit modulus whose key ID is
// a scrambled i in its high half and 0xB0000001 + 2i (odd) in the low one.
inline Bytes made_up_key_packet(uint32_t i) {
    Bytes n(64, '\0');
    uint32_t x = 0x9E3779B9u * (i + 1);
    for (size_t j = 0; j < n.size(); ++j) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        n[j] = char(x);
    }
    n[0] = char(0xC0 | (n[0] & 0x3F));
    n.replace(56, 8, be32((i + 1) * 0x9E3779B1u) + be32(0xB0000001u + 2 * i));
    return public_key_packet(key_body(n, Bytes{0x11}, MADE_UP_KEY_CREATED + i));
}

// The user ID of made-up key i.
inline std::string made_up_userid(uint32_t i) {
    return "Key " + std::to_string(i) + " <key" + std::to_string(i) + "@example.net>";
}

// The certifier's signature of class sig_class on key_packet (as stored)
// and the user ID text (none for a compromise certificate).
inline Bytes certification(const rsatest::TestKey& certifier, const Bytes& key_packet, const std::string& uid,
                           uint8_t sig_class = zuk::SIG_KEY_CERT) {
    zuk::sig_digest ctx;
    zuk::sig_digest_init(&ctx, false);
    zuk::sig_digest_update(&ctx, reinterpret_cast<const uint8_t*>(key_packet.data()), key_packet.size());
    zuk::sig_digest_update(&ctx, reinterpret_cast<const uint8_t*>(uid.data()), uid.size());
    uint8_t buf[zuk::MAX_SIG_PACKET];
    zuk::digest_handoff handoff;
    zuk::mpr_set_precision(zuk::MAX_UNITS);
    int len = zuk::make_signature_packet(buf, &ctx, sig_class, certifier.rec, handoff);
    if (len < 0) abort();
    return Bytes(reinterpret_cast<char*>(buf), size_t(len));
}

// Made-up key i as a keyring holds it before any check (trust bytes zero,
// its owner trust answered "unknown" as after a maintenance pass that asked
// about it), or as a key file holds it (no trust packets), certified by
// each of certifiers.
inline Bytes certified_block(const std::vector<const rsatest::TestKey*>& certifiers, uint32_t i,
                             bool with_trust) {
    Bytes key = made_up_key_packet(i);
    std::string uid = made_up_userid(i);
    Bytes t = with_trust ? trust(0) : Bytes();
    Bytes block = key + (with_trust ? trust(zuk::KC_OWNER_UNKNOWN) : Bytes()) + user_id(uid) + t;
    for (const rsatest::TestKey* certifier : certifiers) block += certification(*certifier, key, uid) + t;
    return block;
}

}  // namespace zuktest
