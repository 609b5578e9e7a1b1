// Session-key blocks sealed by hand to Alice's key, in front of a CKE packet
// whose key is known (the fixture conventionally encrypted under "secret
// words": its key is the MD5 digest of that pass phrase). The sound block
// reads; the nine bad blocks all end alike, whatever is wrong with them,
// so that a sender who tries blocks learns nothing from what comes back.
#include <gtest/gtest.h>

#include "cli_helpers.h"
#include "common/session_blocks.h"
#include "crypto/md5.h"
#include "crypto/mpi.h"
#include "keyring/find_key.h"

using zukcli::Workspace;

namespace {

// A session-key packet for the key (n, e) around a sealed block.
std::string session_key_packet(const std::vector<uint8_t>& block, const zuk::mp_unit* n, const zuk::mp_unit* e) {
    zuk::mp_register sealed{};
    EXPECT_EQ(zuktest::seal_block(sealed, block, e, n), 0);
    uint8_t number[2 + 256];
    const int len = zuk::register_to_mpi(number, sealed);
    std::string pkt = {char(0x84), char(12 + len), 3};
    for (int i = 7; i >= 0; --i) pkt.push_back(char(n[i / 4] >> (8 * (i % 4))));   // the key ID: n's low 8 bytes
    pkt.push_back(1);
    pkt.append(reinterpret_cast<const char*>(number), size_t(2 + len));
    return pkt;
}

// A run's messages without the banner's clock line, which may change from
// one run to the next.
std::string without_clock(std::string text) {
    size_t at = text.find("Current time: ");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

struct AliceWorkspace : Workspace {
    zuk::mp_register n{}, e{};
    AliceWorkspace() {
        add_fixture("pubring.zuk");
        add_fixture("secring.zuk");
        zuk::mpr_set_precision(zuk::MAX_UNITS);
        std::string ring = path("pubring.zuk");
        uint8_t uid[256] = {5, 'a', 'l', 'i', 'c', 'e'};
        EXPECT_EQ(zuk::find_key(zuk::FIND_QUIET, ring, nullptr, nullptr, nullptr, nullptr, uid, n, e), 0);
    }
    zuktest::RunResult read_message(const std::string& message) const {
        write("msg.zuk", message);
        zuktest::RunOptions o;
        o.env["ZUKPASS"] = "alice pass";
        return run({"msg.zuk", "-o", "out"}, o);
    }
};

TEST(SessionBlockCli, TheNineBadBlocksGiveTheSameOutputAndExitCode) {
    AliceWorkspace ws;
    const std::string cke = zuktest::read_file(zuktest::vector_path("conv-nocomp.zuk"));
    const std::string pass = "secret words";
    uint8_t key[16], other[16];
    zuk::md5_buffer(reinterpret_cast<const uint8_t*>(pass.data()), pass.size(), key);
    for (int i = 0; i < 16; ++i) other[i] = uint8_t(key[i] ^ (i + 1));
    const std::vector<uint8_t> record = zuktest::session_record(key);
    const size_t k = size_t(zuk::mpr_bits_used(ws.n) + 7) / 8;

    auto sound = ws.read_message(session_key_packet(zuktest::sound_session_block(k, record), ws.n, ws.e) + cke);
    ASSERT_EQ(sound.exit_code, 0) << sound.out << sound.err;
    EXPECT_EQ(ws.read("out"), zuktest::read_file(zuktest::vector_path("plain.txt")));
    ASSERT_EQ(std::remove(ws.path("out").c_str()), 0);

    std::string first_out, first_err;
    for (const auto& bad : zuktest::bad_session_blocks(k, record, other)) {
        SCOPED_TRACE(bad.name);
        auto r = ws.read_message(session_key_packet(bad.block, ws.n, ws.e) + cke);
        EXPECT_EQ(r.exit_code, 31);
        EXPECT_NE((r.out + r.err).find("Decrypted plaintext is corrupted."), std::string::npos) << r.out << r.err;
        const std::string out = without_clock(r.out), err = without_clock(r.err);
        if (first_err.empty()) first_out = out, first_err = err;
        EXPECT_EQ(out, first_out);
        EXPECT_EQ(err, first_err);
        EXPECT_FALSE(ws.exists("out"));
        EXPECT_TRUE(ws.working_files().empty());
    }
}

}  // namespace
