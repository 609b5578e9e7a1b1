// Adding keys to a keyring: new keys, merged user IDs, signatures and
// compromise certificates, the refusals, and the keyring left intact on
// every failure.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "keycmds/add_keys.h"
#include "packets/certify.h"
#include "keyring/keyring_builder.h"
#include "keyring/keyring_test_util.h"
#include "keyring/trust_bytes.h"

using namespace zuk;
using namespace zuktest;

namespace {

// The packet type bytes of a keyring file, in order.
std::vector<int> ctbs(const std::string& path) {
    std::vector<int> out;
    for (const auto& p : read_packets(path))
        if (p.status == KR_OK) out.push_back(p.ctb);
    return out;
}

std::vector<std::string> userids(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& p : read_packets(path))
        if (p.ctb == KEY_CTB_USER_ID) out.push_back(p.userid);
    return out;
}

constexpr int K = 0x99, T = 0xB0, U = 0xB4, S = 0x89;

class AddKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings().BATCHMODE = true;  // no questions unless a test types answers
        ring = env.dir.file("pubring.zuk");
        pubring = read_file(vector_path("pubring.zuk"));
    }
    int add(const std::string& key_file) {
        MsgCapture cap;
        int r = add_keys_from_file(key_file, ring);
        out = cap.text();
        return r;
    }
    std::string put(const std::string& name, const std::string& bytes) {
        std::string path = env.dir.file(name);
        write_file(path, bytes);
        return path;
    }
    KeyringEnv env;
    std::string ring, pubring, out;
};

// Each fixture key file added to an empty and to the fixture keyring.
struct AddCase {
    const char* key_file;
    bool populated;
    std::vector<std::string> expected_userids;
    const char* expected_count;
};

class AddKeysFixtureTest : public AddKeysTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddKeysFixtureTest, AddsKeyInFrontAndKeepsBackup) {
    const AddCase& c = GetParam();
    if (c.populated) write_file(ring, pubring);
    ASSERT_EQ(add(vector_path(c.key_file)), 0) << out;
    EXPECT_EQ(userids(ring), c.expected_userids);
    EXPECT_NE(out.find(c.expected_count), std::string::npos) << out;
    auto packets = read_packets(ring);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().status, KR_EOF);
    if (c.populated) {
        EXPECT_EQ(read_file(env.dir.file("pubring.bak")), pubring);
    }
    // Every user ID and certification of a public key is followed by a trust packet.
    std::vector<int> types = ctbs(ring);
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == U) {
            ASSERT_LT(i + 1, types.size());
            EXPECT_EQ(types[i + 1], T);
        }
}

const std::string ALICE = "Alice Example <alice@example.org>";
const std::string BOB = "Bob Example <bob@example.org>";
const std::string CAROL = "Carol Revoked <carol@example.org>";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AddKeysFixtureTest,
    ::testing::Values(AddCase{"bob.zuk", false, {BOB}, "1 new key(s)"},
                      AddCase{"alice.asc", false, {ALICE}, "1 new key(s)"},
                      AddCase{"carol-revoked.zuk", false, {CAROL}, "1 new key(s)"},
                      AddCase{"carol-revoked.zuk", true, {CAROL, ALICE, BOB}, "1 new key(s)"}),
    [](const auto& info) {
        std::string n = info.param.key_file;
        for (char& ch : n)
            if (!isalnum(uint8_t(ch))) ch = '_';
        return n + (info.param.populated ? "_populated" : "_empty");
    });

TEST_F(AddKeysTest, RevokedKeyKeepsCertificateWithoutTrustPacket) {
    ASSERT_EQ(add(vector_path("carol-revoked.zuk")), 0) << out;
    EXPECT_EQ(ctbs(ring), (std::vector<int>{K, T, S, U, T}));
    EXPECT_NE(out.find("Key has been revoked."), std::string::npos);
}

TEST_F(AddKeysTest, NothingNewLeavesKeyringAsItWas) {
    write_file(ring, pubring);
    for (const char* f : {"alice.zuk", "bob.zuk", "bob.asc"}) {
        ASSERT_EQ(add(vector_path(f)), 0) << f << out;
        EXPECT_NE(out.find("No new keys or signatures in keyfile."), std::string::npos) << f;
        EXPECT_EQ(read_file(ring), pubring) << f;
    }
    EXPECT_FALSE(file_exists(env.dir.file("pubring.bak")));
    EXPECT_EQ(env.dir.list(), (std::vector<std::string>{"pubring.zuk"}));
}

TEST_F(AddKeysTest, NewSignatureJoinsExistingUserId) {
    // The fixture keyring without Alice's certification of Bob (and its trust packet).
    write_file(ring, pubring.substr(0, 494));
    ASSERT_EQ(add(vector_path("bob.zuk")), 0) << out;
    EXPECT_NE(out.find("1 new signatures(s)"), std::string::npos) << out;
    EXPECT_NE(out.find("New signature from Alice Example"), std::string::npos) << out;
    EXPECT_EQ(ctbs(ring), (std::vector<int>{K, T, U, T, K, T, U, T, S, T}));
    // Everything but the trust bytes is the fixture keyring again.
    std::string now = read_file(ring);
    ASSERT_EQ(now.size(), pubring.size());
    EXPECT_EQ(now.substr(0, 100), pubring.substr(0, 100));
    EXPECT_EQ(now.substr(494, 152), pubring.substr(494, 152));
}

// Keys added to another keyring than the public one: the check after
// adding finds a signer that only the public keyring holds, and marks the
// signature checked.
TEST_F(AddKeysTest, CheckAfterAddingToAnotherKeyringFindsSignersInThePublicOne) {
    write_file(ring, pubring);
    const std::string other = env.dir.file("other.zuk");
    MsgCapture cap;
    ASSERT_EQ(add_keys_from_file(vector_path("bob.zuk"), other), 0) << cap.text();
    EXPECT_NE(cap.text().find("Alice Example <alice@example.org>\n"), std::string::npos) << cap.text();
    auto packets = read_packets(other);
    int signatures = 0;
    for (size_t i = 0; i + 1 < packets.size(); ++i)
        if (packets[i].ctb == S) {
            ++signatures;
            EXPECT_EQ(packets[i + 1].ctb, T);
            EXPECT_TRUE(packets[i + 1].trust & KC_SIG_CHECKED) << int(packets[i + 1].trust);
        }
    EXPECT_EQ(signatures, 1);
}

// A newer certification by a known signer that checks good replaces the
// older one, which goes with its trust packet; the older one brought back
// changes nothing.
TEST_F(AddKeysTest, NewerVerifiedSignatureReplacesOlder) {
    // A fresh certification of Bob by Alice, made on a copy of the keyring without the old one.
    std::string scratch = env.dir.file("scratch.zuk");
    write_file(scratch, pubring.substr(0, 494));
    write_file(settings().SECRING, read_file(vector_path("secring.zuk")));
    add_given_pass("alice pass");
    const uint8_t alice[8] = {0xBD, 0x4B, 0xF3, 0x9A, 0x6F, 0xD7, 0xEF, 0x8D};
    auto bob = read_packets(vector_path("bob.zuk"));  // key, user ID, certification
    {
        MsgCapture cap;
        ASSERT_EQ(certify_key(scratch, 185, int(bob[1].pos), BOB, alice, "Alice", true), 0) << cap.text();
    }
    std::string made = read_file(scratch);
    auto mp = read_packets(scratch);
    std::string newsig;
    for (size_t i = 0; i + 1 < mp.size(); ++i)
        if (mp[i].pos >= 185 && mp[i].ctb == 0x89) newsig = made.substr(size_t(mp[i].pos), size_t(mp[i + 1].pos - mp[i].pos));
    ASSERT_FALSE(newsig.empty());
    std::string bobfile = read_file(vector_path("bob.zuk"));
    std::string key_uid = bobfile.substr(0, size_t(bob[2].pos));
    std::string oldsig = bobfile.substr(size_t(bob[2].pos));

    write_file(ring, pubring);
    ASSERT_EQ(add(put("newer.zuk", key_uid + newsig)), 0) << out;
    EXPECT_NE(out.find("Replacing signature from Alice Example"), std::string::npos) << out;
    std::string now = read_file(ring);
    EXPECT_NE(now.find(newsig), std::string::npos);
    EXPECT_EQ(now.find(oldsig), std::string::npos);
    EXPECT_EQ(ctbs(ring), (std::vector<int>{K, T, U, T, K, T, U, T, S, T}));

    ASSERT_EQ(add(vector_path("bob.zuk")), 0) << out;
    EXPECT_NE(out.find("No new keys or signatures in keyfile."), std::string::npos) << out;
    EXPECT_EQ(read_file(ring), now);

    // A newer signature that does not check is refused.
    std::string bad = newsig;
    bad[bad.size() - 2] ^= 0x01;
    write_file(ring, pubring);
    ASSERT_EQ(add(put("bad.zuk", key_uid + bad)), 0) << out;
    EXPECT_NE(out.find("Verification Failed"), std::string::npos) << out;
    EXPECT_EQ(read_file(ring), pubring);
}

TEST_F(AddKeysTest, NewUserIdAddedInBatchMode) {
    write_file(ring, pubring);
    std::string bob = read_file(vector_path("bob.zuk"));
    auto packets = read_packets(vector_path("bob.zuk"));
    std::string key_only = bob.substr(0, size_t(packets[1].pos));
    std::string file = put("newuid.zuk", key_only + user_id("Bob Second <bob2@example.org>"));
    ASSERT_EQ(add(file), 0) << out;
    EXPECT_NE(out.find("New userid: \"Bob Second <bob2@example.org>\"."), std::string::npos) << out;
    EXPECT_NE(out.find("1 new user ID(s)"), std::string::npos);
    // After Bob's own user ID, which stays the primary one.
    EXPECT_EQ(userids(ring), (std::vector<std::string>{ALICE, BOB, "Bob Second <bob2@example.org>"}));
    EXPECT_EQ(ctbs(ring), (std::vector<int>{K, T, U, T, K, T, U, T, S, T, U, T}));
}

TEST_F(AddKeysTest, NewUserIdRefusedWhenDeclined) {
    settings().BATCHMODE = false;
    write_file(ring, pubring);
    std::string bob = read_file(vector_path("bob.zuk"));
    auto packets = read_packets(vector_path("bob.zuk"));
    std::string file = put("newuid.zuk", bob.substr(0, size_t(packets[1].pos)) + user_id("Bob Second"));
    TypedKeys keys;
    keys.type("n\n");
    ASSERT_EQ(add(file), 0) << out;
    EXPECT_NE(out.find("No new keys or signatures in keyfile."), std::string::npos) << out;
    EXPECT_EQ(read_file(ring), pubring);
}

TEST_F(AddKeysTest, CompromiseCertificateMergedAfterKeyTrust) {
    std::string carol = read_file(vector_path("carol-revoked.zuk"));
    auto p = read_packets(vector_path("carol-revoked.zuk"));  // key, certificate, user ID
    std::string key = carol.substr(0, size_t(p[1].pos));
    std::string cert = carol.substr(size_t(p[1].pos), size_t(p[2].pos - p[1].pos));
    std::string uid = carol.substr(size_t(p[2].pos), size_t(p[3].pos - p[2].pos));
    write_file(ring, key + trust(0) + uid + trust(0));
    ASSERT_EQ(add(vector_path("carol-revoked.zuk")), 0) << out;
    EXPECT_NE(out.find("1 new revocation(s)"), std::string::npos) << out;
    EXPECT_NE(out.find("Key revocation certificate from \"Carol Revoked"), std::string::npos);
    EXPECT_EQ(ctbs(ring), (std::vector<int>{K, T, S, U, T}));
    EXPECT_NE(read_file(ring).find(cert), std::string::npos);

    // A damaged certificate is refused with a warning.
    std::string bad = cert;
    bad[bad.size() - 3] ^= 0x40;
    write_file(ring, key + trust(0) + uid + trust(0));
    std::string before = read_file(ring);
    ASSERT_EQ(add(put("badcert.zuk", key + bad + uid)), 0) << out;
    EXPECT_NE(out.find("contains bad revocation certificate"), std::string::npos) << out;
    EXPECT_EQ(read_file(ring), before);
}

TEST_F(AddKeysTest, DifferentKeyWithSameIdRefusedOthersAdded) {
    std::string original = public_key(1) + trust(0) + user_id("one") + trust(0);
    write_file(ring, original);
    // Same key ID (low 8 bytes), different modulus length.
    std::string impostor = public_key_packet(key_body(fake_modulus(1, 80), Bytes{1, 0, 1}, 0x65E19930));
    std::string file = put("mixed.zuk", impostor + user_id("impostor") + public_key(3) + user_id("two"));
    ASSERT_EQ(add(file), 0) << out;
    EXPECT_NE(out.find("This is highly suspicious."), std::string::npos) << out;
    EXPECT_EQ(userids(ring), (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(read_file(ring).substr(read_file(ring).size() - original.size()).substr(0, 10),
              original.substr(0, 10));
}

TEST_F(AddKeysTest, ArmoredFileWithTwoBlocksAddsBoth) {
    std::string file =
        put("both.asc", read_file(vector_path("alice.asc")) + "\n" + read_file(vector_path("bob.asc")));
    ASSERT_EQ(add(file), 0) << out;
    EXPECT_EQ(userids(ring), (std::vector<std::string>{BOB, ALICE}));
}

TEST_F(AddKeysTest, FileWithoutKeysRefused) {
    write_file(ring, pubring);
    ASSERT_EQ(add(put("note.txt", "just some text\nno armor here\n")), -1);
    EXPECT_NE(out.find("No keys found in"), std::string::npos) << out;
    EXPECT_EQ(read_file(ring), pubring);
}

// Failures leave the keyring byte for byte as it was, make no backup and
// leave no working file.
TEST_F(AddKeysTest, FailuresKeepKeyringIntact) {
    std::string bob = read_file(vector_path("bob.zuk"));
    std::string carol = read_file(vector_path("carol-revoked.zuk"));
    struct Bad {
        const char* label;
        std::string key_file;
        std::string ring;
        const char* message;
    };
    const Bad cases[] = {
        {"truncated key file", bob.substr(0, 200), pubring, "Could not read key from file"},
        {"duplicate keys", carol + carol, pubring, "Key file contains duplicate keys"},
        {"damaged keyring", carol, pubring.substr(0, 300), "Could not read key from file"},
    };
    for (const Bad& c : cases) {
        write_file(ring, c.ring);
        std::string file = put("keys.zuk", c.key_file);
        EXPECT_EQ(add(file), -1) << c.label << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.label << "\n" << out;
        EXPECT_EQ(read_file(ring), c.ring) << c.label;
        EXPECT_EQ(env.dir.list(), (std::vector<std::string>{"keys.zuk", "pubring.zuk"})) << c.label;
    }
}

TEST_F(AddKeysTest, FailureOnMissingKeyringLeavesNoEmptyKeyring) {
    std::string file = put("keys.zuk", read_file(vector_path("bob.zuk")).substr(0, 200));
    EXPECT_EQ(add(file), -1);
    EXPECT_FALSE(file_exists(ring));
}

// A keyring that cannot be made (its name leads into a missing folder) is
// refused before anything is written, and the working file goes again.
TEST_F(AddKeysTest, KeyringThatCannotBeCreatedLeavesNoWorkingFile) {
    ASSERT_EQ(symlink("missing/pubring.zuk", ring.c_str()), 0);
    EXPECT_EQ(add(vector_path("bob.zuk")), -1);
    EXPECT_NE(out.find("cannot be created"), std::string::npos) << out;
    EXPECT_EQ(env.dir.list(), (std::vector<std::string>{"pubring.zuk"}));
}

// A keyring name that leads to a folder reads as no keyring: refused with
// the message for an unreadable keyring, and no working file is left.
TEST_F(AddKeysTest, FolderForKeyringIsRefused) {
    ASSERT_EQ(mkdir(ring.c_str(), 0700), 0);
    EXPECT_EQ(add(vector_path("bob.zuk")), -1);
    EXPECT_NE(out.find("Could not read key from file '" + ring + "'."), std::string::npos) << out;
    EXPECT_EQ(env.dir.list(), (std::vector<std::string>{"pubring.zuk"}));
}

TEST_F(AddKeysTest, InteractiveAsksBeforeAdding) {
    settings().BATCHMODE = false;
    settings().INTERACTIVE = true;
    TypedKeys keys;
    keys.type("n\n");
    ASSERT_EQ(add(vector_path("bob.zuk")), 0) << out;
    EXPECT_NE(out.find("Do you want to add this key to keyring"), std::string::npos) << out;
    EXPECT_NE(out.find("No new keys or signatures in keyfile."), std::string::npos);
    keys.type("y\nn\n");
    ASSERT_EQ(add(vector_path("bob.zuk")), 0) << out;
    EXPECT_EQ(userids(ring), (std::vector<std::string>{BOB}));
}

TEST_F(AddKeysTest, SecretKeyFileGetsNoTrustPackets) {
    std::string secring = env.dir.file("secring.zuk");
    std::string file = put("sec.zuk", secret_key(7) + user_id("seven"));
    MsgCapture cap;
    ASSERT_EQ(add_keys_from_file(file, secring), 0) << cap.text();
    EXPECT_EQ(ctbs(secring), (std::vector<int>{0x95, U}));
}

}  // namespace

namespace {

// The fixture keyring's packets: Alice's key, Bob's key with Alice's
// certification, and Carol's key with its compromise certificate (the trust
// packets are written out where a case needs them).
struct Pieces {
    Pieces() {
        std::string pub = read_file(vector_path("pubring.zuk"));
        std::string carol = read_file(vector_path("carol-revoked.zuk"));
        std::string sec = read_file(vector_path("secring.zuk"));
        alice = pub.substr(0, 144);
        alice_uid = pub.substr(147, 35);
        bob = pub.substr(185, 272);
        bob_uid = pub.substr(460, 31);
        bob_cert = pub.substr(494, 152);
        carol_key = carol.substr(0, 80);
        carol_cert = carol.substr(80, 88);
        carol_uid = carol.substr(168);
        sec_alice = sec.substr(0, 518);
        sec_alice_key = sec.substr(0, 483);
        sec_bob = sec.substr(518);
    }
    std::string alice, alice_uid, bob, bob_uid, bob_cert, carol_key, carol_cert, carol_uid;
    std::string sec_alice, sec_alice_key, sec_bob;
};

// The new keyring, byte for byte, for each kind of addition: the keys new to
// the keyring come first, and the keyring follows as it was up to its last
// packet, the blocks of the keys the file brings again merged in their place;
// the trust bytes are the maintenance pass's.
TEST_F(AddKeysTest, NewKeyringBytes) {
    const Pieces k;
    const std::string alice_block = k.alice + trust(0x87) + k.alice_uid + trust(0x03);
    const std::string bob_bare = k.bob + trust(0x87) + k.bob_uid + trust(0x03);
    const std::string carol_bare = k.carol_key + trust(0) + k.carol_uid + trust(0);
    const std::string bob_file = k.bob + k.bob_uid + k.bob_cert;
    const std::string carol_file = k.carol_key + k.carol_cert + k.carol_uid;
    struct Case {
        const char* label;
        std::string ring, key_file, ring_name, expected;
    };
    const Case cases[] = {
        {"new key in front of the keyring", alice_block, bob_file, "pubring.zuk",
         k.bob + trust(0) + k.bob_uid + trust(0x03) + k.bob_cert + trust(0xc7) + alice_block},
        {"merged key between copied ones", carol_bare + bob_bare + alice_block, bob_file, "pubring.zuk",
         carol_bare + bob_bare + k.bob_cert + trust(0xc7) + alice_block},
        {"new key, new user ID, new revocation", alice_block + carol_bare + bob_bare + k.bob_cert + trust(0xc7),
         carol_file + k.bob + user_id("Bob Second"), "pubring.zuk",
         alice_block + k.carol_key + trust(0x02) + k.carol_cert + k.carol_uid + trust(0) + bob_bare + k.bob_cert +
             trust(0xc7) + user_id("Bob Second") + trust(0x03)},
        {"the last of two blocks with one key ID merged", bob_bare + alice_block + bob_bare, bob_file,
         "pubring.zuk", bob_bare + alice_block + bob_bare + k.bob_cert + trust(0x40)},
        {"bytes after an end-of-file mark left out", alice_block + bob_bare + "\x1a" + "junk", bob_file,
         "pubring.zuk", alice_block + bob_bare + k.bob_cert + trust(0xc7)},
        {"secret keyring", k.sec_alice, k.sec_bob + k.sec_alice_key + user_id("Alice Again"), "secring.zuk",
         k.sec_bob + k.sec_alice + user_id("Alice Again")},
    };
    for (const Case& c : cases) {
        write_file(settings().SECRING, read_file(vector_path("secring.zuk")));  // Alice's is the user's own key
        std::string path = env.dir.file(c.ring_name);
        write_file(path, c.ring);
        MsgCapture cap;
        ASSERT_EQ(add_keys_from_file(put("keys.zuk", c.key_file), path), 0) << c.label << "\n" << cap.text();
        EXPECT_EQ(read_file(path), c.expected) << c.label << "\n" << cap.text();
        remove(path.c_str());
    }
}

}  // namespace

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Packets of a format this system does not read are reported as often, and
// where, as the readings of the keyring and the key file have always
// reported them: the user-ID table's walk over their key packets before
// "Looking for new keys...", then the reading of the keyring and that of the
// key file once each; a merged block read again says nothing.
TEST_F(AddKeysTest, UnreadablePacketsReportedWhereTheyWere) {
    const Pieces k;
    std::string other_algorithm = k.alice;
    other_algorithm[3 + 7] = 17;
    std::string version_4 = k.alice;
    version_4[3] = 4;
    std::string cert_v4 = k.bob_cert;
    cert_v4[3] = 4;
    const std::string alice_block = k.alice + trust(0x87) + k.alice_uid + trust(0x03);
    const std::string bob_file = k.bob + k.bob_uid + k.bob_cert;
    struct Case {
        const char* label;
        std::string ring, key_file;
        size_t before, after;  // messages before "Looking for new keys..." and after it up to the summary
    };
    const Case cases[] = {
        {"key of another algorithm in the keyring", other_algorithm + trust(0) + k.alice_uid + trust(0), bob_file, 1,
         1},
        {"signature of version 4 on a key gaining a user ID",
         alice_block + k.bob + trust(0) + k.bob_uid + trust(0) + cert_v4 + trust(0),
         k.bob + k.bob_uid + user_id("Bob Second"), 0, 2},  // the second from the key's description
        {"key of version 4 in the key file", alice_block, version_4 + k.alice_uid + bob_file, 1, 1},
        {"signature of version 4 on a new key", alice_block, k.bob + k.bob_uid + cert_v4, 0, 1},
    };
    for (const Case& c : cases) {
        write_file(ring, c.ring);
        ASSERT_EQ(add(put("keys.zuk", c.key_file)), 0) << c.label << "\n" << out;
        const size_t looking = out.find("Looking for new keys...");
        ASSERT_NE(looking, std::string::npos) << c.label << "\n" << out;
        // Up to the signature check of the new keyring, which reads the
        // same packets again.
        const size_t end = std::min(out.find("Checking signatures..."), out.find("Keyfile contains:"));
        const std::string after = out.substr(looking, end - looking);
        const char* said = "Unsupported packet format";
        EXPECT_EQ(occurrences(out.substr(0, looking), said), c.before) << c.label << "\n" << out;
        EXPECT_EQ(occurrences(after, said), c.after) << c.label << "\n" << out;
    }
}

}  // namespace
