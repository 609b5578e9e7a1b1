// Key certifications and compromise certificates: where they go in the
// keyring, that they check good, and that refusals leave the keyring alone.
#include <gtest/gtest.h>

#include "format/framing_capture.h"
#include "keyring/splice.h"
#include "packets/certify.h"
#include "packets/sigcheck.h"
#include "packets/signature.h"
#include "pk_fixture.h"

using namespace zuktest;
using namespace pktest;

namespace {

// Drives certify_key, sign_key, make_compromise_certificate and splice_keyring on scratch
// keyrings, then walks the packets to see where the new ones landed. This helper takes a key and a
// signature from such a walk and has check_key_sig_file verify them in the file, handing back
// signature class and signer on request. Packet offsets hold just for the bytes they were walked
// from, so each change to a ring calls for a new walk. Refusals are checked by comparing the whole
// file with its earlier contents.
int check_at(const std::string& ring, const Packet& key, const std::string& uid, const Packet& sig,
             uint8_t* cls = nullptr, std::string* signer = nullptr) {
    return check_key_sig_file(ring, key.offset, key.header + key.length, uid, sig.offset, signer, nullptr, cls);
}

}  // namespace

TEST(CertifyTest, CertificationIsTheFirstSignatureUnderItsUserIdAndChecksGood) {
    KeyringEnv env;
    std::string before = read_file(env.pubring);
    auto p = walk_packets(before);
    // Bob certifies Alice's user ID (given as a fragment), with MD5 even
    // while SHA-1 is chosen for document signatures.
    zuk::run_flags().use_sha1 = true;
    {
        MessageCapture cap;
        // Alice's block is packets 0 to 3 (key, trust, user ID, trust), so Bob's key is p[4]. The
        // key is passed by its offset and its full size, header included.
        ASSERT_EQ(zuk::certify_key(env.pubring, long(p[0].offset), int(p[0].header + p[0].length), "alice",
                                   BOB_ID, BOB, true),
                  0)
            << cap.text();
        EXPECT_NE(cap.text().find("Key signature certificate added."), std::string::npos);
    }
    std::string after = read_file(env.pubring);
    auto q = walk_packets(after);
    ASSERT_EQ(q.size(), p.size() + 2);
    // Offset 19 is the 3 header bytes plus version, length, class, 4 bytes of time, 8 of key ID
    // and the public key algorithm.
    EXPECT_EQ(uint8_t(after[q[4].offset + 19]), 1);  // MD5
    EXPECT_EQ(q[4].ctb, 0x89);  // key, trust, user ID, trust, then the new signature
    EXPECT_EQ(after.substr(q[5].offset, 3), bytes({0xB0, 0x01, 0xC7}));
    // Signature and trust packet go in as one piece: the bytes before them are unchanged, and what
    // began at p[4] now begins at q[6].
    EXPECT_EQ(after.substr(0, q[4].offset), before.substr(0, p[4].offset));
    EXPECT_EQ(after.substr(q[6].offset), before.substr(p[4].offset));
    EXPECT_EQ(read_file(env.file("pubring.bak")), before);
    uint8_t cls = 0;
    std::string signer;
    EXPECT_EQ(check_at(env.pubring, q[0], ALICE, q[4], &cls, &signer), 0);
    EXPECT_EQ(cls, 0x10);
    EXPECT_EQ(signer, BOB);

    // Earlier certifications move down: Bob certifies himself above Alice's.
    {
        MessageCapture cap;
        // The offset has to come from the second walk, since p[4].offset now points at the
        // signature just inserted.
        ASSERT_EQ(zuk::certify_key(env.pubring, long(q[6].offset), int(q[6].header + q[6].length), "Bob", BOB_ID,
                                   BOB, true),
                  0)
            << cap.text();
    }
    std::string third = read_file(env.pubring);
    auto r = walk_packets(third);
    // Bob's block starts at r[6], so the new signature is r[10], its trust packet r[11], and
    // Alice's older signature r[12].
    EXPECT_EQ(check_at(env.pubring, r[6], BOB, r[10], &cls, &signer), 0);
    EXPECT_EQ(signer, BOB);
    EXPECT_EQ(check_at(env.pubring, r[6], BOB, r[12], &cls, &signer), 0);
    EXPECT_EQ(signer, ALICE);

    // Certifying the same user ID with the same key again is refused.
    MessageCapture cap;
    // Alice's signature is now the second under this user ID, so the search for an earlier one
    // must look past Bob's.
    EXPECT_EQ(zuk::certify_key(env.pubring, long(r[6].offset), int(r[6].header + r[6].length), "bob", ALICE_ID,
                               ALICE, true),
              -1);
    EXPECT_NE(cap.text().find("\n\aKey is already signed by user 'Alice Example <alice@example.org>'.\n"),
              std::string::npos);
    EXPECT_EQ(read_file(env.pubring), third);
}

// A key packet that cannot be read as given (it would run past the end of
// the keyring) is not certified: the user ID alone would be signed.
TEST(CertifyTest, KeyPacketThatCannotBeReadIsNotCertified) {
    KeyringEnv env;
    const std::string before = read_file(env.pubring);
    auto p = walk_packets(before);
    MessageCapture cap;
    EXPECT_EQ(zuk::certify_key(env.pubring, long(p[0].offset), int(before.size()) + 1, "alice", BOB_ID, BOB, true),
              -1);
    EXPECT_NE(cap.text().find("Key not found in key ring"), std::string::npos) << cap.text();
    EXPECT_EQ(read_file(env.pubring), before);
}

TEST(CertifyTest, SignKeyNeedsTheSignersPublicKeyInTheKeyring) {
    KeyringEnv env;
    std::string ring = read_file(env.pubring);
    auto p = walk_packets(ring);
    write_file(env.pubring, ring.substr(p[4].offset));  // Bob's block alone
    std::string alone = read_file(env.pubring);
    MessageCapture cap;
    // The key to be signed comes first and the signer second: Bob's key is present, but Alice's is
    // not.
    EXPECT_EQ(zuk::sign_key("bob", "alice", env.pubring), -1);
    EXPECT_NE(cap.text().find("does not appear in public keyring"), std::string::npos);
    EXPECT_EQ(read_file(env.pubring), alone);
    // No backup exists, so the refusal came before the keyring was replaced.
    EXPECT_FALSE(file_exists(env.file("pubring.bak")));

    write_file(env.pubring, ring);
    // The roles are swapped because Alice has already signed Bob's key, and signing it again would
    // be refused.
    EXPECT_EQ(zuk::sign_key("alice", "bob", env.pubring), 0) << cap.text();
}

TEST(CertifyTest, CompromiseCertificateGoesAfterTheKeyTrustAndOnlyOnce) {
    KeyringEnv env;
    std::string before = read_file(env.pubring);
    {
        MessageCapture cap;
        ASSERT_EQ(zuk::make_compromise_certificate(ALICE_ID, env.pubring), 0) << cap.text();
        EXPECT_NE(cap.text().find("Key compromise certificate created."), std::string::npos);
    }
    std::string after = read_file(env.pubring);
    auto q = walk_packets(after);
    EXPECT_EQ(q[1].ctb, 0xB0);
    EXPECT_EQ(q[2].ctb, 0x89);
    // The user ID follows directly, so a compromise certificate adds one packet with no trust
    // packet of its own, unlike a certification, which adds two.
    EXPECT_EQ(q[3].ctb, 0xB4);
    uint8_t cls = 0;
    EXPECT_EQ(check_at(env.pubring, q[0], "", q[2], &cls), 0);
    EXPECT_EQ(cls, 0x20);
    EXPECT_EQ(read_file(env.file("pubring.bak")), before);

    MessageCapture cap;
    EXPECT_EQ(zuk::make_compromise_certificate(ALICE_ID, env.pubring), -1);
    EXPECT_NE(cap.text().find("This key has already been revoked."), std::string::npos);
    EXPECT_EQ(read_file(env.pubring), after);
}

TEST(CertifyTest, SpliceReplacesARangeAndKeepsABackup) {
    KeyringEnv env;
    std::string ring = env.file("ring.zuk"), src = env.file("src");
    write_file(ring, "0123456789");
    write_file(src, "abc");
    // The numbers are the offset, the count of bytes to drop there and the count to take from the
    // source, where -1 takes it whole.
    ASSERT_EQ(zuk::splice_keyring(src, ring, 0, 0, -1), 0);
    EXPECT_EQ(read_file(ring), "abc0123456789");
    EXPECT_EQ(read_file(env.file("ring.bak")), "0123456789");
    // Keeps "abc01", drops the four bytes "2345", writes the first two source bytes "ab" and goes
    // on with "6789".
    ASSERT_EQ(zuk::splice_keyring(src, ring, 5, 4, 2), 0);
    EXPECT_EQ(read_file(ring), "abc01ab6789");
    // A missing source or an offset beyond the end leaves the keyring alone.
    EXPECT_EQ(zuk::splice_keyring(env.file("missing"), ring, 0, 0, -1), -1);
    // The ring is 11 bytes long by now, so 50 lies beyond its end.
    EXPECT_EQ(zuk::splice_keyring(src, ring, 50, 0, -1), -1);
    EXPECT_EQ(read_file(ring), "abc01ab6789");
    // Neither the splices that worked nor those that failed may leave a working file with ".$" in
    // its name behind.
    for (const std::string& name : env.dir.list()) EXPECT_EQ(name.find(".$"), std::string::npos) << name;
}
