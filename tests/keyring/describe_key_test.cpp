// Key descriptions: the full form with trust, certifications and the
// fingerprint; the one-line form with its markers; keys without user IDs.
#include <gtest/gtest.h>

#include "keyring/keyring_builder.h"
#include "keyring/keyring_test_util.h"
#include "keyring/describe_key.h"

using namespace zuk;
using namespace zuktest;

namespace {

// Opens the keyring afresh on each call and returns the messages describe_key printed for the key
// at pos; its status goes to result only when the caller passes one.
std::string describe(const std::string& path, long pos, int flags, int* result = nullptr) {
    zuk::BufferedFileHandle f = zuk::open_buffered_reader(path, false);
    EXPECT_TRUE(f);
    // Starts at 7, an offset where none of the described keys begins, so a describe_key that
    // stayed at the key or at the end of the file would fail the position check below.
    zuk::buffered_seek(*f, 7);
    MsgCapture cap;
    int r = describe_key(*f, pos, flags);
    EXPECT_EQ(zuk::buffered_tell(*f), 7);  // position restored
    f.reset();
    if (result) *result = r;
    return cap.text();
}

TEST(DescribeKeyTest, FullDescriptionWithTrustAndCertifications) {
    std::string text = describe(vector_path("pubring.zuk"), 185, DESCRIBE_TRUST | DESCRIBE_CERTS | DESCRIBE_FINGERPRINT);
    EXPECT_EQ(text,
              "\nKey for user ID: Bob Example <bob@example.org>\n"
              "2048-bit key, key ID BFA74DED, created 2024/03/02\n"
              "Key fingerprint = 86 15 A7 0F 56 9F F5 32  60 9C E0 9B 81 9D 21 89\n"
              "This axiomatic key is ultimately trusted to certify other keys.\n"
              "This key/userID association is fully certified.\n"
              "  Axiomatically trusted certification from:\n"
              "  Alice Example <alice@example.org>\n");
    // Without trust the certification is plain; a signer missing from the
    // same file is shown by key ID.
    text = describe(vector_path("bob.zuk"), 0, DESCRIBE_CERTS);
    // Only the low four bytes of the signer's key ID are printed, as in the key's own listing.
    EXPECT_NE(text.find("  Certified by: (KeyID: 6FD7EF8D)\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("trusted"), std::string::npos);
}

TEST(DescribeKeyTest, OneLineMarkersAndMissingUserIds) {
    ScratchDir dir;
    std::string path = dir.file("ring.zuk");
    // The trust byte 0x20 makes this key disabled. The creation time 0x65E19930 is 1709283632
    // seconds after 1970, which is 09:00:32 UTC on 2024/03/01, the date expected below.
    Bytes ring = public_key(1, 0x65E19930) + trust(0x20) + user_id("Off <off@x>") + trust(0);
    // Taken before the next key is appended, so the size so far is the offset where that key will
    // start.
    long revoked_at = long(ring.size());
    // The 0x20 signature stands between the key's trust packet and its first user ID and carries
    // the key's own ID; it is what makes the key show as revoked.
    ring += public_key(2, 0x65E19930) + trust(0) + signature(fake_keyid(2), 0x20) + user_id("Gone <gone@x>") +
            trust(0) + user_id("Also <also@x>") + trust(0);
    long bare_at = long(ring.size());
    // Nothing follows this key, so the search for its user ID runs into the end of the file.
    ring += public_key(3, 0x65E19930) + trust(0);
    write_file(path, ring);

    EXPECT_EQ(describe(path, 0, DESCRIBE_ONE_LINE), "pub-  512/00000001 2024/03/01  Off <off@x>\n");
    EXPECT_EQ(describe(path, revoked_at, DESCRIBE_ONE_LINE), "pub#  512/00000002 2024/03/01  Gone <gone@x>\n");
    EXPECT_EQ(describe(path, revoked_at, 0),
              "\nKey for user ID: Gone <gone@x>\n512-bit key, key ID 00000002, created 2024/03/01\n"
              "Key has been revoked.\nAlso known as: Also <also@x>\n");
    EXPECT_NE(describe(path, 0, 0).find("Key is disabled.\n"), std::string::npos);
    EXPECT_EQ(describe(path, revoked_at, DESCRIBE_UPDATED_ONLY), "Updated keyID: 0x00000002\n");
    // Starts at 0 so that the -1 expected below can only have come from describe_key.
    int result = 0;
    EXPECT_EQ(describe(path, bare_at, 0, &result), "\nWarning: keyid  512/00000003 2024/03/01  has no user id!\n");
    EXPECT_EQ(result, -1);
}

TEST(DescribeKeyTest, SignerNamedFromTheSameKeyringOrByKeyId) {
    zuk::BufferedFileHandle f = zuk::open_buffered_reader(vector_path("bob.zuk"), false);
    ASSERT_TRUE(f);
    MsgCapture cap;
    // The full eight-byte key ID; its last four bytes, 6F D7 EF 8D, are the ones printed when the
    // file holds no such key.
    Bytes alice = Bytes("\xBD\x4B\xF3\x9A\x6F\xD7\xEF\x8D", 8);
    print_signer(*f, reinterpret_cast<const uint8_t*>(alice.data()));
    Bytes bob = Bytes("\x77\x84\xD5\x96\xBF\xA7\x4D\xED", 8);
    print_signer(*f, reinterpret_cast<const uint8_t*>(bob.data()));
    f.reset();
    EXPECT_EQ(cap.text(), "(KeyID: 6FD7EF8D)\nBob Example <bob@example.org>\n");
}

}  // namespace
