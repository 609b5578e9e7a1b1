// Shared pieces of the public-key tests: the fixture keyrings copied into a
// scratch directory with the settings pointing at them, a packet walker,
// and the fixture keys' values for the OpenSSL oracle.
#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "crypto/mp.h"
#include "crypto/passphrase.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "packets/conventional.h"
#include "packets/sigcheck.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "driver/run_reset.h"

namespace pktest {

constexpr uint8_t ALICE_ID[8] = {0xBD, 0x4B, 0xF3, 0x9A, 0x6F, 0xD7, 0xEF, 0x8D};
constexpr uint8_t BOB_ID[8] = {0x77, 0x84, 0xD5, 0x96, 0xBF, 0xA7, 0x4D, 0xED};
constexpr const char* ALICE = "Alice Example <alice@example.org>";
constexpr const char* BOB = "Bob Example <bob@example.org>";

struct Packet {
    size_t offset;  // of the type byte
    uint8_t ctb;
    size_t header;  // type byte and length field
    size_t length;  // body
    size_t end() const { return offset + header + length; }
};

// The packets of a packet file (a packet without length field runs to the end).
inline std::vector<Packet> walk_packets(const std::string& b) {
    std::vector<Packet> out;
    size_t i = 0;
    while (i < b.size()) {
        uint8_t c = uint8_t(b[i]);
        int code = c & 3;
        size_t h = 1, len;
        if (code == 3) {
            len = b.size() - i - 1;
        } else {
            size_t n = code == 0 ? 1 : code == 1 ? 2 : 4;
            len = 0;
            for (size_t k = 0; k < n && i + 1 + k < b.size(); k++) len = (len << 8) | uint8_t(b[i + 1 + k]);
            h += n;
        }
        out.push_back({i, c, h, len});
        i += h + len;
    }
    return out;
}

inline std::string pass_key_of(const std::string& phrase) {
    uint8_t key[zuk::PASSKEYSIZE];
    zuk::hash_pass_phrase(phrase.data(), phrase.size(), key);
    return std::string(reinterpret_cast<char*>(key), sizeof key);
}

// A scratch directory holding copies of the fixture keyrings, with the run's
// settings pointing at them (BATCHMODE on, so nothing waits for a person).
struct KeyringEnv {
    zuktest::ScratchDir dir;
    std::string pubring, secring;

    explicit KeyringEnv(const std::vector<std::string>& passes = {"alice pass", "bob pass"}) {
        zuk::reset_run_state();
        pubring = dir.file("pubring.zuk");
        secring = dir.file("secring.zuk");
        zuktest::write_file(pubring, zuktest::read_file(zuktest::vector_path("pubring.zuk")));
        zuktest::write_file(secring, zuktest::read_file(zuktest::vector_path("secring.zuk")));
        zuk::settings().PUBRING = pubring;
        zuk::settings().SECRING = secring;
        zuk::settings().BATCHMODE = true;
        zuk::set_scratch_dir(dir.path());
        zuk::set_output_place(dir.file("out"));
        for (const std::string& p : passes) {
            std::string k = pass_key_of(p);
            zuk::given_pass_append(reinterpret_cast<const uint8_t*>(k.data()));
        }
    }
    ~KeyringEnv() {
        zuk::cleanup_tempfiles();
        zuk::reset_run_state();
    }
    std::string file(const std::string& name) const { return dir.file(name); }
};

// n and e of a key in a keyring, as big-endian byte strings.
struct PublicKeyBytes {
    std::string n, e;
    long pos = -1;
    int len = 0;
};

inline std::string register_bytes(const zuk::mp_unit* r) {
    int bits = zuk::mpr_bits_used(r);
    std::string out(size_t((bits + 7) / 8), '\0');
    for (size_t i = 0; i < out.size(); i++) {
        size_t byte = out.size() - 1 - i;  // byte index from the least significant end
        out[i] = char((r[byte / 4] >> (8 * (byte % 4))) & 0xFF);
    }
    return out;
}

inline PublicKeyBytes public_key(const std::string& keyring, const uint8_t* keyid) {
    PublicKeyBytes k;
    std::string ring = keyring;
    zuk::mp_register n{}, e{};
    uint8_t uid[256] = {};
    zuk::mpr_set_precision(zuk::MAX_UNITS);
    if (zuk::find_key(zuk::FIND_QUIET, ring, &k.pos, &k.len, keyid, nullptr, uid, n, e) != 0) return k;
    k.n = register_bytes(n);
    k.e = register_bytes(e);
    return k;
}

// base^exp mod n with OpenSSL (the independent oracle), as many bytes as n.
inline std::string openssl_modexp(const std::string& base, const std::string& exp, const std::string& n) {
    auto bn = [](const std::string& s) {
        return BN_bin2bn(reinterpret_cast<const unsigned char*>(s.data()), int(s.size()), nullptr);
    };
    BIGNUM *b = bn(base), *x = bn(exp), *m = bn(n), *r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(r, b, x, m, ctx);
    std::string out(n.size(), '\0');
    BN_bn2binpad(r, reinterpret_cast<unsigned char*>(out.data()), int(out.size()));
    BN_free(b), BN_free(x), BN_free(m), BN_free(r), BN_CTX_free(ctx);
    return out;
}

// check_key_signature on a key packet and a signature packet of one file,
// the signer looked up in the same file.
inline int check_key_sig_file(const std::string& ring, size_t key_at, size_t key_len, const std::string& uid,
                              size_t sig_at, std::string* signer = nullptr, uint32_t* ts = nullptr,
                              uint8_t* cls = nullptr) {
    zuk::BufferedFileHandle f = zuk::open_buffered_reader(ring, false);
    if (!f) return 1;
    std::string s;
    uint32_t t = 0;
    uint8_t c = 0;
    int status = zuk::check_key_signature(*f, long(key_at), int(key_len), uid, *f, long(sig_at), ring, s, t, c);
    f.reset();
    if (signer) *signer = s;
    if (ts) *ts = t;
    if (cls) *cls = c;
    return status;
}

inline std::string hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

}  // namespace pktest
