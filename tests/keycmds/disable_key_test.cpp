// Revoking, disabling and enabling keys on copies of the fixture keyrings.
#include <gtest/gtest.h>

#include "keyring/find_key.h"
#include "keycmds/disable_key.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keycmds/keyedit_test_util.h"
#include "keyring/keyring_test_util.h"
#include "packets/sigcheck.h"
#include "support/settings.h"

using namespace zuk;
using namespace zuktest;

namespace {

struct DisableEnv : FixtureRingsEnv {
    DisableEnv() { add_given_pass("bob pass"); }
    int run(const std::string& select, const std::string& typed, std::string* out = nullptr,
            const std::string& ring = "") {
        keys.type(typed);
        MsgCapture cap;
        int status = disable_or_revoke_key(select, ring.empty() ? pub() : ring);
        if (out) *out = cap.text();
        return status;
    }
    // The trust byte behind Bob's key packet.
    int bob_trust() const { return read_packets(pub())[5].trust; }
};

}  // namespace

// Disabling sets bit 0x20 of the key's trust byte, in place; the next run
// offers to enable it and clears the bit. With the secret key at hand the
// revocation question comes first, and declining it leads here.
TEST(DisableKeyTest, DisableThenEnableTogglesOnlyTheDisabledBit) {
    for (bool with_secret : {true, false}) {
        SCOPED_TRACE(with_secret ? "secret key at hand" : "no secret keyring");
        DisableEnv env;
        if (!with_secret) remove(settings().SECRING.c_str());
        std::string no_revoke = with_secret ? "n\n" : "";
        std::string out;
        ASSERT_EQ(env.run("bob", no_revoke + "y\n", &out), 0) << out;
        EXPECT_EQ(has(out, "permanently revoke your public key"), with_secret) << out;
        EXPECT_TRUE(has(out, "\nDisable this key (y/N)? ")) << out;
        EXPECT_EQ(env.bob_trust(), 0x87 | 0x20);
        std::string expected = fixture("pubring.zuk");
        expected[read_packets(env.pub())[5].pos + 2] = char(0xA7);
        EXPECT_EQ(read_file(env.pub()), expected);
        EXPECT_FALSE(file_exists(env.dir.file("pubring.bak")));

        ASSERT_EQ(env.run("bob", no_revoke + "y\n", &out), 0) << out;
        EXPECT_TRUE(has(out, "\nKey is already disabled.\nDo you want to enable this key again (y/N)? ")) << out;
        EXPECT_EQ(read_file(env.pub()), fixture("pubring.zuk"));
    }
}

TEST(DisableKeyTest, RefusalsLeaveTheKeyringAlone) {
    RefusalCase cases[] = {
        {"answer no", "bob", "n\nn\n", "\nDisable this key (y/N)? "},
        {"unknown key", "nobody", "", "not found in file"},
        {"unreadable keyring, revocation asked", "bob", "y\n", "\n\aCould not read key from file '"},
        {"no trust packets", "alice", "n\n",
         "is not a public keyring.\nYou can only disable keys on your public keyring.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisableEnv env;
        settings().BATCHMODE = true;  // a missing key is not asked for again
        std::string ring = env.pub();
        if (std::string(c.name) == "no trust packets") {
            ring = env.dir.file("alice.zuk");
            write_file(ring, fixture("alice.zuk"));
        }
        if (std::string(c.name).rfind("unreadable", 0) == 0) {
            settings().BATCHMODE = false;
            write_file(ring, fixture("pubring.zuk") + std::string("\x00\x01", 2));
        }
        std::string before = read_file(ring);
        std::string out;
        // In BATCHMODE the yes/no questions take their default, no.
        EXPECT_EQ(env.run(c.select, c.typed, &out, ring), std::string(c.name) == "unknown key" ? KEY_NOT_FOUND : -1);
        EXPECT_TRUE(has(out, c.message)) << out;
        EXPECT_EQ(read_file(ring), before);
    }
}

// The owner's revocation: a compromise certificate after the key's trust
// packet that checks good, the old keyring kept as the backup.
TEST(DisableKeyTest, OwnerRevokesWithACompromiseCertificate) {
    DisableEnv env;
    std::string out;
    ASSERT_EQ(env.run("bob", "y\n", &out), 0) << out;
    EXPECT_TRUE(has(out, "\nDo you want to permanently revoke your public key\nby issuing a secret key "
                         "compromise certificate\nfor \"Bob Example <bob@example.org>\" (y/N)? "))
        << out;
    EXPECT_TRUE(has(out, "\nKey compromise certificate created.\n")) << out;
    EXPECT_EQ(read_file(env.dir.file("pubring.bak")), fixture("pubring.zuk"));
    auto p = read_packets(env.pub());
    ASSERT_GT(p.size(), 7u);
    EXPECT_EQ(p[4].ctb, KEY_CTB_PUBLIC);
    EXPECT_EQ(p[5].ctb, KEY_CTB_TRUST);
    EXPECT_TRUE(is_signature_ctb(p[6].ctb));
    EXPECT_EQ(p[7].ctb, KEY_CTB_USER_ID);
    zuk::BufferedFileHandle f = zuk::open_buffered_reader(env.pub(), false);
    ASSERT_NE(f, nullptr);
    zuk::buffered_seek(*f, p[4].pos);
    EXPECT_EQ(key_is_compromised(*f), 1);
    std::string signer;
    uint32_t when = 0;
    uint8_t cls = 0;
    MsgCapture cap;
    EXPECT_EQ(check_key_signature(*f, p[4].pos, int(p[5].pos - p[4].pos), "", *f, p[6].pos, env.pub(), signer,
                                  when, cls),
              0)
        << cap.text();
    EXPECT_EQ(cls, 0x20);
    f.reset();
}
