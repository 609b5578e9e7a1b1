/*
 * Checks the CRC-24 routine against fixed values and against Botan, and that a checksum can be
 * carried from one call into the next.
 */
#include <gtest/gtest.h>

#include <botan/hash.h>

#include <random>
#include <string>
#include <vector>

#include "armor/crc24.h"

namespace {

uint32_t crc_of(const std::string& s) {
    return zuk::crc24_bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(), zuk::CRC24_INIT);
}

TEST(Crc24Test, KnownValues) {
    // With no bytes to process, the initial value comes back unchanged.
    EXPECT_EQ(crc_of(""), 0xB704CEu);
    EXPECT_EQ(crc_of("123456789"), 0x21CF02u);
    EXPECT_EQ(crc_of("abc"), 0xBA1C7Bu);
}

// Botan's CRC24 is the same code (polynomial 0x864CFB, initial 0xB704CE);
// random inputs, also fed in two pieces split at every offset.
TEST(Crc24Test, MatchesBotanAndStreamsInPieces) {
    auto botan = Botan::HashFunction::create_or_throw("CRC24");
    std::mt19937 rng(24);
    for (size_t n : {1u, 2u, 47u, 48u, 49u, 255u, 256u, 1000u}) {
        std::vector<uint8_t> data(n);
        for (auto& b : data) b = uint8_t(rng());
        auto d = botan->process(data);
        // Botan gives the checksum as three bytes, high byte first: 21 CF 02 becomes 0x21CF02.
        uint32_t expect = (uint32_t(d[0]) << 16) | (uint32_t(d[1]) << 8) | d[2];
        uint32_t whole = zuk::crc24_bytes(data.data(), n, zuk::CRC24_INIT);
        EXPECT_EQ(whole, expect) << "length " << n;
        // Cuts 0 and n are included, so an empty piece must leave the running value as it was.
        for (size_t cut = 0; cut <= n; cut++) {
            uint32_t c = zuk::crc24_bytes(data.data(), cut, zuk::CRC24_INIT);
            c = zuk::crc24_bytes(data.data() + cut, n - cut, c);
            ASSERT_EQ(c, whole) << "length " << n << " cut " << cut;
        }
    }
}

}  // namespace
