// Option b while reading a signed file: the signature packet is written
// apart, beside the output under the output's name with ".sig", and the
// data is stored as without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_helpers.h"

using zukcli::Workspace;

namespace {

struct ApartCase {
    const char* label;
    std::vector<std::string> args;  // after the signed file
    const char* output;
    const char* signature;
};

void PrintTo(const ApartCase& c, std::ostream* os) { *os << c.label; }

class SignatureApartCli : public ::testing::TestWithParam<ApartCase> {};

TEST_P(SignatureApartCli, WritesTheSignaturePacketBesideTheOutput) {
    const ApartCase& c = GetParam();
    Workspace ws;
    ws.add_fixture("signed-md5.zuk");
    std::vector<std::string> args{"signed-md5.zuk", "-b"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = ws.run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("Writing signature certificate to '") + c.signature + "'"), std::string::npos)
        << r.err;
    EXPECT_EQ(ws.read(c.output), zuktest::read_file(zuktest::vector_path("data.bin")));
    // One signature packet, whole: its type byte and the length it gives.
    const std::string sig = ws.read(c.signature);
    ASSERT_GE(sig.size(), 3u);
    EXPECT_EQ(uint8_t(sig[0]) & 0xFC, 0x88);
    EXPECT_EQ(sig.size(), 3u + ((uint8_t(sig[1]) << 8) | uint8_t(sig[2])));
    EXPECT_TRUE(ws.working_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, SignatureApartCli,
    ::testing::Values(ApartCase{"received_name", {}, "signed-md5", "signed-md5.sig"},
                      ApartCase{"output_named", {"-o", "plain.out"}, "plain.out", "plain.sig"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
