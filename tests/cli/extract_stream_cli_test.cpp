// -kx, -kr and -krs read the keyring as a stream: the key is found, its block
// copied out (or left out) and the rest copied or looked through, with no
// table of the whole keyring. What a stream can get wrong: a second key
// that fits the selecting text further on, the last block's trailing trust
// packets, a keyring that ends in a cut packet, and a run that ends before
// anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_helpers.h"
#include "keyring/keyring_builder.h"

using zukcli::Workspace;
using zuktest::RunResult;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }

const std::string TRUST0("\xB0\x01\x00", 3);

// Mallory's block, as a keyring holds it: Alice's key packet with the
// modulus byte just above the printed key ID changed (the printed key IDs
// are the same, the whole ones differ), a user ID of its own, and a trust
// packet after each.
constexpr const char MALLORY_KEYID[] = "0x424BF39A6FD7EF8D";
std::string mallory_block(bool trust) {
    std::string key = fixture("alice.zuk").substr(0, 144);
    key[133] = char(key[133] ^ 0xFF);
    const std::string uid = "Mallory Forger <mallory@forger.test>";
    const std::string t = trust ? TRUST0 : "";
    return key + t + char(0xB4) + char(uid.size()) + uid + t;
}

// Every file of the workspace but the seed file, which every run rewrites.
std::string files_of(const Workspace& ws) {
    std::string all;
    for (const std::string& name : ws.dir.list())
        if (name != "randseed.bin") all += name + "\n" + ws.read(name) + "\n";
    return all;
}

// The armored key file's name is taken and batch mode gives no other: the
// run ends with the usage hint and 127, the file there as it was.
TEST(ExtractStreamCli, ArmoredKeyFileNameTakenEndsWithTheUsageHint) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.write("out.asc", "mine\n");
    RunResult r = ws.run({"-kxa", "alice", "out", "+batchmode"});
    EXPECT_EQ(r.exit_code, 127) << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "Output file 'out.asc' already exists.")) << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "For a usage summary, type:  zuk -h")) << r.out << r.err;
    EXPECT_EQ(ws.read("out.asc"), "mine\n");
    EXPECT_TRUE(ws.working_files().empty());
}

// A selecting text that fits the first key and a key at the end of the
// keyring is refused where one key is needed, as it was when the whole
// keyring was read first: nothing is written.
TEST(ExtractStreamCli, SecondKeyFittingAtTheEndIsSeen) {
    const std::vector<std::vector<std::string>> commands = {
        {"-kx", "0x6FD7EF8D", "out.zuk", "+batchmode"},
        {"-kx", "0x6fd7", "out.zuk", "+force"},
        {"-kx", "0xEF8D", "-o", "-", "+batchmode"},
        {"-kr", "0x6FD7EF8D", "+batchmode", "+force"},
        {"-kr", "0X6FD7EF8D", "pubring.zuk", "+force"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(testing::PrintToString(args));
        Workspace ws;
        ws.write("pubring.zuk", fixture("pubring.zuk") + mallory_block(true));
        const std::string before = files_of(ws);
        RunResult r = ws.run(args);
        const std::string said = r.out + r.err;
        EXPECT_EQ(r.exit_code, 9) << said;
        EXPECT_TRUE(has(said, "matches 2 keys in key ring '")) << said;
        EXPECT_TRUE(has(said, "  1024/6FD7EF8D 2024/03/01  0xBD4BF39A6FD7EF8D  Alice Example <alice@example.org>\n"))
            << said;
        EXPECT_TRUE(has(said, "  1024/6FD7EF8D 2024/03/01  0x424BF39A6FD7EF8D  Mallory Forger")) << said;
        EXPECT_EQ(files_of(ws), before);
    }
}

// The last block of the keyring ends in a trust packet: -kx of it writes
// the key and user ID alone, -kr of it gives back the keyring before it,
// byte for byte (a keyring named: no maintenance pass).
TEST(ExtractStreamCli, LastBlockEndingInTrustGoesWhole) {
    Workspace ws;
    const std::string ring = fixture("pubring.zuk");
    ws.write("pubring.zuk", ring + mallory_block(true));
    RunResult x = ws.run({"-kx", MALLORY_KEYID, "out.zuk", "+batchmode"});
    ASSERT_EQ(x.exit_code, 0) << x.out << x.err;
    EXPECT_EQ(ws.read("out.zuk"), mallory_block(false));
    RunResult r = ws.run({"-kr", MALLORY_KEYID, "pubring.zuk", "+batchmode", "+force"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("pubring.zuk"), ring);
    EXPECT_EQ(ws.read("pubring.bak"), ring + mallory_block(true));
    EXPECT_TRUE(ws.working_files().empty());
}

// -krs of a key in the middle of the keyring: the signature chosen goes
// with its trust packet, and every byte before and after stays.
TEST(ExtractStreamCli, SignatureRemovedFromAMiddleKey) {
    Workspace ws;
    const std::string ring = fixture("pubring.zuk") + mallory_block(true);
    ws.write("pubring.zuk", ring);
    const size_t bob_sig = 494, after_its_trust = 494 + 152 + 3;  // Bob's certification by Alice
    ASSERT_EQ(uint8_t(ring[bob_sig]), 0x89);
    auto r = ws.run_pty({"-krs", "bob", "pubring.zuk"}, {{"Remove this signature (y/N)? ", "y\r"}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(has(r.screen, "1 key signature(s) removed.")) << r.screen;
    EXPECT_EQ(ws.read("pubring.zuk"), ring.substr(0, bob_sig) + ring.substr(after_its_trust));
    EXPECT_TRUE(ws.working_files().empty());
}

// All keys of a keyring of many runs of blocks: every key but the disabled
// one, with its user ID and signature and without trust packets, in the
// keyring's order; the keyring untouched.
TEST(ExtractStreamCli, AllKeysOfALargeKeyringButTheDisabledOne) {
    std::string ring, expected;
    for (uint32_t i = 1; i <= 5000; ++i) {
        const std::string key = zuktest::public_key(i), uid = zuktest::user_id("Key " + std::to_string(i) + " <k@x>");
        const std::string sig = zuktest::signature(zuktest::fake_keyid(i + 1));
        ring += key + zuktest::trust(i == 2500 ? 0x20 : 0) + uid + TRUST0 + sig + TRUST0;  // 0x20: disabled
        if (i != 2500) expected += key + uid + sig;
    }
    ASSERT_GT(ring.size(), size_t(3) << 18);  // several runs of blocks
    Workspace ws;
    ws.write("ring.zuk", ring);
    RunResult r = ws.run({"-kx", "*", "all.zuk", "ring.zuk", "+batchmode"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(ws.read("all.zuk") == expected);
    EXPECT_TRUE(ws.read("ring.zuk") == ring);
    EXPECT_TRUE(ws.working_files().empty());
}

// A keyring that ends in a packet cut short: a key packet cut short is no
// keyring to copy, so -kx and -kr of the first key fail as they did when
// the whole keyring was read first, the keyring as it was and nothing left
// behind; a cut user ID is copied along as the table of packets kept it.
TEST(ExtractStreamCli, KeyringEndingInACutPacket) {
    const std::string ring = fixture("pubring.zuk");
    const std::string bob_start = fixture("bob.zuk").substr(0, 3);
    const std::string cut_key = fixture("alice.zuk").substr(0, 10);
    const std::string cut_uid = std::string("\xB4\x1E", 2) + "Cut Short";
    struct Case {
        std::vector<std::string> args;
        std::string tail;
        int exit_code;
        std::string ring_after;  // "" as before
    } cases[] = {
        {{"-kx", "alice", "out.zuk", "+batchmode"}, cut_key, 13, ""},
        {{"-kx", "0x6FD7EF8D", "out.zuk"}, cut_key, 13, ""},
        {{"-kr", "alice", "+batchmode", "+force"}, cut_key, 16, ""},
        {{"-kr", "alice", "pubring.zuk", "+batchmode", "+force"}, cut_uid, 0,
         ring.substr(ring.find(bob_start)) + cut_uid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Workspace ws;
        ws.write("pubring.zuk", ring + c.tail);
        const std::string before = files_of(ws);
        RunResult r = ws.run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        if (c.ring_after.empty()) {
            EXPECT_TRUE(has(r.out + r.err, "Could not read key from file '")) << r.out << r.err;
            EXPECT_EQ(files_of(ws), before);
        } else {
            EXPECT_EQ(ws.read("pubring.zuk"), c.ring_after);
        }
        EXPECT_TRUE(ws.working_files().empty());
    }
}

}  // namespace
