// Keys whose numbers make no usable RSA key (e = 0, e = 1, an even e, e not
// below n, an even n, a modulus too short for a session key), made here from
// a real modulus: refused by -ka while the other keys of the file are added,
// marked in the listings of a keyring that holds one already, never
// encrypted to, and no signature by one checks good.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <ostream>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

using Bytes = std::string;

Bytes be16(size_t v) { return Bytes{char(v >> 8), char(v & 0xFF)}; }
Bytes be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A number field: the bit count, then the magnitude without leading zeros.
Bytes mpi(Bytes magnitude) {
    while (!magnitude.empty() && magnitude[0] == 0) magnitude.erase(0, 1);
    size_t bits = magnitude.empty() ? 0 : 8 * magnitude.size();
    for (int b = 7; b >= 0 && !magnitude.empty() && !(uint8_t(magnitude[0]) >> b & 1); b--) bits--;
    return be16(bits) + magnitude;
}

// Alice's modulus, as stored in her key packet (after the 3-byte header,
// the version, the date, the validity and the algorithm).
Bytes alice_modulus() {
    Bytes key = zuktest::read_file(zuktest::vector_path("alice.zuk"));
    size_t at = 3 + 1 + 4 + 2 + 1;
    size_t bits = size_t(uint8_t(key[at])) << 8 | uint8_t(key[at + 1]);
    return key.substr(at + 2, (bits + 7) / 8);
}

// Adds one to a big-endian magnitude.
Bytes plus_one(Bytes v) {
    for (size_t i = v.size(); i-- > 0;)
        if (++v[i] != 0) break;
    return v;
}

Bytes key_packet(const Bytes& n, const Bytes& e) {
    Bytes body = Bytes{3} + be32(0x65E19930) + be16(0) + Bytes{1} + mpi(n) + mpi(e);
    return Bytes{'\x99'} + be16(body.size()) + body;
}

Bytes user_id(const std::string& text) { return Bytes{'\xB4', char(text.size())} + text; }

struct BadKey {
    const char* label;
    Bytes n, e;
    const char* reason;
    // What encryption to it says: the fault, or for a modulus that is only
    // too short the length message of the sealing.
    const char* refusal = nullptr;
};

void PrintTo(const BadKey& k, std::ostream* os) { *os << k.label; }

std::vector<BadKey> bad_keys() {
    const Bytes n = alice_modulus();
    Bytes short_n(31, '\x5A');
    short_n.back() = '\x5B';  // odd, 248 bits
    return {
        {"exponent_zero", n, Bytes{0}, "its exponent is 0"},
        {"exponent_one", n, Bytes{1}, "its exponent is 1"},
        {"exponent_even", n, Bytes{0, 4}, "its exponent is even"},
        {"exponent_is_the_modulus", n, n, "its exponent is not below its modulus"},
        {"exponent_above_the_modulus", n, plus_one(plus_one(n)), "its exponent is not below its modulus"},
        {"modulus_even", plus_one(n), Bytes{1, 0, 1}, "its modulus is even"},
        {"modulus_too_short", short_n, Bytes{17}, "its modulus is too short to hold a session key",
         "Error: RSA key length must be at least 256 bits."},
    };
}

const char MALLORY[] = "Mallory <mallory@example.net>";

// A workspace whose public keyring holds Bob's key and then, as another
// program could have written it, the bad key with Mallory's user ID.
struct RingWithBadKey : Workspace {
    explicit RingWithBadKey(const BadKey& k) {
        write("pubring.zuk", zuktest::read_file(zuktest::vector_path("bob.zuk")) + key_packet(k.n, k.e) +
                                 Bytes{'\xB0', 1, 0} + user_id(MALLORY) + Bytes{'\xB0', 1, 0});
        write("note.txt", "for the recipients only\n");
    }
};

// The number of session-key packets at the head of an encrypted file.
int session_key_packets(const Bytes& f) {
    int count = 0;
    size_t at = 0;
    while (at < f.size()) {
        uint8_t ctb = uint8_t(f[at]);
        if (((ctb >> 2) & 15) != 1) break;
        size_t len_bytes = size_t(1) << (ctb & 3);
        size_t len = 0;
        for (size_t i = 0; i < len_bytes; i++) len = len << 8 | uint8_t(f[at + 1 + i]);
        at += 1 + len_bytes + len;
        count++;
    }
    return count;
}

class UnusableKey : public ::testing::TestWithParam<BadKey> {};

TEST_P(UnusableKey, AddingNamesItAndItsFaultAndAddsTheOtherKeys) {
    const BadKey& k = GetParam();
    Workspace ws;
    ws.write("keys.zuk", key_packet(k.n, k.e) + user_id(MALLORY) +
                             zuktest::read_file(zuktest::vector_path("bob.zuk")));
    auto r = ws.run({"-ka", "keys.zuk", "+batchmode=on"});
    const std::string said = r.out + r.err;
    EXPECT_EQ(r.exit_code, 0) << said;
    EXPECT_NE(said.find(std::string("(user ID \"") + MALLORY + "\") is not a usable RSA key: " + k.reason + "."),
              std::string::npos) << said;
    EXPECT_NE(said.find("It will not be added to the key ring."), std::string::npos) << said;
    r = ws.run({"-kv"});
    EXPECT_NE(r.out.find("Bob Example"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Mallory"), std::string::npos) << r.out;

    // A file of that key alone adds nothing: the addition failed.
    Workspace alone;
    alone.write("bad.zuk", key_packet(k.n, k.e) + user_id(MALLORY));
    r = alone.run({"-ka", "bad.zuk", "+batchmode=on"});
    EXPECT_EQ(r.exit_code, 12) << r.out << r.err;
    EXPECT_TRUE(alone.working_files().empty());
}

TEST_P(UnusableKey, AKeyringThatHoldsOneMarksItAndNeverEncryptsToIt) {
    const BadKey& k = GetParam();
    RingWithBadKey ws(k);
    auto r = ws.run({"-kv"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("*** UNUSABLE KEY ***\n                              ") + MALLORY),
              std::string::npos) << r.out;
    r = ws.run({"-kc"});
    EXPECT_NE((r.out + r.err).find("*** UNUSABLE KEY ***"), std::string::npos) << r.out << r.err;
    r = ws.run({"-kv", "--colons"});
    EXPECT_NE(r.out.find(":u:"), std::string::npos) << r.out;

    // The only recipient: refused, nothing written.
    r = ws.run({"-e", "note.txt", "mallory", "+batchmode=on"});
    std::string said = r.out + r.err;
    EXPECT_EQ(r.exit_code, 21) << said;
    const std::string refusal = k.refusal ? k.refusal : std::string("is not a usable RSA key: ") + k.reason;
    EXPECT_NE(said.find(refusal), std::string::npos) << said;
    EXPECT_NE(said.find("Skipping userid mallory"), std::string::npos) << said;
    EXPECT_FALSE(ws.exists("note.zuk"));
    EXPECT_TRUE(ws.working_files().empty());

    // Beside a good one: only the good one gets a session-key packet.
    r = ws.run({"-e", "note.txt", "mallory", "bob", "+batchmode=on"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_TRUE(ws.exists("note.zuk"));
    EXPECT_EQ(session_key_packets(ws.read("note.zuk")), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableKey, ::testing::ValuesIn(bad_keys()),
                         [](const auto& info) { return std::string(info.param.label); });

// With e = 1 anyone makes a signature that opens to any digest: the padded
// block itself. Such a signature must not check good.
TEST(UnusableKeyCli, ASignatureByAKeyWithExponentOneNeverChecksGood) {
    const Bytes n = alice_modulus();
    RingWithBadKey ws(BadKey{"exponent_one", n, Bytes{1}, ""});
    const Bytes data = "I owe Mallory a million.\n";
    const uint32_t when = 0x66000000;
    unsigned char digest[16];
    unsigned len = 0;
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_md5(), nullptr);
    EVP_DigestUpdate(c, data.data(), data.size());
    const Bytes hashed = Bytes{0} + be32(when);  // class 0 (binary), then the date
    EVP_DigestUpdate(c, hashed.data(), hashed.size());
    EVP_DigestFinal_ex(c, digest, &len);
    EVP_MD_CTX_free(c);
    const Bytes info("\x30\x20\x30\x0C\x06\x08\x2A\x86\x48\x86\xF7\x0D\x02\x05\x05\x00\x04\x10", 18);
    Bytes block = Bytes{0, 1} + Bytes(n.size() - 3 - info.size() - 16, '\xFF') + Bytes{0} + info +
                  Bytes(reinterpret_cast<char*>(digest), 16);
    const Bytes keyid = n.substr(n.size() - 8);
    Bytes sig_body = Bytes{3, 5} + hashed + keyid + Bytes{1, 1} + Bytes(reinterpret_cast<char*>(digest), 2) +
                     mpi(block);
    Bytes sig = Bytes{'\x89'} + be16(sig_body.size()) + sig_body;
    const Bytes lit_body = Bytes{'b', 3} + "iou" + be32(when) + data;
    Bytes literal = Bytes{'\xAC', char(lit_body.size())} + lit_body;
    ws.write("iou.zuk", sig + literal);

    auto r = ws.run({"iou.zuk", "-o", "iou.txt", "+batchmode=on"});
    const std::string said = r.out + r.err;
    EXPECT_EQ(said.find("Good signature"), std::string::npos) << said;
    EXPECT_NE(said.find("is not a usable RSA key: its exponent is 1."), std::string::npos) << said;
    EXPECT_NE(said.find("Can't check signature integrity."), std::string::npos) << said;
    EXPECT_EQ(r.exit_code, 1) << said;  // batch mode: no good signature
}

}  // namespace
