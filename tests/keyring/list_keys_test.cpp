// Key listings: the fixture listing lines, counts and results, signatures,
// second user IDs, disabled and unreadable keys.
#include <gtest/gtest.h>

#include "keyring/key_packets.h"
#include "keyring/keyring_builder.h"
#include "keyring/keyring_test_util.h"
#include "keyring/list_keys.h"
#include "support/settings.h"

using namespace zuk;
using namespace zuktest;

namespace {

// What one listing gave: the status list_keyring returned and everything it wrote to standard
// output meanwhile.
struct Listing {
    int result;
    std::string out;
};

Listing list(const std::string& select, const std::string& ring, bool verbose, bool fingerprint) {
    // Text still in the stdio buffer has to go out before the capture starts, or it would count as
    // part of this listing and upset the exact comparisons.
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    int r = list_keyring(select, ring, verbose, fingerprint);
    fflush(stdout);
    return {r, ::testing::internal::GetCapturedStdout()};
}

class ListKeysTest : public ::testing::Test {
protected:
    // Keyrings are plain runs of packets, so joining two files gives one ring of three keys:
    // Alice, Bob and the revoked Carol. PUBRING names the same ring because signers' names are
    // looked up there.
    void SetUp() override {
        ring = env.dir.file("three.zuk");
        write_file(ring, read_file(vector_path("pubring.zuk")) + read_file(vector_path("carol-revoked.zuk")));
        settings().PUBRING = ring;
    }
    KeyringEnv env;
    std::string ring;
};

TEST_F(ListKeysTest, FingerprintListingOfTheFixtures) {
    Listing l = list("", ring, false, true);
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(l.out, "\nKey ring: '" + ring + "'\n" + FIXTURE_FINGERPRINT_LISTING);
}

TEST_F(ListKeysTest, VerboseListingNamesSigners) {
    Listing l = list("bob", ring, true, false);
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(l.out,
              "\nKey ring: '" + ring + "', looking for user ID \"bob\".\n"
              "Type Bits/KeyID    Date       User ID\n"
              "pub  2048/BFA74DED 2024/03/02 Bob Example <bob@example.org>\n"
              "sig       6FD7EF8D             Alice Example <alice@example.org>\n"
              "1 matching key found.\n");
    // Bob's key file alone: the signer is found in PUBRING.
    l = list("", vector_path("bob.zuk"), true, false);
    EXPECT_NE(l.out.find("sig       6FD7EF8D             Alice Example <alice@example.org>\n"), std::string::npos);
    // Nowhere to find the signer.
    settings().PUBRING = vector_path("bob.zuk");
    // The listed file and PUBRING are now both bob.zuk, so the signature line keeps the signer's
    // key ID but has no name to show.
    l = list("", vector_path("bob.zuk"), true, false);
    EXPECT_NE(l.out.find("sig       6FD7EF8D             (Unknown signator, can't be checked)\n"), std::string::npos);
}

// The result depends on the selection as well as the count. An empty text matches three keys and
// still gives 0, while "EXAMPLE.ORG" matches the same three, whatever the case of the letters, and
// gives 1. A single match gives 0 and no match gives 67. "0xbfa7" finds Bob by the start of his
// key ID, BFA74DED.
TEST_F(ListKeysTest, ResultsCountTheMatches) {
    struct Case {
        const char* select;
        int result;
        const char* count_line;
    } cases[] = {
        {"", 0, "3 matching keys found.\n"},
        {"alice", 0, "1 matching key found.\n"},
        {"EXAMPLE.ORG", 1, "3 matching keys found.\n"},
        {"nobody", 67, "0 matching keys found.\n"},
        {"0xbfa7", 0, "1 matching key found.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        Listing l = list(c.select, ring, false, false);
        EXPECT_EQ(l.result, c.result);
        // The length is checked first: with output shorter than the count line the unsigned
        // subtraction would wrap, and compare would throw instead of failing the expectation.
        EXPECT_TRUE(l.out.size() >= strlen(c.count_line) &&
                    l.out.compare(l.out.size() - strlen(c.count_line), std::string::npos, c.count_line) == 0)
            << l.out;
    }
    // Quiet drops the key ring line and the column titles, but the count line stays.
    settings().quiet = true;
    Listing l = list("alice", ring, false, false);
    EXPECT_EQ(l.out, "pub  1024/6FD7EF8D 2024/03/01 Alice Example <alice@example.org>\n1 matching key found.\n");
}

TEST_F(ListKeysTest, SecondUserIdDisabledAndUnreadableKeys) {
    std::string path = env.dir.file("odd.zuk");
    // Version 9 in an otherwise well-formed key packet, so the reader can step over it and go on
    // to its user ID.
    Bytes bad_version = public_key_packet(key_body(fake_modulus(7), Bytes{3}, 0, 9));
    // The trust byte right after a key packet belongs to the key: 0x20 there makes key 3 show as
    // "pub-". The trust packets after user IDs are all zero.
    write_file(path, public_key(1, 0x65E19930) + trust(0) + user_id("First <f@x>") + trust(0) +
                         user_id("Other <o@x>") + trust(0) + public_key(3, 0x65E19930) + trust(0x20) +
                         user_id("Off <off@x>") + trust(0) + bad_version + trust(0) + user_id("Broken <b@x>") +
                         trust(0));
    settings().quiet = true;
    Listing l = list("other", path, false, true);
    EXPECT_EQ(l.result, 0);
    // Selected by its second user ID, the key is listed with that one on its main line, not with
    // the first. The bits and key ID come from the made-up modulus: 64 bytes with the top bit set
    // are 512 bits, and its last four bytes are 00000001.
    EXPECT_EQ(l.out.substr(0, l.out.find('\n') + 1), "pub   512/00000001 2024/03/01 Other <o@x>\n");
    EXPECT_NE(l.out.find("Key fingerprint"), std::string::npos);
    // Capturing starts only after the first listing, so the exact message expected below comes
    // from one pass over the ring.
    MsgCapture cap;
    l = list("", path, false, false);
    // Four user IDs but three keys: the count goes by key, and the unreadable one is included,
    // with zero bits, a zero key ID and a blank date.
    EXPECT_EQ(l.out,
              "pub   512/00000001 2024/03/01 First <f@x>\n"
              "                              Other <o@x>\n"
              "pub-  512/00000003 2024/03/01 Off <off@x>\n"
              "pub?    0/00000000            Broken <b@x>\n"
              "3 matching keys found.\n");
    // What goes wrong on the way is a message, not a line of the listing.
    EXPECT_EQ(cap.text(), "\n\aUnsupported packet format - you need a newer version of ZUK for this file.\n");
}

TEST_F(ListKeysTest, MissingKeyringAndBadPacket) {
    MsgCapture cap;
    Listing l = list("", env.dir.file("none.zuk"), false, false);
    EXPECT_EQ(l.result, -1);
    EXPECT_NE(cap.text().find("Can't open key ring file"), std::string::npos);
    std::string path = env.dir.file("bad.zuk");
    // A good key followed by a stray byte whose top bit is clear, unlike the header bytes of the
    // packets built here. The reader's status becomes the listing's result.
    write_file(path, public_key(1) + Bytes{'\x07'});
    l = list("", path, false, false);
    EXPECT_EQ(l.result, KR_BAD_TYPE);
    // While listing, messages go to the message stream, not into the listing.
    EXPECT_NE(cap.text().find("Could not read key from file '" + path + "'."), std::string::npos);
    EXPECT_EQ(l.out.find("Could not read key"), std::string::npos) << l.out;
}

TEST(ArmorKeyListingTest, MatchesTheArmoredFixtures) {
    for (const char* name : {"alice", "bob"}) {
        SCOPED_TRACE(name);
        std::string asc = read_file(vector_path(std::string(name) + ".asc"));
        // The armored fixtures carry the key listing as plain text ahead of the armor, so that
        // text is the expected output.
        std::string expected = asc.substr(0, asc.find("-----BEGIN"));
        FILE* out = tmpfile();
        EXPECT_EQ(list_keys_for_armor(vector_path(std::string(name) + ".zuk"), out), 0);
        // The listing was written through this same stream, so it must be rewound before it can be
        // read back.
        rewind(out);
        char buf[4096];
        std::string got(buf, fread(buf, 1, sizeof buf, out));
        fclose(out);
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
