#include <gtest/gtest.h>

#include <botan/base64.h>

#include <random>
#include <string>
#include <vector>

#include "armor/armor.h"

namespace {

// Every length a line can hold, random bytes, against Botan's base64; then
// back through decode_armor_line.
TEST(Radix64Test, EncodeMatchesBotanAndDecodesBack) {
    std::mt19937 rng(64);
    for (size_t n = 0; n <= 48; n++) {
        std::vector<uint8_t> data(n);
        for (auto& b : data) b = uint8_t(rng());
        char text[80];
        size_t len = zuk::encode_armor_line(data.data(), n, text);
        EXPECT_EQ(std::string(text, len), Botan::base64_encode(data.data(), n)) << "length " << n;
        uint8_t back[64];
        size_t count = 99;
        ASSERT_EQ(zuk::decode_armor_line(text, back, count), 0) << text;
        EXPECT_EQ(std::vector<uint8_t>(back, back + count), data);
    }
}

struct DecodeCase {
    const char* text;
    int status;
    const char* bytes;  // expected bytes when status is 0
};

TEST(Radix64Test, DecodeRules) {
    const DecodeCase cases[] = {
        {"", 0, ""},
        {"YWJj", 0, "abc"},
        {"YWI=", 0, "ab"},
        {"YQ==", 0, "a"},
        // Through a quoted-printable gateway "=" arrives as "=3D".
        {"YWI=3D", 0, "ab"},
        {"YQ=3D=3D", 0, "a"},
        {"YWJjYQ==", 0, "abca"},
        {"YWJ", -1, nullptr},        // group cut short
        {"YWJjY", -1, nullptr},
        {"YW Jj", -1, nullptr},      // blank inside
        {"YW*j", -1, nullptr},       // not in the alphabet
        {"YW\xc3\xa9", -1, nullptr}, // 8-bit bytes
        {"YR==", -1, nullptr},       // low bits of the last character not zero
        {"YWJ=", -1, nullptr},
        {"YQ==YWJj", -1, nullptr},   // padding only at the end
        {"YWI=YWJj", -1, nullptr},
        {"YQ=", -1, nullptr},
        {"YQ=x", -1, nullptr},
        {"YQ=3D", -1, nullptr},
        {"====", -1, nullptr},
    };
    for (const auto& c : cases) {
        uint8_t out[64];
        size_t count = 0;
        int status = zuk::decode_armor_line(c.text, out, count);
        EXPECT_EQ(status, c.status) << "\"" << c.text << "\"";
        if (status == 0 && c.status == 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), count), c.bytes) << c.text;
        }
    }
}

}  // namespace
