// The key editing dialogue on copies of the fixture keyrings: where a new
// user ID goes in both keyrings, pass-phrase changes that take effect,
// owner-trust edits without the secret key, and refusals that change
// nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "crypto/idea_cfb.h"
#include "keyring/find_key.h"
#include "keycmds/edit_key.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keycmds/keyedit_test_util.h"
#include "keyring/keyring_test_util.h"
#include "support/settings.h"

using namespace zuk;
using namespace zuktest;

namespace {

// AUTOSIGN off unless a test turns it on, and the owners' pass phrases known.
struct EditEnv : FixtureRingsEnv {
    EditEnv() {
        settings().AUTOSIGN = false;
        add_given_pass("alice pass");
        add_given_pass("bob pass");
    }
    int edit(const std::string& select, const std::string& typed, std::string* out = nullptr) {
        keys.type(typed);
        MsgCapture cap;
        std::string ring = pub();
        int status = edit_key(select, ring);
        if (out) *out = cap.text();
        return status;
    }
};

// The ctb and user ID of each packet, as one line per packet.
std::vector<std::string> layout(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& p : read_packets(path)) {
        if (p.status != KR_OK) break;
        char buf[16];
        snprintf(buf, sizeof buf, "%02X", p.ctb);
        std::string line = buf;
        if (p.ctb == KEY_CTB_USER_ID) line += " " + p.userid;
        if (p.ctb == KEY_CTB_TRUST) {
            snprintf(buf, sizeof buf, " %02X", p.trust);
            line += buf;
        }
        out.push_back(line);
    }
    return out;
}

// Unlocks the key selected by select in SECRING with only this pass phrase
// known -> unlock_secret_key's status.
int unlock_with(const std::string& select, const std::string& phrase) {
    wipe_pass_lists();
    if (!phrase.empty()) add_given_pass(phrase);
    bool batch = settings().BATCHMODE;
    settings().BATCHMODE = true;  // no prompt: a wrong pass phrase fails at once
    uint8_t uid[256];
    set_userid(uid, select);
    rsa_secret_key key;   // wipes itself
    MsgCapture cap;
    int status = unlock_secret_key(0, "", nullptr, nullptr, nullptr, nullptr, uid, key);
    settings().BATCHMODE = batch;
    return status;
}

const char* const ALICE_UID = "B4 Alice Example <alice@example.org>";
const char* const BOB_UID = "B4 Bob Example <bob@example.org>";

}  // namespace

// A new user ID as primary goes before the key's first user ID; otherwise
// after the selected user ID and its signatures. In the secret keyring it
// always comes first. Bob's user ID carries Alice's certification.
TEST(EditKeyTest, NewUserIdGoesWherePrimaryOrNotSays) {
    struct Case {
        bool primary;
        std::vector<std::string> bob_block;
    } cases[] = {
        {true, {"99", "B0 87", "B4 Bob Two <two@x>", "B0 03", BOB_UID, "B0 03", "89", "B0 C7"}},
        {false, {"99", "B0 87", BOB_UID, "B0 03", "89", "B0 C7", "B4 Bob Two <two@x>", "B0 03"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.primary ? "primary" : "not primary");
        EditEnv env;
        std::string before = read_file(env.pub());
        std::string out;
        ASSERT_EQ(env.edit("bob", std::string("y\nBob Two <two@x>\n") + (c.primary ? "y" : "n") + "\nn\n", &out), 0)
            << out;
        EXPECT_TRUE(has(out, "\nSecret key ring updated...\n")) << out;
        EXPECT_TRUE(has(out, "Public key ring updated.\n")) << out;
        auto pub = layout(env.pub());
        std::vector<std::string> alice(pub.begin(), pub.begin() + 4);
        EXPECT_EQ(alice, (std::vector<std::string>{"99", "B0 87", ALICE_UID, "B0 03"}));
        EXPECT_EQ(std::vector<std::string>(pub.begin() + 4, pub.end()), c.bob_block);
        EXPECT_EQ(layout(env.sec()),
                  (std::vector<std::string>{"95", ALICE_UID, "95", "B4 Bob Two <two@x>", BOB_UID}));
        EXPECT_EQ(read_file(env.file("pubring.bak")), before);
        EXPECT_EQ(read_file(env.file("secring.bak")), fixture("secring.zuk"));
        struct stat st;
        ASSERT_EQ(stat(env.sec().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The old pass phrase still protects the key; the new user ID selects it.
        EXPECT_EQ(unlock_with("two@x", "bob pass"), 0);
    }
}

// With AUTOSIGN the new user ID is certified by the key itself, also when the
// pass phrase changes in the same edit.
TEST(EditKeyTest, AutosignCertifiesTheNewUserIdWithTheNewPassPhrase) {
    EditEnv env;
    settings().AUTOSIGN = true;
    std::string out;
    ASSERT_EQ(env.edit("alice", "y\nAlice Two <two@x>\nn\ny\nnew words\nnew words\n", &out), 0) << out;
    EXPECT_TRUE(has(out, "Key signature certificate added.")) << out;
    auto pub = layout(env.pub());
    std::vector<std::string> alice(pub.begin(), pub.begin() + 8);
    EXPECT_EQ(alice, (std::vector<std::string>{"99", "B0 87", ALICE_UID, "B0 03", "B4 Alice Two <two@x>", "B0 03",
                                                "89", "B0 C7"}));
}

// Changing only the pass phrase rewrites the secret key packet alone; an
// empty new pass phrase stores the components in clear.
TEST(EditKeyTest, ChangingOnlyThePassPhrase) {
    for (std::string phrase : {"new words", ""}) {
        SCOPED_TRACE("new pass phrase '" + phrase + "'");
        EditEnv env;
        std::string out;
        ASSERT_EQ(env.edit("alice", "n\ny\n" + phrase + "\n" + phrase + "\n", &out), 0) << out;
        EXPECT_TRUE(has(out, "(No need to update public key ring)\n")) << out;
        EXPECT_EQ(read_file(env.pub()), fixture("pubring.zuk"));
        EXPECT_FALSE(file_exists(env.file("pubring.bak")));
        EXPECT_EQ(layout(env.sec()), layout(vector_path("secring.zuk")));
        // Bob's block is untouched.
        std::string sec = read_file(env.sec()), old = fixture("secring.zuk");
        auto now = read_packets(env.sec()), was = read_packets(vector_path("secring.zuk"));
        EXPECT_EQ(sec.substr(now[2].pos), old.substr(was[2].pos));
        EXPECT_EQ(unlock_with("alice", phrase), 0);
        if (!phrase.empty()) {
            EXPECT_NE(unlock_with("alice", "alice pass"), 0);
        } else {
            // Readable without any cipher context: cipher byte 0.
            zuk::BufferedFileHandle f = zuk::open_buffered_reader(env.sec(), false);
            ASSERT_NE(f, nullptr);
            mp_register n, e, d, p, q, u;
            uint8_t ctb = 0;
            EXPECT_EQ(read_keyring_packet(*f, nullptr, {.ctb = &ctb, .n = n, .e = e, .d = d, .p = p, .q = q,
                                                       .u = u}),
                      KR_OK);
            mpr_wipe(d);
            mpr_wipe(p);
            mpr_wipe(q);
            mpr_wipe(u);
            f.reset();
        }
    }
}

TEST(EditKeyTest, AnsweringNoChangesNothing) {
    EditEnv env;
    std::string out;
    EXPECT_EQ(env.edit("alice", "n\nn\n", &out), 0);
    EXPECT_TRUE(has(out, "(No changes will be made.)\n")) << out;
    EXPECT_EQ(read_file(env.pub()), fixture("pubring.zuk"));
    EXPECT_EQ(read_file(env.sec()), fixture("secring.zuk"));
}

// Without the secret key only the low three bits of the owner trust change.
TEST(EditKeyTest, WithoutTheSecretKeyOnlyOwnerTrustChanges) {
    struct Case {
        const char* typed;
        int trust;
        bool updated;
    } cases[] = {
        {"3\n", 0x85, true}, {"2\n", 0x82, true}, {"\n", 0x87, false}, {"9\n", 0x87, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EditEnv env;
        // Only Bob's secret key is at hand.
        auto was = read_packets(vector_path("secring.zuk"));
        write_file(env.sec(), fixture("secring.zuk").substr(was[2].pos));
        std::string out;
        ASSERT_EQ(env.edit("alice", c.typed, &out), 0) << out;
        EXPECT_TRUE(has(out, "\nNo secret key available.  Editing public key trust parameter.\n")) << out;
        EXPECT_TRUE(has(out, "Current trust for this key's owner is: ultimate\n")) << out;
        EXPECT_EQ(has(out, "Public key ring updated.\n"), c.updated) << out;
        std::string expected = fixture("pubring.zuk");
        auto p = read_packets(vector_path("pubring.zuk"));
        expected[p[1].pos + 2] = char(c.trust);
        EXPECT_EQ(read_file(env.pub()), expected);
        EXPECT_FALSE(file_exists(env.file("pubring.bak")));
    }
}

TEST(EditKeyTest, SecretKeyringNamedEditsThePublicOne) {
    EditEnv env;
    env.keys.type("n\nn\n");
    MsgCapture cap;
    std::string ring = env.sec();
    EXPECT_EQ(edit_key("alice", ring), 0);
    EXPECT_EQ(ring, env.pub());
    EXPECT_TRUE(has(cap.text(), "\nThis operation may not be performed on a secret keyring.\n"
                                "Defaulting to public keyring."))
        << cap.text();
    EXPECT_TRUE(has(cap.text(), "in key ring: '" + env.pub() + "'"));
}

// Refusals: each one reported, both keyrings left exactly as they were.
TEST(EditKeyTest, RefusalsLeaveBothKeyringsAlone) {
    RefusalCase cases[] = {
        {"unknown key", "nobody", "", "\n\aKey not found in key ring '"},
        {"revoked key", "carol", "y\n", "\n\aThis key has been revoked by its owner.\n"},
        {"empty new user ID", "alice", "y\n\n", ""},
        {"unreadable secret keyring", "alice", "n\ny\nnew words\nnew words\n", "\n\aUnable to update secret key ring.\n"},
        {"no secret keyring", "alice", "", "\nCan't open secret key ring file '"},
        {"secret keyring under another name", "alice", "", "is not a public keyring.\n"},
        {"unreadable public keyring", "alice", "y\nAlice Two\nn\n", "\n\aCould not read key from file '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditEnv env;
        if (std::string(c.name) == "revoked key") {
            // Carol's key with trust packets, as adding it would store it.
            auto p = read_packets(vector_path("carol-revoked.zuk"));
            std::string carol = fixture("carol-revoked.zuk");
            std::string block = carol.substr(0, p[1].pos) + std::string("\xB0\x01\x00", 3) +
                                carol.substr(p[1].pos) + std::string("\xB0\x01\x00", 3);
            write_file(env.pub(), fixture("pubring.zuk") + block);
        }
        if (std::string(c.name) == "unreadable secret keyring")
            write_file(env.sec(), fixture("secring.zuk") + std::string("\x00\x01", 2));
        if (std::string(c.name) == "no secret keyring") remove(env.sec().c_str());
        if (std::string(c.name) == "unreadable public keyring")
            write_file(env.pub(), fixture("pubring.zuk") + std::string("\x00\x01", 2));
        std::string pub = read_file(env.pub()), sec = file_exists(env.sec()) ? read_file(env.sec()) : "";
        std::string out;
        if (std::string(c.name) == "secret keyring under another name") {
            std::string other = env.file("other.zuk");
            write_file(other, sec);
            env.keys.type(c.typed);
            MsgCapture cap;
            EXPECT_EQ(edit_key(c.select, other), -1);
            out = cap.text();
            EXPECT_EQ(read_file(other), sec);
            remove(other.c_str());
        } else {
            EXPECT_EQ(env.edit(c.select, c.typed, &out), std::string(c.name) == "unknown key" ? KEY_NOT_FOUND : -1);
        }
        EXPECT_TRUE(has(out, c.message)) << out;
        if (std::string(c.name) == "revoked key") {
            EXPECT_FALSE(has(out, "(y/N)")) << out;
        }
        EXPECT_EQ(read_file(env.pub()), pub);
        if (!sec.empty()) {
            EXPECT_EQ(read_file(env.sec()), sec);
        }
        EXPECT_FALSE(file_exists(env.file("pubring.bak")));
        EXPECT_FALSE(file_exists(env.file("secring.bak")));
        EXPECT_EQ(env.dir.list().size(), sec.empty() ? 1u : 2u);
    }
}
