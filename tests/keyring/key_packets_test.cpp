// Key packets and keyring files: the fixture keyrings, protected secret
// components, the key block writer, and a table of damaged keyrings.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <random>

#include "crypto/idea_cfb.h"
#include "crypto/mpi.h"
#include "crypto/passphrase.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_builder.h"
#include "keyring/keyring_test_util.h"
#include "format/framing.h"

using namespace zuk;
using namespace zuktest;

namespace {

// Gives two upper-case digits per byte, high nibble first, so 0x0A becomes "0A". The expected key
// IDs and fingerprints below are compared as text, so the case matters.
std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The length goes along with the phrase, so a trailing space is hashed like any other character.
void pass_key(const std::string& phrase, uint8_t key[16]) { hash_pass_phrase(phrase.data(), phrase.size(), key); }

// register_to_mpi writes a two-byte prefix before the number and returns the count of bytes after
// it, hence buf + 2 with len. The buffer has room for the prefix and the largest register. The
// caller owns the BIGNUM and must free it.
BIGNUM* to_bn(const mp_unit* r) {
    uint8_t buf[2 + MAX_UNITS * 4];
    int len = register_to_mpi(buf, r);
    return BN_bin2bn(buf + 2, len, nullptr);
}

// What one read of a key packet gave. The numbers mean something only when status is KR_OK, so the
// tests check it first.
struct SecretKey {
    int status;
    mp_register n, e, d, p, q, u;
    uint32_t created;
};

// Reads the one packet at the file's current position, deciphering with the phrase if there is
// one; a null phrase means reading with no cipher context at all. The file moves on even when the
// key is refused, so a caller that wants to try another phrase must seek back first.
SecretKey read_secret(zuk::BufferedFile& f, const std::string* phrase) {
    SecretKey k{};
    idea_cfb_context cfb;
    if (phrase) {
        uint8_t key[16];
        pass_key(*phrase, key);
        idea_cfb_init(&cfb, key);
    }
    uint8_t ctb;
    // The context is set up only when there is a phrase, so its address may be passed only then;
    // the destroy below is under the same condition.
    k.status = read_keyring_packet(f, phrase ? &cfb : nullptr, {.ctb = &ctb, .timestamp = &k.created, .n = k.n,
                                                                .e = k.e, .d = k.d, .p = k.p, .q = k.q, .u = k.u});
    if (phrase) idea_cfb_destroy(&cfb);
    return k;
}

// Ten packets make up the ring, and the eleventh entry, with type byte 0, is the one that records
// the end of the file. The second key starts at 185 because the first block is 144 bytes of key, 3
// of trust, 35 of user ID (2 of header and 33 of text) and 3 of trust.
TEST(KeyPacketsTest, PublicKeyringReadsPacketByPacket) {
    auto packets = read_packets(vector_path("pubring.zuk"));
    std::vector<uint8_t> ctbs;
    for (auto& p : packets) ctbs.push_back(p.ctb);
    EXPECT_EQ(ctbs, (std::vector<uint8_t>{0x99, 0xB0, 0xB4, 0xB0, 0x99, 0xB0, 0xB4, 0xB0, 0x89, 0xB0, 0}));
    EXPECT_EQ(packets.back().status, KR_EOF);
    EXPECT_EQ(packets[1].trust, 0x87);
    EXPECT_EQ(packets[2].userid, "Alice Example <alice@example.org>");
    EXPECT_EQ(packets[6].userid, "Bob Example <bob@example.org>");
    EXPECT_EQ(packets[9].trust, 0xC7);
    EXPECT_EQ(packets[4].pos, 185);
}

// Checks what is derived from the modulus, exponent and timestamp of each fixture against fixed
// values. The three keys have different modulus sizes, so a mistake that depends on the length of
// the number shows up.
TEST(KeyPacketsTest, FixtureKeyIdsFingerprintsAndDates) {
    struct Case {
        const char* file;
        const char* keyid64;
        int bits;
        const char* date;
        const char* fingerprint;
    } cases[] = {
        {"alice.zuk", "BD4BF39A6FD7EF8D", 1024, "2024/03/01", "121DB01D66E914D7421E99D86DF08C09"},
        {"bob.zuk", "7784D596BFA74DED", 2048, "2024/03/02", "8615A70F569FF532609CE09B819D2189"},
        {"carol-revoked.zuk", "593CDBB0EB748629", 512, "2024/03/03", "0979A81EA1A0F55759A7A165E6BD1B73"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        zuk::BufferedFileHandle f = zuk::open_buffered_reader(vector_path(c.file), false);
        ASSERT_TRUE(f);
        mp_register n, e;
        uint8_t ctb;
        uint32_t ts = 0;
        ASSERT_EQ(read_keyring_packet(*f, nullptr, {.ctb = &ctb, .timestamp = &ts, .n = n, .e = e}),
                  KR_OK);
        f.reset();
        uint8_t keyid[8], fp[16];
        key_id_of(n, keyid);
        EXPECT_EQ(hex(keyid, 8), c.keyid64);
        // The short text is the last eight of the sixteen digits: BD4BF39A6FD7EF8D is shown as
        // 6FD7EF8D.
        EXPECT_STREQ(key_id_text(keyid), std::string(c.keyid64).substr(8).c_str());
        EXPECT_EQ(mpr_bits_used(n), c.bits);
        EXPECT_STREQ(date_string(ts), c.date);
        key_fingerprint(n, e, fp);
        EXPECT_EQ(hex(fp, 16), c.fingerprint);
    }
}

// Units are stored lowest first, so a[0] holds the low four bytes of the key ID and a[1] the four
// above them. The two numbers share a[0] and differ in a[1]: their texts are equal while their
// full IDs are not, so the text must not be used to tell keys apart.
TEST(KeyPacketsTest, KeyIdTextShowsOnlyTheLowFourBytes) {
    mpr_set_precision(4);
    mp_register a = {0}, b = {0};
    a[0] = b[0] = 0x0000ABCD;
    a[1] = 0x11111111;
    b[1] = 0x22222222;
    a[3] = b[3] = 0x80000000;
    std::string ta = key_id_text_of(a);
    EXPECT_EQ(ta, "0000ABCD");
    EXPECT_EQ(ta, key_id_text_of(b));
    // A null key ID matches any key; the doubled negative asserts that the call returns true.
    EXPECT_FALSE(key_id_matches(nullptr, a) == false);
    uint8_t ida[8];
    key_id_of(a, ida);
    EXPECT_TRUE(key_id_matches(ida, a));
    EXPECT_FALSE(key_id_matches(ida, b));
}

// Both fixture secret keys decipher with their pass phrases into a
// consistent RSA key (checked with OpenSSL), and refuse a wrong one.
TEST(KeyPacketsTest, FixtureSecretKeysUnlockOnlyWithTheirPassPhrases) {
    const std::string right[] = {"alice pass", "bob pass"};
    // Differs from the first right phrase only by the space at its end, which shows that phrases
    // are not trimmed.
    const std::string wrong = "alice pass ";
    zuk::BufferedFileHandle f = zuk::open_buffered_reader(vector_path("secring.zuk"), false);
    ASSERT_TRUE(f);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(right[i]);
        // Each of the three reads must start at the same packet, and a refused read moves past it,
        // so the position is kept for seeking back.
        long pos = zuk::buffered_tell(*f);
        SecretKey none = read_secret(*f, nullptr);
        EXPECT_EQ(none.status, KR_BAD_PASSPHRASE);
        zuk::buffered_seek(*f, pos);
        SecretKey bad = read_secret(*f, &wrong);
        EXPECT_EQ(bad.status, KR_BAD_PASSPHRASE);
        zuk::buffered_seek(*f, pos);
        SecretKey k = read_secret(*f, &right[i]);
        ASSERT_EQ(k.status, KR_OK);
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM *n = to_bn(k.n), *e = to_bn(k.e), *d = to_bn(k.d), *p = to_bn(k.p), *q = to_bn(k.q),
               *u = to_bn(k.u);
        BIGNUM *t = BN_new(), *p1 = BN_new(), *q1 = BN_new(), *phi = BN_new();
        BN_mul(t, p, q, ctx);
        EXPECT_EQ(BN_cmp(t, n), 0);
        // The stored order is p below q, and u is the inverse of p modulo q, as the next check
        // shows. Swapping the primes would leave n right but make u wrong.
        EXPECT_LT(BN_cmp(p, q), 0);
        BN_mod_mul(t, u, p, q, ctx);
        EXPECT_TRUE(BN_is_one(t));
        // The exponents are tested modulo p - 1 and q - 1 separately, so d may be the inverse
        // modulo either phi or the smaller lcm.
        BN_sub(p1, p, BN_value_one());
        BN_sub(q1, q, BN_value_one());
        BN_mul(phi, p1, q1, ctx);
        BN_mod_mul(t, e, d, phi, ctx);
        // e d = 1 modulo lcm(p-1, q-1), which divides phi: test modulo both factors.
        BN_mod_mul(t, e, d, p1, ctx);
        EXPECT_TRUE(BN_is_one(t));
        BN_mod_mul(t, e, d, q1, ctx);
        EXPECT_TRUE(BN_is_one(t));
        // These hold secret numbers, so they are freed with the call that also wipes them.
        for (BIGNUM* x : {n, e, d, p, q, u, t, p1, q1, phi}) BN_clear_free(x);
        BN_CTX_free(ctx);
        uint8_t ctb;
        // Stepping over the user ID leaves the file at the next secret key for the next turn of
        // the loop, and after the second key at the end of the file, which the check after the
        // loop relies on.
        ASSERT_EQ(skip_keyring_packet(*f, &ctb), KR_OK);  // the key's user ID
        EXPECT_EQ(ctb, KEY_CTB_USER_ID);
    }
    EXPECT_EQ(read_secret(*f, nullptr).status, KR_EOF);
    f.reset();
}

// No seek is made here: the refused key must already have been passed over whole, or the next read
// would start among enciphered bytes. This is what lets a reader walk a secret keyring without
// knowing every phrase.
TEST(KeyPacketsTest, ProtectedKeyWithoutContextLeavesFileAtNextPacket) {
    zuk::BufferedFileHandle f = zuk::open_buffered_reader(vector_path("secring.zuk"), false);
    ASSERT_TRUE(f);
    EXPECT_EQ(read_secret(*f, nullptr).status, KR_BAD_PASSPHRASE);
    uint8_t ctb;
    EXPECT_EQ(skip_keyring_packet(*f, &ctb), KR_OK);
    EXPECT_EQ(ctb, KEY_CTB_USER_ID);
    std::string bob = "bob pass";
    EXPECT_EQ(read_secret(*f, &bob).status, KR_OK);
    f.reset();
}

// Asking for secret numbers does not make a public packet an error. KR_OK alone therefore does not
// mean that a secret key was read; a zero d tells the two apart.
TEST(KeyPacketsTest, PublicKeyPacketReadWithSecretOutputsGivesZeros) {
    zuk::BufferedFileHandle f = zuk::open_buffered_reader(vector_path("alice.zuk"), false);
    ASSERT_TRUE(f);
    SecretKey k = read_secret(*f, nullptr);
    f.reset();
    EXPECT_EQ(k.status, KR_OK);
    EXPECT_TRUE(mpr_is_zero(k.d));
    EXPECT_TRUE(mpr_is_zero(k.p));
    EXPECT_TRUE(mpr_is_zero(k.u));
}

// Unlocks the first key of the secret fixture ring before each test, so the writer can be given
// real numbers and its output compared with the fixtures. The assertions in SetUp stop a test from
// running with a key that was not read.
class KeyBlockWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        zuk::BufferedFileHandle f = zuk::open_buffered_reader(vector_path("secring.zuk"), false);
        ASSERT_TRUE(f);
        std::string phrase = "alice pass";
        alice = read_secret(*f, &phrase);
        f.reset();
        ASSERT_EQ(alice.status, KR_OK);
        set_userid(uid, "Alice Example <alice@example.org>");
    }
    KeyringEnv env;
    SecretKey alice;
    uint8_t uid[256];
};

// The public block we write is byte for byte the fixture's key block.
TEST_F(KeyBlockWriterTest, PublicBlockMatchesTheFixture) {
    // Null secret numbers ask for a public block. The 185 bytes compared include both trust
    // packets, so the writer must produce those as well as the key and user ID.
    std::string path = env.dir.file("pub.zuk");
    ASSERT_EQ(write_key_block(path, nullptr, alice.created, uid, alice.n, alice.e, nullptr, nullptr, nullptr,
                              nullptr),
              0);
    std::string fixture = read_file(vector_path("pubring.zuk")).substr(0, 185);
    EXPECT_EQ(read_file(path), fixture);
}

TEST_F(KeyBlockWriterTest, ProtectedSecretBlockRoundTrips) {
    std::string path = env.dir.file("sec.zuk");
    uint8_t key[16];
    pass_key("new words", key);
    idea_cfb_context cfb;
    // This context serves the writing only; read_secret sets up a fresh one from the phrase for
    // each read.
    idea_cfb_init(&cfb, key);
    ASSERT_EQ(write_key_block(path, &cfb, alice.created, uid, alice.n, alice.e, alice.d, alice.p, alice.q,
                              alice.u),
              0);
    idea_cfb_destroy(&cfb);

    auto packets = read_packets(path);
    ASSERT_EQ(packets.size(), 3u);  // secret key, user ID, end
    EXPECT_EQ(packets[0].ctb, 0x95);
    EXPECT_EQ(packets[1].userid, "Alice Example <alice@example.org>");
    // Same length as the fixture's protected packet for this key.
    std::string fixture = read_file(vector_path("secring.zuk"));
    std::string ours = read_file(path);
    // The type byte and the two-byte length agree, so the whole packet has the fixture's length
    // although the phrase differs.
    EXPECT_EQ(ours.substr(0, 3), fixture.substr(0, 3));
    // The public part ends at 144, header included. Another 1 + 8 bytes follow before the secret
    // numbers, which puts d's two-byte bit count at offset 153.
    EXPECT_EQ(ours.substr(3, 144 - 3), fixture.substr(3, 144 - 3));  // public part identical
    // The secret components are enciphered: d's bit count is in clear, its bytes are not.
    EXPECT_EQ(ours.substr(144 + 1 + 8, 2), fixture.substr(144 + 1 + 8, 2));

    zuk::BufferedFileHandle f = zuk::open_buffered_reader(path, false);
    // The wrong phrase is the one that unlocks this same key in the fixture ring, so the test also
    // shows that the new block answers to the new phrase alone.
    std::string right = "new words", wrong = "alice pass";
    EXPECT_EQ(read_secret(*f, &wrong).status, KR_BAD_PASSPHRASE);
    // The refused read has moved past the key, so the second try must go back to the start.
    zuk::buffered_seek(*f, 0);
    SecretKey back = read_secret(*f, &right);
    f.reset();
    ASSERT_EQ(back.status, KR_OK);
    EXPECT_EQ(mpr_cmp(back.d, alice.d), 0);
    EXPECT_EQ(mpr_cmp(back.u, alice.u), 0);
}

// A key stored in clear reads with or without a context, and its checksum
// is still checked.
TEST_F(KeyBlockWriterTest, UnprotectedSecretBlockStillChecksItsChecksum) {
    // Secret numbers with a null context are written in clear. Reading such a key ignores any
    // phrase it is given.
    std::string path = env.dir.file("clear.zuk");
    ASSERT_EQ(write_key_block(path, nullptr, alice.created, uid, alice.n, alice.e, alice.d, alice.p, alice.q,
                              alice.u),
              0);
    std::string phrase = "anything";
    zuk::BufferedFileHandle f = zuk::open_buffered_reader(path, false);
    EXPECT_EQ(read_secret(*f, nullptr).status, KR_OK);
    zuk::buffered_seek(*f, 0);
    EXPECT_EQ(read_secret(*f, &phrase).status, KR_OK);
    f.reset();

    std::string bytes = read_file(path);
    // The packet is 3 bytes of header plus a big-endian 16-bit length, so its last byte is at
    // key_len - 1. The casts keep bytes of 0x80 and above from turning negative where char is
    // signed.
    size_t key_len = 3 + ((uint8_t(bytes[1]) << 8) | uint8_t(bytes[2]));
    bytes[key_len - 1] ^= 1;  // the low byte of the stored checksum
    write_file(path, bytes);
    f = zuk::open_buffered_reader(path, false);
    // A failed checksum is reported as KR_BAD_PASSPHRASE even when no phrase was involved, so that
    // status does not prove the key is protected.
    EXPECT_EQ(read_secret(*f, nullptr).status, KR_BAD_PASSPHRASE);
    f.reset();
}

// The directories in the path do not exist, so the file cannot be created. The writer must both
// return -1 and say why.
TEST_F(KeyBlockWriterTest, UncreatableFileIsReported) {
    MsgCapture cap;
    EXPECT_EQ(write_key_block(env.dir.file("no/such/dir.zuk"), nullptr, 0, uid, alice.n, alice.e, nullptr, nullptr,
                              nullptr, nullptr),
              -1);
    EXPECT_NE(cap.text().find("Unable to create key file"), std::string::npos);
}

// --- Damaged keyrings ---------------------------------------------------

struct BadCase {
    const char* name;
    Bytes bytes;
    int expected;          // the first status other than KR_OK
    size_t ok_packets;     // packets read with KR_OK before it
    const char* message;   // expected in the messages, or ""
};

Bytes alice_file() { return read_file(vector_path("alice.zuk")); }

std::vector<BadCase> bad_cases() {
    Bytes alice = alice_file();
    Bytes key = public_key(1);
    // The length's low byte goes up by one and one byte is added to match. The packet's framing is
    // therefore consistent, and only the numbers inside end a byte too early.
    Bytes stray_key = key;
    stray_key[2] = char(uint8_t(stray_key[2]) + 1);
    stray_key += '\x00';
    // 264 bytes with the top bit set are exactly 2112 bits; a 1 followed by 264 zero bytes is
    // 2113, the smallest number that is too long.
    Bytes n2112(264, '\x80'), n2113 = Bytes{1} + Bytes(264, '\0');
    // Several rows come in pairs around a limit. Lengths are big-endian: 6, 0x4F is 6 * 256 + 79 =
    // 1615, which is accepted, and 6, 0x50 is 1616, which is not; 0, 1, 0, 5 is 65541. A user ID
    // of 256 bytes fails on its type byte, since the longer length field turns 0xB4 into 0xB5. A
    // 0x1A where a packet should start ends the ring, whatever follows it.
    return {
        {"empty file", "", KR_EOF, 0, ""},
        {"DOS end of file after a key", alice + "\x1A", KR_EOF, 2, ""},
        {"0x1A in the middle", alice + "\x1A" + alice, KR_EOF, 2, ""},
        {"user ID of 255 bytes", key + user_id(std::string(255, 'u')), KR_EOF, 2, ""},
        {"user ID of 256 bytes (two-byte length)", key + Bytes{'\xB5', 1, 0} + std::string(256, 'u'), KR_BAD_TYPE, 1, ""},
        {"packet of length 1615", key + Bytes{'\xB9', 6, 0x4F} + std::string(1615, 'c'), KR_EOF, 2, ""},
        {"packet of length 1616", key + Bytes{'\xB9', 6, 0x50} + std::string(1616, 'c'), KR_BAD_LENGTH, 1, ""},
        {"4-byte length past 16 bits", key + Bytes{'\xBA', 0, 1, 0, 5} + "ccccc", KR_BAD_LENGTH, 1, ""},
        {"modulus of 2112 bits", public_key_packet(key_body(n2112, Bytes{3}, 0)), KR_EOF, 1, ""},
        {"modulus of 2113 bits", public_key_packet(key_body(n2113, Bytes{3}, 0)), KR_MALFORMED, 0, ""},
        {"trust packet of length 2", key + Bytes{'\xB0', 2, 0, 0}, KR_BAD_LENGTH, 1, ""},
        {"signature without a length field", key + Bytes{'\x8B', 3, 5}, KR_BAD_LENGTH, 1, ""},
        {"stray byte at the end of a key packet", stray_key, KR_MALFORMED, 0, ""},
        {"stray byte between packets", key + Bytes{'\x00'} + user_id("x"), KR_BAD_TYPE, 1, ""},
        {"key version 4", public_key_packet(key_body(fake_modulus(1), Bytes{3}, 0, 4)), KR_UNSUPPORTED, 0,
         "Unsupported packet format"},
        {"truncated length field", key + Bytes{'\x89', 0}, KR_MALFORMED, 1, ""},
        {"truncated user ID", key + Bytes{'\xB4', 20} + "short", KR_MALFORMED, 1, ""},
        {"truncated comment", key + Bytes{'\xB8', 20} + "short", KR_MALFORMED, 1, ""},
    };
}

TEST(KeyringDamageTest, TableOfBadKeyrings) {
    ScratchDir dir;
    for (const auto& c : bad_cases()) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("ring.zuk");
        write_file(path, c.bytes);
        MsgCapture cap;
        auto packets = read_packets(path);
        ASSERT_FALSE(packets.empty());
        EXPECT_EQ(packets.back().status, c.expected);
        // The last entry is the read that ended the walk, so it is not counted among the good
        // packets.
        EXPECT_EQ(packets.size() - 1, c.ok_packets);
        // An empty message means that the row makes no claim about what is printed.
        if (*c.message) {
            EXPECT_NE(cap.text().find(c.message), std::string::npos) << cap.text();
        }
    }
}

// A packet of a format this system does not read gives KR_UNSUPPORTED and
// leaves the file at the next packet either way; only a reading that is not
// quiet says so, once.
TEST(KeyringDamageTest, QuietReadingGivesTheStatusWithoutTheMessage) {
    Bytes sig_v4 = signature(fake_keyid(1));
    // Offset 3 is the first byte after the type byte and the two-byte length, where the
    // signature's version is.
    sig_v4[3] = 4;
    const std::pair<const char*, Bytes> cases[] = {
        {"key version 4", public_key_packet(key_body(fake_modulus(1), Bytes{3}, 0, 4))},
        {"key of another algorithm", [] {
             // The algorithm byte is changed in the body before the packet is wrapped, so the
             // framing stays right and only the format is unsupported.
             Bytes body = key_body(fake_modulus(1), Bytes{3}, 0);
             body[7] = 17;
             return public_key_packet(body);
         }()},
        {"signature version 4", sig_v4},
    };
    ScratchDir dir;
    for (const auto& [name, packet] : cases)
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(name) + (quiet ? " quiet" : ""));
            std::string path = dir.file("ring.zuk");
            // A user ID follows so that the position checked below is the start of another packet
            // and not merely the end of the file.
            write_file(path, packet + user_id("next"));
            zuk::BufferedFileHandle f = zuk::open_buffered_reader(path, false);
            ASSERT_NE(f, nullptr);
            mp_register n;
            uint8_t ctb = 0, keyid[KEYFRAGSIZE];
            // A new capture for each turn, so the text holds the messages of this one read only.
            MsgCapture cap;
            EXPECT_EQ(read_keyring_packet(*f, nullptr, {.ctb = &ctb, .n = n, .sig_keyid = keyid, .quiet = quiet}),
                      KR_UNSUPPORTED);
            EXPECT_EQ(zuk::buffered_tell(*f), long(packet.size()));
            f.reset();
            const std::string said = cap.text();
            const size_t first = said.find("Unsupported packet format");
            // The message must be absent exactly when the reading is quiet; the search from first
            // + 1 then rules out a second copy.
            EXPECT_EQ(first == std::string::npos, quiet) << said;
            if (!quiet) {
                EXPECT_EQ(said.find("Unsupported packet format", first + 1), std::string::npos) << said;
            }
        }
}

// The stray byte can only be noticed by comparing where the numbers end with the length in the
// header. A read that asks for just the type and timestamp does not do this and returns KR_OK for
// the same packet.
TEST(KeyringDamageTest, StrayByteAfterKeyIsOnlySeenWhenNumbersAreRead) {
    ScratchDir dir;
    Bytes key = public_key(1);
    key[2] = char(uint8_t(key[2]) + 1);
    key += '\x00';
    std::string path = dir.file("ring.zuk");
    write_file(path, key + user_id("x"));
    zuk::BufferedFileHandle f = zuk::open_buffered_reader(path, false);
    uint8_t ctb;
    uint32_t ts;
    EXPECT_EQ(read_keyring_packet(*f, nullptr, {.ctb = &ctb, .timestamp = &ts}),
              KR_OK);
    zuk::buffered_seek(*f, 0);
    {
        MsgCapture cap;
        SecretKey k = read_secret(*f, nullptr);  // with d wanted the length is checked and reported
        EXPECT_EQ(k.status, KR_MALFORMED);
        EXPECT_EQ(cap.text(), "\n\aCorrupted key.  Bad length, off by 1 bytes.\n");
    }
    uint8_t uid[256];
    // The stated length covers the stray byte, so even after KR_MALFORMED the file is at the user
    // ID, which reads normally.
    EXPECT_EQ(read_keyring_packet(*f, nullptr, {.ctb = &ctb, .userid = uid}),
              KR_OK);
    EXPECT_EQ(userid_text(uid), "x");
    f.reset();
}

// Cutting a key file anywhere gives a clean end of file at packet
// boundaries and KR_MALFORMED inside a packet, never anything else.
TEST(KeyringDamageTest, EveryTruncationOfAKeyFile) {
    ScratchDir dir;
    Bytes alice = alice_file();
    std::string path = dir.file("cut.zuk");
    MsgCapture cap;
    // The loop stops short of the full size, so the whole file is not among the cuts.
    for (size_t len = 0; len < alice.size(); ++len) {
        SCOPED_TRACE(len);
        write_file(path, alice.substr(0, len));
        auto packets = read_packets(path);
        // The key packet takes up the first 144 bytes. A cut at 143 falls inside it and is
        // malformed, one at 144 leaves a complete key and a plain end of file, and one at 145
        // leaves a lone type byte.
        bool boundary = len == 0 || len == 144;
        EXPECT_EQ(packets.back().status, boundary ? KR_EOF : KR_MALFORMED);
        uint8_t ctb;
        zuk::BufferedFileHandle f = zuk::open_buffered_reader(path, false);
        int st;
        // The same cut must give the same status when packets are only skipped, since that path
        // must also notice that a packet's bytes run out.
        while ((st = skip_keyring_packet(*f, &ctb)) == KR_OK) {
        }
        f.reset();
        EXPECT_EQ(st, boundary ? KR_EOF : KR_MALFORMED);
    }
}

TEST(KeyringDamageTest, RandomBytesNeverCrashTheReader) {
    ScratchDir dir;
    std::string path = dir.file("noise.zuk");
    MsgCapture cap;
    // The seeds are fixed and traced, so a failing input can be made again from its number alone.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Bytes bytes(1 + rng() % 3000, '\0');
        for (auto& b : bytes) b = char(rng());
        // 0x99 is the type byte of a public key with a two-byte length, as in the fixture ring; a
        // random first byte would seldom get past the type check.
        if (seed % 3 == 0) bytes[0] = '\x99';  // make the reader go deeper
        write_file(path, bytes);
        auto packets = read_packets(path);
        int last = packets.back().status;
        // Whatever the noise, the walk must end in one of the reader's own statuses. The test
        // relies on their order, with KR_EOF the highest and KR_UNSUPPORTED the lowest.
        EXPECT_TRUE(last <= KR_EOF && last >= KR_UNSUPPORTED) << last;
    }
}

TEST(KeyPacketsTest, FingerprintLineLayout) {
    uint8_t fp[16];
    // Multiples of 17 print as doubled digits, 00, 11 up to 15 * 17 = 255 = FF, so a byte out of
    // place is easy to see.
    for (int i = 0; i < 16; ++i) fp[i] = uint8_t(i * 17);
    MsgCapture cap;
    // The flag only adds the indent; the wider gap after the eighth byte is there in both forms.
    print_fingerprint(msg_stream(), fp, true);
    print_fingerprint(msg_stream(), fp, false);
    EXPECT_EQ(cap.text(),
              "            Key fingerprint = 00 11 22 33 44 55 66 77  88 99 AA BB CC DD EE FF\n"
              "Key fingerprint = 00 11 22 33 44 55 66 77  88 99 AA BB CC DD EE FF\n");
}

}  // namespace

// A keyring longer than the reader's window, shifted by a comment packet of
// every length up to a key block's: each packet then straddles the window's
// end at every offset once, and reads the same as when it does not.
TEST(KeyringWindowTest, PacketsAcrossTheWindowsEdgeReadTheSame) {
    ScratchDir dir;
    Bytes block;
    // The user names have one digit each, which keeps the four key blocks equally long, and the
    // differing trust values let a misplaced read show.
    for (uint32_t i = 1; i <= 4; ++i)
        block += public_key(i) + trust(0x87) + user_id("user " + std::to_string(i)) + trust(3) +
                 signature(fake_keyid(i + 1)) + trust(0);
    Bytes ring;
    while (ring.size() < BUFFERED_FILE_WINDOW + 2 * block.size()) ring += block;
    std::string path = dir.file("ring.zuk");
    write_file(path, ring);
    // The unshifted ring is the reference, and it must itself read through to the end before any
    // comparison means something.
    const auto plain = read_packets(path);
    ASSERT_EQ(plain.back().status, KR_EOF);
    // A quarter of the block is one key with its packets, so a larger shift would only repeat
    // alignments already tried.
    for (size_t shift = 0; shift <= block.size() / 4; ++shift) {
        SCOPED_TRACE(shift);
        write_file(path, Bytes{'\xB9'} + be16(unsigned(shift)) + Bytes(shift, 'c') + ring);
        auto shifted = read_packets(path);
        // The comment packet adds one entry at the front, so entry i of the plain reading is
        // compared with entry i + 1 of the shifted one, the end entry included.
        ASSERT_EQ(shifted.size(), plain.size() + 1);
        for (size_t i = 0; i < plain.size(); ++i) {
            const PacketInfo& a = plain[i];
            const PacketInfo& b = shifted[i + 1];
            // The comment packet takes 3 bytes of header plus its body: with a shift of 5, every
            // later packet starts 8 bytes further on.
            ASSERT_EQ(b.pos, a.pos + long(shift) + 3) << i;
            ASSERT_EQ(b.ctb, a.ctb) << i;
            ASSERT_EQ(b.status, a.status) << i;
            ASSERT_EQ(b.trust, a.trust) << i;
            ASSERT_EQ(b.userid, a.userid) << i;
        }
    }
}
