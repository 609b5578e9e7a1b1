// Making signatures: the packets signfile writes, checked field by field and
// with OpenSSL as an independent RSA and digest oracle, then read back.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <ctime>

#include "file_stages.h"
#include "crypto/primes.h"
#include "crypto/random.h"
#include "crypto/rsa_keygen.h"
#include "crypto/rsaglue2.h"
#include "format/framing_capture.h"
#include "format/framing.h"
#include "packets/literal.h"
#include "packets/pk_encrypt.h"
#include "packets/sig_digest.h"
#include "packets/signature.h"
#include "pk_fixture.h"
#include "support/copies.h"
#include "support/files.h"
#include "send_stages.h"

using namespace zuktest;
using namespace pktest;

namespace {

// Returns the raw digest bytes, 16 for MD5 or 20 for SHA-1. The string is built with the length
// EVP_Digest reports, because a digest may contain zero bytes that would end a C string early.
std::string digest_of(const std::string& data, bool sha1) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, sha1 ? EVP_sha1() : EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
}

// Goes directly before the MD5 digest in the block that expect_signature_packet rebuilds. These 18
// bytes and the 16 of the digest make a 34-byte tail; the SHA-1 prefix below gives 15 + 20 = 35.
const std::string MD5_PREFIX = bytes({0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                      0x02, 0x05, 0x05, 0x00, 0x04, 0x10});
const std::string SHA1_PREFIX =
    bytes({0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14});

// Checks the signature packet at the start of `file` field by field against
// the signed material; returns the packet.
std::string expect_signature_packet(const std::string& file, const std::string& material, uint8_t cls, bool sha1,
                                    const uint8_t* keyid, const PublicKeyBytes& key, uint32_t t0, uint32_t t1) {
    auto p = walk_packets(file);
    EXPECT_GE(p.size(), 1u);
    std::string sig = file.substr(0, p[0].end());
    const auto* b = reinterpret_cast<const uint8_t*>(sig.data());
    EXPECT_EQ(b[0], 0x89);
    // Big-endian bit count of the signature number, rounded up to whole bytes on the next line:
    // 1017 to 1024 bits all give 128.
    size_t k = (size_t(b[22]) << 8 | b[23]);
    k = (k + 7) / 8;
    // Three header bytes come first, then 21 fixed body bytes: version 1, hashed length 1, class
    // 1, time 4, key ID 8, two algorithm bytes, check bytes 2 and bit count 2. The number
    // therefore starts at offset 24.
    EXPECT_EQ(p[0].length, 21 + k);
    EXPECT_EQ(sig.size(), 24 + k);
    // Only an upper bound, since the number is stored without leading zero bytes and can be
    // shorter than the modulus.
    EXPECT_LE(k, key.n.size());
    EXPECT_EQ(b[3], 3);
    EXPECT_EQ(b[4], 5);
    EXPECT_EQ(b[5], cls);
    uint32_t ts = zuk::get_packet_be32(b + 6);
    EXPECT_GE(ts, t0);
    EXPECT_LE(ts, t1);
    EXPECT_EQ(std::string(sig, 10, 8), std::string(reinterpret_cast<const char*>(keyid), 8));
    EXPECT_EQ(b[18], 1);
    EXPECT_EQ(b[19], sha1 ? 2 : 1);
    // The hash runs over the signed material and then the five bytes at offsets 5 to 9, the class
    // and the timestamp, so changing either of them invalidates the signature.
    std::string digest = digest_of(material + sig.substr(5, 5), sha1);
    EXPECT_EQ(sig.substr(20, 2), digest.substr(0, 2));
    // Raising the signature to the public exponent undoes the private operation and yields the
    // padded block, without using the RSA code under test.
    std::string block = openssl_modexp(sig.substr(24), key.e, key.n);
    std::string tail = (sha1 ? SHA1_PREFIX : MD5_PREFIX) + digest;
    // The filler takes whatever the two leading bytes, the zero separator and the tail leave free.
    // With a 128-byte modulus and MD5 that is 128 - 3 - 34 = 91 bytes of 0xFF.
    std::string expected = bytes({0x00, 0x01}) + std::string(key.n.size() - 3 - tail.size(), '\xFF') +
                           std::string(1, '\0') + tail;
    EXPECT_EQ(hex(block), hex(expected));
    return sig;
}

// One signing run: mode 't' must produce class 1 and 'b' class 0, and keyid is the key that the
// signer string has to select.
struct SignCase {
    const char* name;
    char mode;
    bool sha1;
    const char* signer;  // MYNAME; "" is the first secret key (Alice)
    const uint8_t* keyid;
};

}  // namespace

TEST(SignTest, AttachedSignaturesAreLaidOutByteForByteAndCheckGood) {
    const SignCase cases[] = {
        {"binary MD5 default key", 'b', false, "", ALICE_ID},
        {"binary SHA-1 Bob", 'b', true, "bob", BOB_ID},
        {"text MD5 Bob", 't', false, "Bob Example", BOB_ID},
        {"text SHA-1 Alice", 't', true, "0x6fd7", ALICE_ID},
    };
    for (const SignCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyringEnv env;
        zuk::run_flags().use_sha1 = c.sha1;
        std::string in = env.file("letter"), out = env.file("letter.$01");
        // The text already has CRLF line ends, so the same string serves as the signed material
        // and as the literal's contents. The two trailing spaces show that signing does not strip
        // them.
        std::string data = c.mode == 't' ? "line one\r\nline two  \r\n" : read_file(vector_path("data.bin"));
        write_file(in, data);
        // Taken before and after signing, so the packet's timestamp can be checked against a range
        // and a second ticking over does no harm.
        uint32_t t0 = zuk::current_timestamp();
        zuk::digest_handoff handoff;
        {
            MessageCapture cap;
            ASSERT_EQ(pktest::sign_named({in, c.signer, c.mode, "letter"}, out, handoff), 0) << cap.text();
        }
        uint32_t t1 = zuk::current_timestamp();
        std::string file = read_file(out);
        PublicKeyBytes key = public_key(env.pubring, c.keyid);
        std::string sig = expect_signature_packet(file, data, c.mode == 't' ? 1 : 0, c.sha1, c.keyid, key, t0, t1);
        // The digest of the signed data is handed on: its first bytes are the packet's check bytes.
        EXPECT_TRUE(handoff.digest_ready);
        EXPECT_EQ(uint8_t(file[20]), handoff.message_digest[0]);
        EXPECT_EQ(uint8_t(file[21]), handoff.message_digest[1]);

        // The literal packet: shortest length field, mode, name, zero time, data.
        auto p = walk_packets(file);
        ASSERT_EQ(p.size(), 2u);
        const Packet& lit = p[1];
        EXPECT_EQ(lit.ctb, 0xAC + (lit.length > 255 ? 1 : 0));
        // Mode, name length and the four time bytes make 6, and "letter" another 6. The 22-byte
        // text gives 34, which fits a one-byte length, so the first byte is 0xAC.
        EXPECT_EQ(lit.length, 6 + 6 + data.size());
        // The \x06 escape ends at 'l' because that is no hex digit. A name starting with a to f
        // would be swallowed into the escape.
        EXPECT_EQ(file.substr(lit.offset + lit.header), std::string(1, c.mode) + "\x06letter" + std::string(4, '\0') + data);

        // The flag is process-wide. With it cleared, a SHA-1 signature can check good only if the
        // checker takes the algorithm from the packet.
        zuk::run_flags().use_sha1 = false;
        std::string name;
        MessageCapture cap;
        EXPECT_EQ(zuk::check_signaturefile(out, env.file("back.$02"), false, &name), 0);
        EXPECT_NE(cap.text().find("Good signature"), std::string::npos) << cap.text();
        std::string back = read_file(env.file("back.$02"));
        if (c.mode == 't') data = "line one\nline two  \n";
        EXPECT_EQ(back, data);
    }
}

// Text in every line-end form, over more than one of the pieces the file
// is converted in: the signature is made over the canonical text that is
// sent after it, and checks good.
TEST(SignTest, SignedTextInEveryLineEndFormChecksGood) {
    std::string text;
    const char* ends[] = {"\n", "\r\n", "\r", "\r\r\n"};
    // The four line ends take turns, and the text grows until it holds at least 100000 bytes.
    for (int i = 0; text.size() < 100000; i++) text += "line " + std::to_string(i) + ends[i % 4];
    // Ends the input on a CR with nothing after it, so the conversion has to settle that line end
    // at end of file.
    text += "a lone CR at the end\r";
    for (bool sha1 : {false, true}) {
        SCOPED_TRACE(sha1);
        KeyringEnv env;
        zuk::run_flags().use_sha1 = sha1;
        std::string in = env.file("letter"), out = env.file("letter.$01");
        write_file(in, text);
        zuk::digest_handoff handoff;
        MessageCapture cap;
        ASSERT_EQ(pktest::sign_named({in, "bob", 't', "letter"}, out, handoff), 0) << cap.text();
        EXPECT_TRUE(handoff.digest_ready);
        zuk::run_flags().use_sha1 = false;
        std::string name;
        EXPECT_EQ(zuk::check_signaturefile(out, env.file("back.$02"), false, &name), 0);
        EXPECT_NE(cap.text().find("Good signature"), std::string::npos) << cap.text();
    }
}

TEST(SignTest, SeparateTextSignatureChecksAgainstTheLocalTextByTheCanonicalRetry) {
    KeyringEnv env;
    std::string canon = env.file("canon"), sig = env.file("plain.sig");
    ASSERT_EQ(zuk::canonical_copy(vector_path("plain.txt"), canon), 0);
    {
        MessageCapture cap;
        zuk::digest_handoff h;
        ASSERT_EQ(pktest::sign_named({vector_path("plain.txt"), "", 't', "plain.txt", false, true}, sig, h), 0)
            << cap.text();
    }
    std::string file = read_file(sig);
    PublicKeyBytes key = public_key(env.pubring, ALICE_ID);
    // The material is the canonical copy, not the local file that was handed to the signer. The
    // limits 0 and UINT32_MAX leave the timestamp unrestricted.
    expect_signature_packet(file, read_file(canon), 1, false, ALICE_ID, key, 0, UINT32_MAX);
    EXPECT_EQ(walk_packets(file).size(), 1u);

    zuk::sigcheck_state state;
    state.signed_text_file = vector_path("plain.txt");  // LF line ends
    zuk::settings().verbose = true;
    MessageCapture cap;
    std::string name;
    EXPECT_EQ(zuk::check_signaturefile(sig, env.file("plain.$03"), false, &name, nullptr, &state), 0);
    EXPECT_NE(cap.text().find("Good signature from user \"Alice Example"), std::string::npos) << cap.text();
}

TEST(SignTest, AlreadyPackedInputFollowsTheSignatureUnchanged) {
    KeyringEnv env;
    std::string in = env.file("packed"), out = env.file("packed.$01");
    std::string packets = read_file(vector_path("conv-nocomp.zuk"));
    write_file(in, packets);
    MessageCapture cap;
    zuk::digest_handoff h;
    ASSERT_EQ(pktest::sign_named({in, "", 'b', "packed", true}, out, h), 0) << cap.text();
    std::string file = read_file(out);
    auto p = walk_packets(file);
    EXPECT_EQ(file.substr(p[0].end()), packets);
    std::string name;
    EXPECT_EQ(zuk::check_signaturefile(out, env.file("back.$02"), false, &name), 1);  // packets to read on
    EXPECT_EQ(read_file(env.file("back.$02")), packets);
}

TEST(SignTest, SignerMustBeInThePublicKeyring) {
    KeyringEnv env;
    std::string ring = read_file(env.pubring);
    auto p = walk_packets(ring);
    // Drops the first four packets of the ring, leaving the secret keyring as it was.
    write_file(env.pubring, ring.substr(p[4].offset));  // Bob's block alone
    std::string in = env.file("f");
    write_file(in, "x");
    MessageCapture cap;
    zuk::digest_handoff h;
    EXPECT_EQ(pktest::sign_named({in, "alice", 'b', "f"}, env.file("f.$01"), h), -1);
    // Bob still signs with the shortened ring, so the refusal above comes from Alice's missing
    // public key and not from an unreadable ring.
    EXPECT_EQ(pktest::sign_named({in, "bob", 'b', "f"}, env.file("f.$02"), h), 0);
}

namespace {

using Key = zuk::rsa_secret_key;

// A freshly generated key of the given size (randomness from the system);
// made from two primes directly, since keys this small fail the key
// generator's own signing self-test.
void make_key(Key& k, int bits) {
    zuk::random_force_os_gather(1);
    zuk::prime_set_progress(false);
    zuk::mpr_set_precision(zuk::MAX_UNITS);
    zuk::trueRandGather(unsigned(bits) + 64);
    ASSERT_EQ(zuk::random_prime(k.p, bits / 2), 0);
    // Takes the bits the first prime left over, so the two sizes add up to bits even when it is
    // odd.
    ASSERT_EQ(zuk::random_prime(k.q, bits - bits / 2), 0);
    zuk::derive_rsa_keys(k.pub.n, k.pub.e, k.d, k.p, k.q, k.u, 0);
    zuk::prime_set_progress(true);
    zuk::random_force_os_gather(-1);
    // A product of two primes can come out one bit short, and the size-limit cases need the exact
    // length.
    ASSERT_EQ(zuk::mpr_bits_used(k.pub.n), bits);
}

// Signs the three bytes "abc" as class 0 directly from a digest context, with no files or
// keyrings. Returns the packet length, or a negative value on refusal, with the printed text in
// messages.
int sign_with(const Key& k, bool sha1, std::string* messages) {
    zuk::sig_digest ctx;
    zuk::digest_handoff h;
    zuk::sig_digest_init(&ctx, sha1);
    zuk::sig_digest_update(&ctx, reinterpret_cast<const uint8_t*>("abc"), 3);
    uint8_t buf[zuk::MAX_SIG_PACKET];
    MessageCapture cap;
    int len = zuk::make_signature_packet(buf, &ctx, 0, k, h);
    *messages = cap.text();
    return len;
}

}  // namespace

// The limits follow from the room for padding. With MD5, 352 bits is 44 bytes and leaves 44 - 3 -
// 34 = 7 filler bytes, below the eight that PKCS #1 v1.5 requires; 368 bits leaves 9.
TEST(SignTest, KeySizeLimitsPerDigest) {
    struct Case {
        int bits;
        bool sha1;
        bool signs;
        const char* message;
    } cases[] = {
        {248, false, false, "must be at least 256 bits"},  {256, false, false, "must be at least 256 bits"},
        {256, true, false, "must be at least 264 bits"},   {352, false, false, "must be at least 256 bits"},
        {368, false, true, ""},                             {512, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Key k;
        make_key(k, c.bits);
        std::string m;
        int len = sign_with(k, c.sha1, &m);
        if (c.signs) {
            EXPECT_GT(len, 24) << m;
            // 24 bytes precede the number, so a 368-bit key gives at most 24 + 46 = 70.
            EXPECT_LE(len, 24 + (c.bits + 7) / 8);
        } else {
            EXPECT_LT(len, 0);
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
        }
    }
}

TEST(SignTest, ClockBefore1991IsRefused) {
    Key k;
    make_key(k, 512);
    // Read after the key is made, since time spent finding primes would otherwise push the shifted
    // clock past the boundary.
    long now = long(time(nullptr));
    // One second apart: the last time that is refused and the first that is accepted.
    for (long at : {662716799L, 662716800L}) {
        // TZFIX is an offset in seconds added to the system time, so this difference makes the
        // signer see the clock at the chosen moment.
        zuk::settings().TZFIX = at - now;
        std::string m;
        int len = sign_with(k, false, &m);
        if (at == 662716799L) {
            EXPECT_LT(len, 0);
            EXPECT_NE(m.find("System clock/calendar is set wrong"), std::string::npos);
        } else {
            EXPECT_GT(len, 0) << m;
        }
    }
    // The settings are shared by the whole process, so a shift left in place would carry over into
    // later tests.
    zuk::settings().TZFIX = 0;
}

TEST(SignTest, VersionByteFollowsTheSetting) {
    KeyringEnv env;
    zuk::settings().version_byte = 2;  // LEGAL_KLUDGE off
    std::string in = env.file("v"), out = env.file("v.$01");
    write_file(in, "versioned\n");
    MessageCapture cap;
    zuk::digest_handoff h;
    ASSERT_EQ(pktest::sign_named({in, "", 'b', "v", false, true}, out, h), 0) << cap.text();
    std::string sig = read_file(out);
    EXPECT_EQ(sig[3], 2);
    zuk::sigcheck_state state;
    state.signed_text_file = in;
    std::string name;
    zuk::signature_report report;
    EXPECT_EQ(zuk::check_signaturefile(out, env.file("w.$02"), false, &name, &report, &state), 0);
    EXPECT_TRUE(report.good && !report.bad) << cap.text();

    ASSERT_EQ(pktest::encrypt_named({"bob"}, in, env.file("v.$03"), false, h), 0) << cap.text();
    std::string enc = read_file(env.file("v.$03"));
    // Skipping the header lands on the first body byte, where the encrypted-key packet carries its
    // version.
    EXPECT_EQ(enc[walk_packets(enc)[0].header], 2);
    // The input was plain text without a literal packet around it, so the decrypted file is
    // compared with the text directly; 1 is the expected result here, not 0.
    EXPECT_EQ(zuk::decryptfile(env.file("v.$03"), env.file("v.$04")), 1) << cap.text();
    EXPECT_EQ(read_file(env.file("v.$04")), "versioned\n");
}
