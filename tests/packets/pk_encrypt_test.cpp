// Public-key encryption and decryption: the session-key packets written,
// checked field by field and opened with OpenSSL as an independent oracle;
// the fixtures decrypted; recipients chosen, skipped and warned about.
#include <gtest/gtest.h>
#include <unistd.h>

#include "crypto/mpi.h"
#include "file_stages.h"
#include "crypto/rsaglue2.h"
#include "format/framing_capture.h"
#include "packets/compress.h"
#include "format/framing.h"
#include "packets/literal.h"
#include "packets/pk_encrypt.h"
#include "packets/literal_strip.h"
#include "pk_fixture.h"
#include "zlib_oracle.h"
#include "support/console.h"
#include "trust/keymaint.h"
#include "send_stages.h"

using namespace zuktest;
using namespace pktest;

namespace {

// The modulus and private exponent as byte strings, the form openssl_modexp is given them in.
struct SecretBytes {
    std::string n, d;
};

// Unlocks the secret key with the given ID through the program's own code. The precision is set
// first because the register functions work at a shared width and the call must have room for the
// largest key.
SecretBytes secret_key(const std::string& secring, const uint8_t* keyid) {
    zuk::rsa_secret_key key;
    uint8_t uid[256] = {};
    zuk::mpr_set_precision(zuk::MAX_UNITS);
    MessageCapture cap;
    EXPECT_EQ(zuk::unlock_secret_key(zuk::FIND_QUIET, secring, keyid, nullptr, nullptr, nullptr, uid, key), 0);
    return {register_bytes(key.pub.n), register_bytes(key.d)};
}

// The session-key record inside a type-2 block, checked on the way.
std::string record_of(const std::string& block) {
    // The block is 0, 2, padding without zero bytes, a zero byte, then the record. The search
    // starts at offset 2 to pass over the leading zero, and a separator at 10 or later means at
    // least eight padding bytes.
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 2);
    size_t sep = block.find('\0', 2);
    EXPECT_NE(sep, std::string::npos);
    EXPECT_GE(sep, 10u);
    return block.substr(sep + 1);
}

// Encrypts data to the named recipients through files in the environment. The old output is
// deleted first, so a run that writes nothing returns an empty string and not the cipher text of
// the call before.
std::string encrypt(const KeyringEnv& env, const std::vector<std::string>& to, const std::string& data, int* status,
                    std::string* messages = nullptr) {
    std::string in = env.file("plain.$10"), out = env.file("cipher.$11");
    write_file(in, data);
    remove(out.c_str());
    MessageCapture cap;
    zuk::digest_handoff handoff;
    *status = pktest::encrypt_named(to, in, out, false, handoff);
    if (messages) *messages = cap.text();
    return file_exists(out) ? read_file(out) : "";
}

// What one decryptfile call gave. In these tests a status of 1 is success and a negative one a
// failure; output is empty when no file was made.
struct Decrypted {
    int status;
    std::string messages, output;
};

// Decrypts the given bytes through files in the environment. The earlier plaintext is deleted
// first, so output can only come from this call.
Decrypted decrypt(const KeyringEnv& env, const std::string& file) {
    std::string in = env.file("cipher.$12"), out = env.file("plain.$13");
    write_file(in, file);
    remove(out.c_str());
    MessageCapture cap;
    Decrypted r;
    r.status = zuk::decryptfile(in, out);
    r.messages = cap.text();
    r.output = file_exists(out) ? read_file(out) : "";
    return r;
}

}  // namespace

TEST(PkEncryptTest, SessionKeyPacketsAreLaidOutByteForByteAndOpenWithOpenSsl) {
    KeyringEnv env;
    std::string data = read_file(vector_path("conv-nocomp.zuk"));
    int status = 0;
    // The same key named twice gives one packet.
    std::string file = encrypt(env, {"alice", "0xBFA74DED", "Alice Example"}, data, &status);
    ASSERT_EQ(status, 0);
    auto p = walk_packets(file);
    // Alice's key is named by two of the three arguments, so there are two session-key packets and
    // then the encrypted data.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].ctb, 0x84);  // 1024 bits: one-byte length
    EXPECT_EQ(p[1].ctb, 0x85);  // 2048 bits: two-byte length
    EXPECT_EQ(p[2].ctb, 0xA6);

    std::string record;
    const uint8_t* ids[] = {ALICE_ID, BOB_ID};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        std::string body = file.substr(p[i].offset + p[i].header, p[i].length);
        // The body is a version byte, eight key ID bytes, an algorithm byte, a two-byte bit count
        // and k bytes of number, hence 12 + k. For 1024 bits k is 128 and the length 140, which
        // fits one byte; for 2048 bits it is 268, which does not.
        EXPECT_EQ(body[0], 3);
        EXPECT_EQ(body.substr(1, 8), std::string(reinterpret_cast<const char*>(ids[i]), 8));
        EXPECT_EQ(body[9], 1);
        size_t bits = size_t(uint8_t(body[10])) << 8 | uint8_t(body[11]);
        size_t k = (bits + 7) / 8;
        EXPECT_EQ(p[i].length, 12 + k);
        SecretBytes key = secret_key(env.secring, ids[i]);
        // The number is stored without leading zero bytes, so k may fall short of the modulus size
        // but can never exceed it.
        EXPECT_LE(k, key.n.size());
        std::string r = record_of(openssl_modexp(body.substr(12), key.d, key.n));
        // The record is an algorithm byte, 16 key bytes and a two-byte sum of those key bytes,
        // most significant byte first: 1 + 16 + 2 = 19.
        ASSERT_EQ(r.size(), 19u);
        EXPECT_EQ(r[0], 1);
        unsigned sum = 0;
        for (int j = 1; j <= 16; j++) sum += uint8_t(r[j]);
        EXPECT_EQ((uint8_t(r[17]) << 8 | uint8_t(r[18])), int(sum & 0xFFFF));
        // The first recipient's record is kept and the second's compared with it. The enciphered
        // numbers differ, so only the opened records can show that the key is shared.
        if (i == 0) record = r;
        EXPECT_EQ(r, record);  // one session key for every recipient
    }

    // Either secret key reads it back.
    for (const char* pass : {"alice pass", "bob pass"}) {
        // Each environment knows one pass phrase only, so each decryption has to go through that
        // recipient's own packet.
        KeyringEnv one({pass});
        Decrypted d = decrypt(one, file);
        EXPECT_EQ(d.status, 1) << d.messages;
        EXPECT_EQ(d.output, data);
    }
}

TEST(PkEncryptTest, FixtureMessagesDecrypt) {
    struct Case {
        const char* file;
        const char* pass;
        const char* plain;
    } cases[] = {
        {"to-alice.zuk", "alice pass", "data.bin"},
        {"to-both.zuk", "alice pass", "plain.txt"},
        {"to-both.zuk", "bob pass", "plain.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.pass);
        KeyringEnv env({c.pass});
        Decrypted d = decrypt(env, read_file(vector_path(c.file)));
        ASSERT_EQ(d.status, 1) << d.messages;
        // The compressed packet is inflated on the way: a literal packet comes out.
        std::string lit = env.file("lit.$15"), plain = env.file("plain.$16");
        write_file(lit, d.output);
        MessageCapture cap;
        ASSERT_EQ(zuk::strip_literal(lit, plain, nullptr, nullptr), 0);
        EXPECT_EQ(read_file(plain), read_file(vector_path(c.plain)));
    }
}

TEST(PkEncryptTest, WithoutAFittingKeyTheRecipientsAreListedLastFirst) {
    KeyringEnv env(std::vector<std::string>{});
    // An empty secret keyring leaves no packet that can be opened, which forces the listing of
    // recipients.
    write_file(env.secring, "");
    std::string file = read_file(vector_path("to-both.zuk"));
    auto p = walk_packets(file);
    // The flipped byte is the first of the eight ID bytes. The message shows the last four, so Bob
    // still appears as BFA74DED, now without a name, while Alice is found in the public keyring
    // and shown by user ID.
    file[p[1].offset + p[1].header + 1] ^= 0x40;  // Bob's packet: a key ID no keyring knows
    Decrypted d = decrypt(env, file);
    EXPECT_LT(d.status, 0);
    EXPECT_NE(d.messages.find("\nThis message can only be read by:\n  keyID: BFA74DED\n  " + std::string(ALICE) +
                              "\n"),
              std::string::npos)
        << d.messages;
    EXPECT_NE(d.messages.find("You do not have the secret key needed to decrypt this file."), std::string::npos);
}

TEST(PkEncryptTest, CorruptedMessagesGetTheirMessage) {
    struct Case {
        const char* name;
        size_t at;  // offset in to-alice.zuk; SIZE_MAX - i: from the end
        int value;  // -1: flip bit 0
        const char* message;
    } cases[] = {
        {"version 4", 2, 4, "Unsupported packet format"},
        {"algorithm 2", 11, 2, "Unsupported packet format"},
        {"enciphered key", 40, -1, "Decrypted plaintext is corrupted"},
        {"no CKE packet type", 142, 0x90, "Bad or missing CTB_CKE byte."},
        {"check prefix", 150, -1, "Decrypted plaintext is corrupted"},
        {"plain text first byte", 0, 'h', "is not a cipher file"},
    };
    std::string file = read_file(vector_path("to-alice.zuk"));
    // The offsets in the table hold only while Alice's packet takes 142 bytes: two of header, then
    // 140 of body. That puts the version at 2, the algorithm at 11 and the enciphered number from
    // 14 on. This check stops the test if the fixture changes shape.
    ASSERT_EQ(walk_packets(file)[1].offset, 142u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyringEnv env({"alice pass"});
        std::string bad = file;
        bad[c.at] = c.value < 0 ? char(bad[c.at] ^ 1) : char(c.value);
        Decrypted d = decrypt(env, bad);
        EXPECT_LT(d.status, 0);
        EXPECT_NE(d.messages.find(c.message), std::string::npos) << d.messages;
    }
    // Cut short inside the encrypted data.
    KeyringEnv env({"alice pass"});
    // Only the status is checked here, not which message is given.
    Decrypted d = decrypt(env, file.substr(0, file.size() - 100));
    EXPECT_LT(d.status, 0);
}

// Session-key packets sealed by hand to Alice around to-alice.zuk's data: a
// record that does not name IDEA, one with a wrong sum and a sound record
// of another key all fail alike, where the data fails to decipher.
TEST(PkEncryptTest, SessionKeyRecordsThatFailTheirChecksFailAsAWrongKeyDoes) {
    std::string file = read_file(vector_path("to-alice.zuk"));
    // Keeps just the encrypted data packet, so that a hand-made session-key packet can be put in
    // front of it.
    std::string cke = file.substr(walk_packets(file)[1].offset);
    struct Case {
        int first;
        int sum_delta;
    } cases[] = {{2, 0}, {1, 1}, {1, 0}};
    std::string first_messages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first * 10 + c.sum_delta);
        KeyringEnv env({"alice pass"});
        zuk::rsa_public_key key;
        zuk::mp_register sealed{};
        std::string ring = env.pubring;
        uint8_t uid[256] = {};
        zuk::mpr_set_precision(zuk::MAX_UNITS);
        ASSERT_EQ(zuk::find_key(zuk::FIND_QUIET, ring, nullptr, nullptr, ALICE_ID, nullptr, uid, key.n, key.e), 0);
        // The other 18 bytes start as zero and are filled below. The key bytes are 7, 14 and so on
        // up to 112, whose sum is 952; with a sum_delta of 1 the record carries 953 and its check
        // fails.
        uint8_t record[19] = {uint8_t(c.first)};
        unsigned sum = 0;
        for (int i = 1; i <= 16; i++) sum += record[i] = uint8_t(i * 7);
        sum += unsigned(c.sum_delta);
        record[17] = uint8_t(sum >> 8), record[18] = uint8_t(sum);
        ASSERT_EQ(zuk::rsa_seal_session_key(sealed, record, 19, key), 0);
        uint8_t ext[300];
        // k counts the bytes of the number without its two-byte bit count, which is why 2 + k
        // bytes of ext are used. For Alice's 1024-bit key 12 + k is at most 140 and fits the
        // one-byte length of CTB 0x84.
        int k = zuk::register_to_mpi(ext, sealed);
        std::string pkt = bytes({0x84, 12 + k, 3}) + std::string(reinterpret_cast<const char*>(ALICE_ID), 8) +
                          std::string(1, 1) + std::string(reinterpret_cast<char*>(ext), size_t(2 + k));
        Decrypted d = decrypt(env, pkt + cke);
        EXPECT_LT(d.status, 0);
        EXPECT_NE(d.messages.find("Decrypted plaintext is corrupted"), std::string::npos) << d.messages;
        // The full messages of all three cases must be equal, so the text does not tell which
        // check a record failed.
        if (first_messages.empty()) first_messages = d.messages;
        EXPECT_EQ(d.messages, first_messages);
    }
}

TEST(PkEncryptTest, UnusableRecipientsAreSkippedAndEncryptToSelfAddsTheOwnKeyOnce) {
    KeyringEnv env;
    // Carol's revoked key is in the keyring but is never used.
    write_file(env.pubring, read_file(env.pubring) + read_file(vector_path("carol-revoked.zuk")));
    int status = 0;
    std::string m;
    std::string file = encrypt(env, {"nobody", "carol", "bob"}, "x", &status, &m);
    EXPECT_EQ(status, 0);
    EXPECT_NE(m.find("Cannot find the public key matching userid 'nobody'\n"
                     "This user will not be able to decrypt this message.\n"),
              std::string::npos)
        << m;
    auto p = walk_packets(file);
    // One session-key packet and the data: the unknown name and the revoked key are passed over
    // without failing the run, as one usable recipient is left.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(file.substr(p[0].offset + p[0].header + 1, 8), std::string(reinterpret_cast<const char*>(BOB_ID), 8));

    // With no usable recipient left, the whole call fails.
    encrypt(env, {"nobody", "carol"}, "x", &status, &m);
    EXPECT_EQ(status, -1);

    zuk::settings().ENCRYPTTOSELF = true;
    file = encrypt(env, {"bob"}, "x", &status);
    p = walk_packets(file);
    ASSERT_EQ(p.size(), 3u);  // Bob, then the first secret key (Alice) last
    EXPECT_EQ(file.substr(p[1].offset + p[1].header + 1, 8), std::string(reinterpret_cast<const char*>(ALICE_ID), 8));
    // Encrypting to self also fills MYNAME with the user ID of the key it picked.
    EXPECT_EQ(zuk::settings().MYNAME, ALICE);
    // Alice is now both named and added as the own key. Three packets, not four, show that she
    // gets only one.
    file = encrypt(env, {"alice", "bob"}, "x", &status);
    EXPECT_EQ(walk_packets(file).size(), 3u);
}

namespace {

// A public keyring holding one key made from two primes of the given size.
std::string small_key_ring(const KeyringEnv& env, int bits) {
    zuk::mp_register n{}, e{};
    zuk::mpr_set_precision(zuk::MAX_UNITS);
    // Fixed odd numbers are enough here: only the public operation is used.
    std::string name = env.file("small" + std::to_string(bits) + ".zuk");
    // The register starts at 1 and is shifted left bits - 1 times, so that first 1 ends as the top
    // bit and the modulus has exactly the wanted length. Every third shift brings in a 1, and the
    // last step makes the number odd.
    zuk::mpr_set_small(n, 1);
    for (int i = 1; i < bits; i++) zuk::mpr_shl1(n, (i * 7919) % 3 == 0 ? 1 : 0);
    n[0] |= 1;
    zuk::mpr_set_small(e, 17);
    uint8_t uid[256] = {};
    zuk::set_userid(uid, "Small Key");
    EXPECT_EQ(zuk::write_key_block(name, nullptr, 1700000000, uid, n, e, nullptr, nullptr, nullptr, nullptr), 0);
    return name;
}

}  // namespace

TEST(PkEncryptTest, RecipientKeysOutside256To2048BitsAreRefused) {
    struct Case {
        int bits;
        const char* message;  // "" when the key is used
    } cases[] = {{240, "Error: RSA key length must be at least 256 bits.\nSkipping userid small\n"},
                 {256, ""},
                 {2080, "Error: key is too large.  RSA keys may be no longer than 1024 bits,\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        KeyringEnv env;
        // The encryption looks recipients up in the keyring named by this setting, so it has to be
        // changed before encrypt is called.
        zuk::settings().PUBRING = small_key_ring(env, c.bits);
        int status = 0;
        std::string m;
        std::string file = encrypt(env, {"small"}, "x", &status, &m);
        // A refused key is the only recipient given, so skipping it also makes the call fail. The
        // 256-bit key lies on the lower limit and must be accepted.
        if (*c.message) {
            EXPECT_EQ(status, -1);
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
            EXPECT_NE(m.find("Skipping userid small\n"), std::string::npos) << m;
        } else {
            EXPECT_EQ(status, 0) << m;
            EXPECT_EQ(walk_packets(file).size(), 2u);
        }
    }
}

namespace {

// Feeds typed answers to the console while it is in scope. The text goes into a pipe before
// anything reads it, so it must be short enough for the pipe to hold. The write end is then
// closed, so a question beyond the given answers meets end of file and does not hang.
struct Answers {
    int fds[2];
    explicit Answers(const std::string& typed) {
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], typed.data(), typed.size()), ssize_t(typed.size()));
        close(fds[1]);
        zuk::set_console_for_test(fds[0], tmpfile());
    }
    // The console is taken off the pipe before the descriptor is closed, so it never refers to a
    // closed one.
    ~Answers() {
        zuk::set_console_for_test(-1, nullptr);
        close(fds[0]);
    }
};

// Asks warn_key_use about Alice's key, with its position looked up afresh in the keyring file.
// checking tells a signature check from a use for encryption.
int warn(const KeyringEnv& env, bool checking, std::string* m) {
    PublicKeyBytes alice = public_key(env.pubring, ALICE_ID);
    MessageCapture cap;
    int r = zuk::warn_key_use(env.pubring, alice.pos, ALICE, checking);
    *m = cap.text();
    return r;
}

// Alice's user ID trust byte in the keyring copy.
size_t alice_uid_trust_at(const KeyringEnv& env) {
    // Packet 3, counted from 0, is the trust packet after the first user ID, so this relies on
    // Alice's key coming first in the ring. Adding 2 steps over the CTB and a one-byte length.
    auto p = walk_packets(read_file(env.pubring));
    return p[3].offset + 2;
}

}  // namespace

TEST(PkEncryptTest, UncertainKeysAreApprovedOnceAndTheApprovalIsRemembered) {
    KeyringEnv env;
    size_t at = alice_uid_trust_at(env);
    std::string ring = read_file(env.pubring);
    ring[at] = 0x00;
    write_file(env.pubring, ring);
    // BATCHMODE would suppress the question, so it has to be off for the answers to be read.
    zuk::settings().BATCHMODE = false;
    std::string m;
    {
        Answers a("y\n");
        EXPECT_EQ(warn(env, false, &m), 0);
    }
    EXPECT_NE(m.find("not certified with a trusted\nsignature"), std::string::npos) << m;
    EXPECT_NE(m.find("Are you sure you want to use this public key (y/N)? "), std::string::npos);
    // The yes is written to the keyring file as bit 0x80 of the trust byte; the next call reads it
    // from there.
    EXPECT_EQ(uint8_t(read_file(env.pubring)[at]), 0x80);
    {
        // No answer is supplied: the call succeeds because the stored approval replaces the
        // question.
        Answers a("");
        EXPECT_EQ(warn(env, false, &m), 0);
    }
    EXPECT_NE(m.find("But you previously approved using this public key anyway.\n"), std::string::npos) << m;
    EXPECT_EQ(m.find("Are you sure"), std::string::npos);

    // ring is still the copy read at the start, so writing it back also wipes the stored approval.
    // The value 2 selects the other wording, and a no gives -1 and leaves the byte as it was.
    ring[at] = 0x02;
    write_file(env.pubring, ring);
    {
        Answers a("n\n");
        EXPECT_EQ(warn(env, false, &m), -1);
    }
    EXPECT_NE(m.find("not certified with enough trusted\nsignatures"), std::string::npos) << m;
    EXPECT_EQ(uint8_t(read_file(env.pubring)[at]), 0x02);

    // Checking a signature, in BATCHMODE and in filter mode: warn, never ask.
    ring[at] = 0x01;
    write_file(env.pubring, ring);
    EXPECT_EQ(warn(env, true, &m), 0);
    EXPECT_NE(m.find("This public key is not trusted to actually belong to:\n\"" + std::string(ALICE)), std::string::npos);
    zuk::settings().BATCHMODE = true;
    EXPECT_EQ(warn(env, false, &m), 0);
    // BATCHMODE is switched off again so that filter mode alone has to keep the question away.
    zuk::settings().BATCHMODE = false;
    zuk::run_flags().filter_mode = true;
    EXPECT_EQ(warn(env, false, &m), 0);
    EXPECT_EQ(m.find("Are you sure"), std::string::npos);
    // Going on without asking is not an approval: the 0x80 bit must not be set.
    EXPECT_EQ(uint8_t(read_file(env.pubring)[at]), 0x01);
}

TEST(PkEncryptTest, RevokedKeyIsRefusedButASignatureCheckGoesOn) {
    KeyringEnv env;
    std::string carol = env.file("carol.zuk");
    write_file(carol, read_file(vector_path("carol-revoked.zuk")));
    std::string m;
    for (bool checking : {false, true}) {
        MessageCapture cap;
        int r = zuk::warn_key_use(carol, 0, "Carol", checking);
        m = cap.text();
        // A revoked key stops encryption with -1, while a signature check gets 1, which is neither
        // the refusal nor the plain 0 of a usable key.
        EXPECT_EQ(r, checking ? 1 : -1);
        EXPECT_NE(m.find("This key has been revoked by its owner"), std::string::npos) << m;
        EXPECT_NE(m.find(checking ? "this signature is a forgery" : "You cannot use this revoked key."),
                  std::string::npos);
    }
}

TEST(PkEncryptTest, RandomlyCorruptedMessagesFailCleanly) {
    // Seeds are printed by the trace, so a failure can be replayed.
    std::string file = read_file(vector_path("to-both.zuk"));
    KeyringEnv env({"alice pass"});
    for (uint32_t seed = 1; seed <= 150; seed++) {
        SCOPED_TRACE(seed);
        std::string bad = file, noise = random_bytes(8, seed);
        // noise[0] gives one to three changes, byte pairs from noise[1] on give their places, and
        // noise[7] gives a mask from 1 to 255, which is never zero, so each change alters the byte
        // it hits.
        int changes = 1 + uint8_t(noise[0]) % 3;
        for (int i = 0; i < changes; i++) {
            size_t at = (uint8_t(noise[1 + 2 * i]) << 8 | uint8_t(noise[2 + 2 * i])) % 300;  // the key packets and more
            bad[at] = char(bad[at] ^ (1 + uint8_t(noise[7]) % 255));
        }
        // Each tenth seed also cuts the file to at most 255 bytes, possibly to none.
        if (seed % 10 == 0) bad.resize(uint8_t(noise[3]) % bad.size());
        Decrypted d = decrypt(env, bad);
        // Success is allowed, since damage may miss whatever Alice's key needs. A result other
        // than 1 has to come with a message.
        EXPECT_LE(d.status, 1);
        if (d.status != 1) { EXPECT_FALSE(d.messages.empty()); }
    }
}

TEST(PkEncryptTest, InflatingOnTheWayGivesWhatTheInflationStageWould) {
    KeyringEnv env({"alice pass"});
    std::string in = env.file("cipher.$20"), out = env.file("plain.$21"), plain = env.file("plain.$22");
    write_file(in, read_file(vector_path("to-alice.zuk")));
    {
        MessageCapture cap;
        ASSERT_EQ(zuk::decryptfile(in, out), 1) << cap.text();
        ASSERT_EQ(zuk::strip_literal(out, plain, nullptr, nullptr), 0);  // a literal packet, inflated already
    }
    EXPECT_EQ(read_file(plain), read_file(vector_path("data.bin")));

    // A compressed packet whose deflate data is broken: only the inflation fails.
    int status = 0;
    // 0xA3 and 0x01 open a compressed packet. The first 0xFF then starts a deflate block of the
    // reserved type 3, which inflation has to reject.
    std::string file = encrypt(env, {"alice"}, bytes({0xA3, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}), &status);
    ASSERT_EQ(status, 0);
    write_file(in, file);
    MessageCapture cap;
    // The session key and check prefix are sound here, so the failure has its own status and must
    // not be reported as corrupted plaintext.
    EXPECT_EQ(zuk::decryptfile(in, out), zuk::DECRYPT_INFLATE_FAILED) << cap.text();
    EXPECT_EQ(cap.text().find("Decrypted plaintext is corrupted"), std::string::npos) << cap.text();
}

TEST(PkEncryptTest, LiteralPacketAndSignatureAreTakenOnTheWay) {
    KeyringEnv env({"alice pass", "bob pass"});
    std::string in = env.file("cipher.$23"), out = env.file("plain.$24");
    {
        // A binary literal packet: the output is the plaintext itself.
        write_file(in, read_file(vector_path("to-alice.zuk")));
        // Passing a literal_strip makes decryptfile go one stage further, so no strip_literal call
        // is needed before comparing the output.
        zuk::literal_strip ls;
        MessageCapture cap;
        ASSERT_EQ(zuk::decryptfile(in, out, &ls), 1) << cap.text();
        EXPECT_TRUE(ls.stripped);
        EXPECT_FALSE(ls.signature_taken);
        EXPECT_EQ(read_file(out), read_file(vector_path("data.bin")));
    }
    {
        // Signed, then encrypted: the signature is taken with the literal
        // packet when the stripper accepts one, and checks good.
        int status = 0;
        std::string packets = read_file(vector_path("signed-md5.zuk"));
        write_file(in, encrypt(env, {"bob"}, packets, &status));
        ASSERT_EQ(status, 0);
        zuk::literal_strip ls;
        // This must be set before decryptfile runs, as the signature is taken while the data
        // passes through.
        ls.accept_signature = true;
        MessageCapture cap;
        ASSERT_EQ(zuk::decryptfile(in, out, &ls), 1) << cap.text();
        ASSERT_TRUE(ls.stripped && ls.signature_taken);
        zuk::signature_report report;
        // The signature comes from ls and the signed data from the output file, so the check needs
        // both results of the decryption above.
        EXPECT_EQ(zuk::check_signaturefile(ls, out, out, &report, nullptr), 0);
        EXPECT_TRUE(report.good) << cap.text();
        EXPECT_EQ(read_file(out), read_file(vector_path("data.bin")));
    }
    {
        // A stripped packet cut short fails as the literal stage would.
        int status = 0;
        // The length field says 0x1000, or 4096: six bytes of fields and 4090 of data, of which
        // only the five of "short" are there.
        std::string packets = bytes({0xA3, 0x01}) + zlib_raw_deflate(bytes({0xAD, 0x10, 0x00, 'b', 0, 0, 0, 0, 0}) + "short", 13, 5);
        write_file(in, encrypt(env, {"alice"}, packets, &status));
        ASSERT_EQ(status, 0);
        zuk::literal_strip ls;
        MessageCapture cap;
        // The decryption itself still counts as done. The cut is kept in ls and becomes a failure
        // with its message when report_literal_strip is called, so a caller must not skip that
        // call.
        EXPECT_EQ(zuk::decryptfile(in, out, &ls), 1);
        EXPECT_EQ(zuk::report_literal_strip(ls, out), zuk::LITERAL_STRIP_FAILED);
        EXPECT_NE(cap.text().find("is truncated"), std::string::npos) << cap.text();
    }
}
