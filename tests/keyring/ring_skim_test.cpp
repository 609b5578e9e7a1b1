// The skim of a keyring: which keyrings are plain (each packet one the
// reader takes without a word, up to the file's end), and how many keys a
// selecting text may fit, never fewer than a search finds.
#include <gtest/gtest.h>

#include "keyring/keyring_builder.h"
#include "keyring/ring_skim.h"
#include "common/test_util.h"

using namespace zuk;
using namespace zuktest;

namespace {

const Bytes ANN = public_key(1) + trust(0) + user_id("Ann One <ann@x>") + trust(0) + signature(fake_keyid(2)) + trust(0);
const Bytes BOB = public_key(2) + trust(0) + user_id("Bob Two <bob@x>") + trust(0);
const Bytes ANN_THREE = public_key(3) + trust(0) + user_id("Ann Three <ann3@x>") + trust(0);
const Bytes RING = ANN + BOB + ANN_THREE;

RingSkim skim_of(const ScratchDir& dir, const Bytes& ring, const std::string& select) {
    write_file(dir.file("ring.zuk"), ring);
    RingSkim skim;
    EXPECT_EQ(skim_ring(dir.file("ring.zuk"), select, skim), 0);
    return skim;
}

TEST(RingSkimTest, PlainOnlyWhenTheReaderTakesEveryPacketWithoutAWord) {
    Bytes key_v5 = public_key(4);
    key_v5[3] = 5;  // the version byte
    Bytes key_rsa_not = public_key(4);
    key_rsa_not[3 + 7] = 2;  // the algorithm byte
    Bytes sig_v5 = signature(fake_keyid(1));
    sig_v5[3] = 5;
    const Bytes oversized = Bytes{'\x89'} + be16(1616) + Bytes{3} + Bytes(1615, '\0');
    const struct Case {
        const char* label;
        Bytes ring;
        bool plain;
    } cases[] = {
        {"keys, user IDs, trust and signatures", RING, true},
        {"a comment packet", RING + Bytes{'\xB8', 4} + "note", true},
        {"an empty file", "", true},
        {"a DOS end-of-file byte", RING + "\x1A", false},
        {"a packet without a length field", RING + Bytes{'\x8B'} + "xyz", false},
        {"a trust packet of two bytes", RING + Bytes{'\xB0', 2, 0, 0}, false},
        {"a key packet of an unknown version", RING + key_v5, false},
        {"a key that is not RSA", RING + key_rsa_not, false},
        {"a signature of an unknown version", RING + sig_v5, false},
        {"a packet longer than the reader takes", RING + oversized, false},
        {"a packet of a message", RING + Bytes{'\xA3', 1} + "x", false},
        {"a last packet cut short", RING.substr(0, RING.size() - 1), false},
        {"a length field cut short", RING + Bytes{'\x99', 1}, false},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RingSkim skim = skim_of(dir, c.ring, "ann");
        EXPECT_EQ(skim.plain, c.plain);
        if (c.plain) {
            EXPECT_EQ(skim.end, long(c.ring.size()));
        }
    }
}

TEST(RingSkimTest, KeysTheTextMayFit) {
    // A key packet too short for its modulus: its key ID is not known.
    const Bytes short_key = public_key_packet(Bytes{3} + be32(0) + be16(0) + Bytes{1} + be16(512) + Bytes(10, 'x')) +
                            user_id("Short <s@x>");
    const Bytes no_userid = public_key(5) + trust(0) + user_id("") + trust(0);
    const long bob = long(ANN.size()), three = bob + long(BOB.size());
    const struct Case {
        Bytes ring;
        const char* select;
        long fitting;
        long first_key_pos, first_end_pos;
    } cases[] = {
        {RING, "ann", 2, 0, bob},
        {RING, "BOB", 1, bob, three},
        {RING, "ann three", 1, three, long(RING.size())},
        {RING, "nobody", 0, -1, -1},
        {RING, "0x00000002", 1, bob, three},
        {RING, "0x0000000", 3, 0, bob},
        {RING, "0X1122334400000003", 1, three, long(RING.size())},
        {RING, "0x1122334500000003", 0, -1, -1},
        // Generous where the stored bytes cannot tell: a key whose packet
        // the reader cannot read has the key ID zero, and a fingerprint
        // needs the numbers.
        {RING, "0x00000000", 3, 0, bob},
        {RING, "11 1D B0 1D 66 E9 14 D7  42 1E 99 D8 6D F0 8C 09", 3, 0, bob},
        {short_key + RING, "0xDEADBEEF", 1, 0, long(short_key.size())},
        {short_key + RING, "zzz", 0, -1, -1},
        // A key counts at a user ID that is not empty, after its key packet.
        {no_userid + RING, "0x00000005", 0, -1, -1},
        {user_id("ann") + BOB, "ann", 0, -1, -1},
        {ANN + user_id("Ann Again <ann@y>") + BOB, "ann", 1, 0, long(ANN.size()) + 19},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        RingSkim skim = skim_of(dir, c.ring, c.select);
        ASSERT_TRUE(skim.plain);
        EXPECT_EQ(skim.fitting, c.fitting);
        EXPECT_EQ(skim.first_key_pos, c.first_key_pos);
        EXPECT_EQ(skim.first_end_pos, c.first_end_pos);
    }
}

TEST(RingSkimTest, CopiesSkimmedBytesOnlyWhileTheKeyringHoldsThem) {
    ScratchDir dir;
    const RingSkim skim = skim_of(dir, RING, "");
    const long end = long(RING.size()), bob = long(ANN.size());
    const struct Case {
        Bytes now;  // the keyring when the bytes are copied
        long from, to;
        int result;
    } cases[] = {
        {RING, bob, end, 0},
        {RING, 0, bob, 0},
        {RING + BOB, 0, bob, 0},
        {RING + BOB, bob, end, -1},  // grown since the skim
        {ANN, bob, end, -1},         // cut short
    };
    for (const Case& c : cases) {
        write_file(dir.file("ring.zuk"), c.now);
        FILE* out = tmpfile();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(copy_skimmed_bytes(dir.file("ring.zuk"), skim, out, c.from, c.to), c.result);
        if (c.result == 0) {
            EXPECT_EQ(ftell(out), c.to - c.from);
        }
        fclose(out);
    }
}

TEST(RingSkimTest, KeyringThatCannotBeOpened) {
    ScratchDir dir;
    RingSkim skim;
    EXPECT_EQ(skim_ring(dir.file("none.zuk"), "ann", skim), -1);
    EXPECT_FALSE(skim.plain);
}

}  // namespace
