// -kx and -kr of the first, a middle and the last key of a keyring: the key
// file holds that key's block without trust packets, and the keyring
// afterwards is the others' blocks as they were, both derived here from the
// keyring's packets.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_helpers.h"

using zukcli::Workspace;

namespace {

struct Packet {
    std::string bytes;
    int type = 0;
};

// The packets of a keyring as stored (one-, two- and four-byte lengths).
std::vector<Packet> packets_of(const std::string& ring) {
    std::vector<Packet> out;
    for (size_t at = 0; at < ring.size();) {
        const uint8_t ctb = uint8_t(ring[at]);
        const size_t n = size_t(1) << (ctb & 3);
        size_t len = 0;
        for (size_t i = 0; i < n; ++i) len = len << 8 | uint8_t(ring[at + 1 + i]);
        const size_t whole = 1 + n + len;
        out.push_back({ring.substr(at, whole), (ctb & 0x7C) >> 2});
        at += whole;
    }
    return out;
}

bool is_key(const Packet& p) { return p.type == 5 || p.type == 6; }
constexpr int TRUST = 12;

// The packets of key block b (0-based), and of all the other blocks.
void split_blocks(const std::vector<Packet>& packets, size_t b, std::vector<Packet>& block,
                  std::vector<Packet>& rest) {
    size_t keys = 0;  // key packets up to and including p
    for (const Packet& p : packets) {
        if (is_key(p)) ++keys;
        (keys == b + 1 ? block : rest).push_back(p);
    }
}

std::string without_trust(const std::vector<Packet>& packets) {
    std::string out;
    for (const Packet& p : packets)
        if (p.type != TRUST) out += p.bytes;
    return out;
}

// "0x" and the 16 hex digits of the key ID (the low 8 bytes of the modulus)
// of a version 2/3 RSA key packet.
std::string whole_key_id(const Packet& key) {
    const size_t header = 1 + (size_t(1) << (uint8_t(key.bytes[0]) & 3));
    const size_t nbits = size_t(uint8_t(key.bytes[header + 8])) << 8 | uint8_t(key.bytes[header + 9]);
    const size_t n_end = header + 10 + (nbits + 7) / 8;
    std::string id = "0x";
    char hex[3];
    for (size_t i = n_end - 8; i < n_end; ++i) {
        snprintf(hex, sizeof hex, "%02X", uint8_t(key.bytes[i]));
        id += hex;
    }
    return id;
}

struct ThreeKeys : Workspace {
    std::vector<Packet> packets;
    ThreeKeys() {
        add_fixture("pubring.zuk");
        add_fixture("secring.zuk");
        add_fixture("dave.zuk");
        // Dave's key goes first: Dave, Alice, Bob.
        auto r = run({"-ka", "dave.zuk", "+batchmode"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        packets = packets_of(read("pubring.zuk"));
    }
};

class ExtractRemoveCli : public testing::TestWithParam<size_t> {};

TEST_P(ExtractRemoveCli, ExtractsTheKeysBlockWithoutTrust) {
    ThreeKeys ws;
    std::vector<Packet> block, rest;
    split_blocks(ws.packets, GetParam(), block, rest);
    ASSERT_FALSE(block.empty());
    const std::string ring = ws.read("pubring.zuk");
    auto r = ws.run({"-kx", whole_key_id(block[0]), "key.zuk", "+batchmode"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ws.read("key.zuk"), without_trust(block));
    EXPECT_EQ(ws.read("pubring.zuk"), ring);
    EXPECT_TRUE(ws.working_files().empty());
}

// The maintenance pass after the removal may set trust bytes anew: every
// other packet stays as it was, in its place.
TEST_P(ExtractRemoveCli, RemovesTheKeysBlockAlone) {
    ThreeKeys ws;
    std::vector<Packet> block, rest;
    split_blocks(ws.packets, GetParam(), block, rest);
    auto r = ws.run({"-kr", whole_key_id(block[0]), "+batchmode", "+force"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<Packet> after = packets_of(ws.read("pubring.zuk"));
    EXPECT_EQ(without_trust(after), without_trust(rest));
    ASSERT_EQ(after.size(), rest.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].type, rest[i].type) << i;
    EXPECT_TRUE(ws.working_files().empty());
}

INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, ExtractRemoveCli, testing::Values(0, 1, 2));

}  // namespace
