// Checking key signatures and document signatures against the fixtures made
// by an independent implementation, and against tampered copies of them.
#include <gtest/gtest.h>

#include <cstdio>

#include "file_stages.h"
#include "format/framing_capture.h"
#include "packets/compress.h"
#include "packets/literal.h"
#include "format/framing.h"
#include "packets/pk_encrypt.h"
#include "packets/sig_digest.h"
#include "packets/literal_strip.h"
#include "packets/sigcheck.h"
#include "packets/signature.h"
#include "pk_fixture.h"
#include "send_stages.h"

using namespace zuktest;
using namespace pktest;

namespace {

// One single-byte change to the keyring fixture and the status it must lead to. Offsets count from
// the signature packet's type byte, so its three-byte header takes 0 to 2 and the version byte
// sits at 3.
struct KeySigCase {
    const char* name;
    size_t offset;  // in the signature packet; SIZE_MAX: in the key packet
    int value;      // new byte value, or -1 to flip bit 0
    int expected;   // status, or 1 for "any failure"
};

// Works on a copy, so callers can derive many damaged variants from one intact string. The caller
// must keep `at` inside the string. A flip is sure to change the byte (0x10 becomes 0x11), while a
// written value could equal the old one.
std::string set_byte(std::string s, size_t at, int value) {
    s[at] = value < 0 ? char(s[at] ^ 1) : char(value);
    return s;
}

}  // namespace

// Checks a certification and a compromise certificate through the same helper, and also the
// signer, class and time that come back with status 0.
TEST(SigcheckKeyTest, FixtureCertificationAndCompromiseCertificateCheckGood) {
    KeyringEnv env;
    std::string ring = read_file(env.pubring);
    auto p = walk_packets(ring);
    // Later lines and tests address packets by index: p[4] is Bob's key packet and p[8] is Alice's
    // certification of it. A fixture with another packet order would need those indexes changed,
    // and the count of ten catches a packet added or dropped.
    ASSERT_EQ(p.size(), 10u);
    std::string signer;
    uint32_t ts = 0;
    uint8_t cls = 0;
    // The length given is that of the whole key packet, header included, because the offset points
    // at its type byte.
    EXPECT_EQ(check_key_sig_file(env.pubring, p[4].offset, p[4].header + p[4].length, BOB, p[8].offset, &signer,
                                 &ts, &cls),
              0);
    EXPECT_EQ(signer, ALICE);
    EXPECT_EQ(cls, 0x10);
    EXPECT_STREQ(zuk::date_time_string(ts), "2024/03/05 12:00 GMT");

    // Carol's compromise certificate covers her key packet alone and is
    // checked with her own key, found in the same file.
    std::string carol = env.file("carol.zuk");
    write_file(carol, read_file(vector_path("carol-revoked.zuk")));
    auto c = walk_packets(read_file(carol));
    // The user ID passed here belongs to nobody in the file. Status 0 therefore shows that the
    // string plays no part in the digest for class 0x20, unlike class 0x10, where another user ID
    // makes the check fail.
    EXPECT_EQ(check_key_sig_file(carol, c[0].offset, c[0].header + c[0].length, "ignored", c[1].offset,
                                 &signer, &ts, &cls),
              0);
    EXPECT_EQ(cls, 0x20);
    EXPECT_EQ(signer, "Carol Revoked <carol@example.org>");
    EXPECT_STREQ(zuk::date_time_string(ts), "2024/04/01 12:00 GMT");
}

TEST(SigcheckKeyTest, MalformedUnsupportedAndTamperedCertificationsGetTheirStatus) {
    // Fields by offset: version 3, hashed count 4, class 5, timestamp 6 to 9, key ID 10 to 17,
    // public-key algorithm 18, digest algorithm 19, check bytes 20 and 21, bit count 22 and 23,
    // number from 24. Damage to the number at 60 gives an RSA result that can't be foreseen, so
    // that row accepts whichever failure follows.
    const KeySigCase cases[] = {
        {"version 4", 3, 4, zuk::SIGCHK_UNSUPPORTED},
        {"hashed count 7", 4, 7, zuk::SIGCHK_UNSUPPORTED},
        {"class 0x14", 5, 0x14, zuk::SIGCHK_UNSUPPORTED},
        {"class 0x11 accepted, digest differs", 5, 0x11, zuk::SIGCHK_BAD_SIGNATURE},
        {"timestamp changed", 7, -1, zuk::SIGCHK_BAD_SIGNATURE},
        {"signer key ID unknown", 17, -1, zuk::SIGCHK_NO_KEY},
        {"public-key algorithm 2", 18, 2, zuk::SIGCHK_BAD_PK_ALGORITHM},
        {"digest algorithm SHA-1", 19, 2, zuk::SIGCHK_BAD_DIGEST_ALGORITHM},
        {"check byte", 20, -1, zuk::SIGCHK_BAD_CHECK_BYTES},
        {"one-byte length form", 0, 0x88, zuk::SIGCHK_MALFORMED},
        {"not a signature", 0, 0xB4, zuk::SIGCHK_MALFORMED},
        {"number bit count", 22, 0x05, zuk::SIGCHK_MALFORMED},
        {"signature number", 60, -1, 1},
        {"certified key's modulus", SIZE_MAX, -1, zuk::SIGCHK_BAD_SIGNATURE},
    };
    for (const KeySigCase& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh environment for each row puts back an intact keyring. Without it the ring read
        // below would still carry the previous row's damage and the cases would add up.
        KeyringEnv env;
        std::string ring = read_file(env.pubring);
        auto p = walk_packets(ring);
        // The key packet row lands 40 bytes into Bob's packet, within the modulus. That alters
        // what was certified and leaves Alice's key alone, so the signer is still found and the
        // check gets as far as comparing digests.
        size_t at = k.offset == SIZE_MAX ? p[4].offset + 40 : p[8].offset + k.offset;
        // The change keeps the file's length, so the offsets taken from the intact ring stay valid
        // even when a type byte is overwritten.
        write_file(env.pubring, set_byte(ring, at, k.value));
        MessageCapture cap;
        int status = check_key_sig_file(env.pubring, p[4].offset, p[4].header + p[4].length, BOB, p[8].offset,
                                        nullptr, nullptr, nullptr);
        // An expected value of 1 is a marker and not a status: any negative result satisfies it.
        // The helper's own 1, returned when the file can't be opened, would fail this comparison
        // instead of passing as a match.
        if (k.expected == 1)
            EXPECT_LT(status, 0);
        else
            EXPECT_EQ(status, k.expected);
    }
}

// The first half changes what the signature is checked against, the second cuts the signature
// itself short, and the two must give different statuses.
TEST(SigcheckKeyTest, OtherUserIdAndTruncatedPacketFail) {
    KeyringEnv env;
    std::string ring = read_file(env.pubring);
    auto p = walk_packets(ring);
    MessageCapture cap;
    // Only the ending differs, .com for .org. The packets are intact, so the failure comes from
    // the user ID being part of the digest.
    EXPECT_EQ(check_key_sig_file(env.pubring, p[4].offset, p[4].header + p[4].length, "Bob Example <bob@example.com>",
                                 p[8].offset, nullptr, nullptr, nullptr),
              zuk::SIGCHK_BAD_SIGNATURE);
    // The cut falls inside the signature packet, whose length field still promises more bytes than
    // remain. Bob's key at p[4] lies before the cut and stays readable.
    write_file(env.pubring, ring.substr(0, p[8].offset + 100));
    EXPECT_EQ(check_key_sig_file(env.pubring, p[4].offset, p[4].header + p[4].length, BOB, p[8].offset, nullptr,
                                 nullptr, nullptr),
              zuk::SIGCHK_MALFORMED);
    EXPECT_NE(cap.text().find("Badly-formed or corrupted signature certificate"), std::string::npos);
}

// ---- document signatures ----

namespace {

// What one run of the signature stage left behind, gathered so that tests can compare the status,
// the messages and the report with each other. An empty output can mean that no file was written
// or that the file was empty.
struct DocResult {
    int status;
    std::string messages;
    std::string output;
    std::string name;
    zuk::signature_report report;
};

// Runs the signature stage into a fixed output name in the scratch directory. The optional state
// is handed straight through, so a test can set it beforehand and look at it afterwards.
DocResult check_doc(const KeyringEnv& env, const std::string& signed_file, bool detached = false,
                    zuk::sigcheck_state* state = nullptr) {
    DocResult r;
    std::string out = env.file("result.$09");
    // A test may call this many times with the same output name. Removing the old file first keeps
    // an earlier run's data from being taken for the result of a run that wrote nothing.
    remove(out.c_str());
    MessageCapture cap;
    r.status = zuk::check_signaturefile(signed_file, out, detached, &r.name, &r.report, state);
    r.messages = cap.text();
    r.output = file_exists(out) ? read_file(out) : "";
    return r;
}

// The fixture's packet file with the compressed layer taken off.
std::string inflated(const KeyringEnv& env, const std::string& fixture) {
    // The result is a path, not the bytes. decompress_file reports success as 1, whereas the
    // signature stage uses 0.
    std::string out = env.file(fixture + ".inflated");
    MessageCapture cap;
    EXPECT_EQ(zuk::decompress_file(vector_path(fixture), out), 1);
    return out;
}

// Judges by the message alone, independently of report.good, so that tests can hold the two
// against each other.
bool good(const DocResult& r) {
    return r.messages.find("Good signature") != std::string::npos;
}

}  // namespace

// Four routes to a good signature: a binary file with MD5, a text file with SHA-1, a message that
// must be decrypted first, and a signature whose data is in another file.
TEST(SigcheckDocTest, FixtureSignaturesCheckGoodAndWriteTheData) {
    {
        KeyringEnv env;
        DocResult r = check_doc(env, inflated(env, "signed-md5.zuk"));
        EXPECT_EQ(r.status, 0);
        // The key ID in the message is the last four bytes of the full ID: ALICE_ID ends in 6F D7
        // EF 8D, hence 6FD7EF8D.
        EXPECT_NE(r.messages.find("\nGood signature from user \"Alice Example <alice@example.org>\".\n"
                                  "Signature made 2024/03/10 15:00 GMT using 1024-bit key, key ID 6FD7EF8D\n"),
                  std::string::npos)
            << r.messages;
        EXPECT_TRUE(r.report.good && !r.report.bad && !r.report.separate);
        EXPECT_EQ(r.name, "data.bin");
        EXPECT_EQ(r.output, read_file(vector_path("data.bin")));
    }
    {
        KeyringEnv env;
        DocResult r = check_doc(env, inflated(env, "signed-text-sha1.zuk"));
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.messages.find("Good signature from user \"Bob Example <bob@example.org>\""), std::string::npos);
        EXPECT_NE(r.messages.find("using 2048-bit key, key ID BFA74DED\n"
                                  "Signature made using the SHA1 message digest algorithm.\n"),
                  std::string::npos)
            << r.messages;
        EXPECT_EQ(r.output, read_file(vector_path("plain.txt")));
    }
    {
        // Signed, then encrypted to Bob: decrypt (inflating on the way), check.
        KeyringEnv env;
        std::string dec = env.file("dec.$01");
        {
            // The inner scope ends this capture before check_doc starts its own, so the decryption
            // messages stay out of the result.
            MessageCapture cap;
            // No passphrase has to be asked for, because KeyringEnv has already handed over Bob's.
            // Success is 1 here, as with decompress_file.
            ASSERT_EQ(zuk::decryptfile(vector_path("signed-encrypted.zuk"), dec), 1) << cap.text();
        }
        DocResult r = check_doc(env, dec);
        EXPECT_TRUE(good(r)) << r.messages;
        EXPECT_EQ(r.output, read_file(vector_path("plain.txt")));
    }
    {
        // A signature alone: the text is the second file argument.
        KeyringEnv env;
        zuk::sigcheck_state state;
        // Naming the signed file in the state saves the stage from having to find it, which the
        // next test leaves to the output name.
        state.signed_text_file = vector_path("data.bin");
        DocResult r = check_doc(env, vector_path("data.sig"), false, &state);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(good(r)) << r.messages;
        EXPECT_EQ(r.name, "");
        EXPECT_TRUE(r.report.separate);
        EXPECT_NE(r.messages.find("has signature, but with no text."), std::string::npos);
        EXPECT_NE(r.messages.find("Signature and text are separate.  No output file produced."), std::string::npos);
        EXPECT_EQ(r.output, "");
    }
}

// The output name data.$00 without its extension gives the file to try, data. The first call finds
// it there, and the second runs after it has been removed.
TEST(SigcheckDocTest, SeparateSignatureFindsItsTextByTheOutputName) {
    KeyringEnv env;
    write_file(env.file("data"), read_file(vector_path("data.bin")));
    std::string sig = env.file("data.sig");
    write_file(sig, read_file(vector_path("data.sig")));
    std::string name;
    zuk::signature_report report;
    MessageCapture cap;
    EXPECT_EQ(zuk::check_signaturefile(sig, env.file("data.$00"), false, &name, &report), 0);
    EXPECT_NE(cap.text().find("Text is assumed to be in file '" + env.file("data") + "'"), std::string::npos);
    EXPECT_TRUE(report.good) << cap.text();

    // No text anywhere and BATCHMODE: nothing to ask, the stage fails.
    remove(env.file("data").c_str());
    EXPECT_EQ(zuk::check_signaturefile(sig, env.file("data.$00"), false, &name), -1);
}

// The flag splits the input in two: the data goes to result.$09 and the signature to result.sig,
// the output's name with another extension.
TEST(SigcheckDocTest, DetachedFlagWritesTheSignatureUnchangedBesideTheData) {
    KeyringEnv env;
    std::string in = inflated(env, "signed-md5.zuk");
    std::string packets = read_file(in);
    auto p = walk_packets(packets);
    DocResult r = check_doc(env, in, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, read_file(vector_path("data.bin")));
    // The comparison covers the signature packet from its type byte on, so a header written in
    // another form would fail too.
    EXPECT_EQ(read_file(env.file("result.sig")), packets.substr(0, p[0].end()));
    EXPECT_NE(r.messages.find("Writing signature certificate to"), std::string::npos);
}

// Flips one bit at a time at sampled positions. Both the message and the report must deny a good
// signature at each of them.
TEST(SigcheckDocTest, TamperedDataOrSignatureIsNeverGood) {
    KeyringEnv env;
    std::string in = inflated(env, "signed-md5.zuk");
    std::string packets = read_file(in);
    auto p = walk_packets(packets);
    ASSERT_EQ(p.size(), 2u);
    size_t sig_end = p[0].end();
    // The second 1 is the name's length byte, so the data starts 1 + 1 + 8 + 4 = 14 bytes into the
    // literal packet's body.
    size_t data_start = p[1].offset + p[1].header + 1 + 1 + 8 + 4;  // mode, name "data.bin", timestamp
    std::vector<size_t> spots;
    // The hashed fields (class, timestamp), the check bytes and the number's
    // magnitude (its bit count is not part of what is signed).
    for (size_t i = 5; i < 10; i++) spots.push_back(i);
    spots.push_back(20);
    spots.push_back(21);
    for (size_t i = 24; i < sig_end; i += 3) spots.push_back(i);
    for (size_t i = data_start; i < packets.size(); i += 37) spots.push_back(i);
    // Steps of 37 can pass over the final byte, so it is added by itself. A digest that stopped
    // one byte early would show up here.
    spots.push_back(packets.size() - 1);
    std::string tampered = env.file("tampered");
    for (size_t at : spots) {
        write_file(tampered, set_byte(packets, at, -1));
        DocResult r = check_doc(env, tampered);
        EXPECT_FALSE(good(r)) << "byte " << at;
        EXPECT_FALSE(r.report.good) << "byte " << at;
        // Damaged data leaves the signature readable, so the digests are compared and the verdict
        // is a bad signature. Damage inside the signature may stop the check earlier with another
        // message, so no wording is demanded for it.
        if (at >= data_start) {
            EXPECT_NE(r.messages.find("Bad signature from user"), std::string::npos) << at;
            EXPECT_TRUE(r.report.bad) << at;
        }
    }
}

TEST(SigcheckDocTest, BadInputGetsItsMessageAndStatus) {
    struct Case {
        const char* name;
        size_t at;
        int value;
        // The status says whether the stage could carry on with the data, not whether the
        // signature holds. Rows with 0 have a signature that failed its check, yet the data is
        // written; -1 means the packets themselves were refused.
        int status;
        const char* message;
    } cases[] = {
        {"one-byte length form", 0, 0x88, -1, "Badly-formed or corrupted signature certificate"},
        {"class 2", 5, 2, -1, "Unsupported packet format"},
        {"digest algorithm 3", 19, 3, -1, "Unsupported packet format"},
        {"SHA-1 named, MD5 inside", 19, 2, 0, "Unrecognized message digest algorithm"},
        {"check bytes", 21, -1, 0, "RSA-decrypted block is corrupted"},
        {"signer not in keyring", 17, -1, 0, "Can't find the right public key-- can't check signature integrity"},
        {"literal mode byte", SIZE_MAX, 'x', -1, "Illegal mode byte 78 in literal packet"},
    };
    KeyringEnv env;
    std::string packets = read_file(inflated(env, "signed-md5.zuk"));
    auto p = walk_packets(packets);
    std::string bad = env.file("bad");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SIZE_MAX stands for the first body byte of the literal packet, its mode. The row writes
        // 'x', which is 0x78, and the expected message shows that value in hex.
        size_t at = c.at == SIZE_MAX ? p[1].offset + p[1].header : c.at;
        write_file(bad, set_byte(packets, at, c.value));
        DocResult r = check_doc(env, bad);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
        EXPECT_FALSE(good(r));
        if (c.status == 0) { EXPECT_EQ(r.output, read_file(vector_path("data.bin"))); }  // still written on
    }

    // Truncated files: inside the signature, and inside the signed data.
    for (size_t keep : {size_t(100), packets.size() - 10}) {
        SCOPED_TRACE(keep);
        write_file(bad, packets.substr(0, keep));
        DocResult r = check_doc(env, bad);
        EXPECT_EQ(r.status, -1);
        EXPECT_FALSE(good(r));
        EXPECT_EQ(r.output, "");
    }
}

// With charset_retry at 1 a bad signature is answered by -1, no message, and the counter moved to
// 2, which leaves room for a second reading. Without that setting the same damage gives a message
// and status 0.
TEST(SigcheckDocTest, BadSignatureDuringTheFirstCharsetReadingIsNotReported) {
    KeyringEnv env;
    std::string packets = read_file(inflated(env, "signed-md5.zuk"));
    std::string bad = env.file("bad");
    write_file(bad, set_byte(packets, packets.size() - 1, -1));
    zuk::sigcheck_state state;
    state.charset_retry = 1;
    DocResult r = check_doc(env, bad, false, &state);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(state.charset_retry, 2);
    EXPECT_EQ(r.messages.find("Bad signature"), std::string::npos);
}

namespace {

// What a compressed packet of signed data comes to through the receiving
// stages: inflated into a file and checked from there (staged), or checked
// on the way while the literal packet is stripped (through).
struct SignedOutcome {
    // decompress_file's 1 is turned into 0 so that both routes share one scale. What follows is
    // check_signaturefile's own result, which can also be 1, as for a signature followed by other
    // packets.
    int status = 0;
    std::string messages;
    std::string output;  // when the stages succeeded
    std::string name;
    zuk::signature_report report;
    bool through = false;  // the signature was checked on the way
};

// A compressed packet of the bytes, as the sending side writes it.
std::string squished(const KeyringEnv& env, const std::string& data) {
    // Both scratch files are overwritten on each call, so the returned string is the result to
    // keep. That allows one compressed packet to be built into the input of another.
    write_file(env.file("sq.in"), data);
    MessageCapture cap;
    EXPECT_EQ(pktest::squish_named(env.file("sq.in"), env.file("sq.out")), 0);
    return read_file(env.file("sq.out"));
}

// The reference route: decompression and signature check run as two separate stages with a file
// between them.
SignedOutcome staged_check(const KeyringEnv& env, const std::string& compressed) {
    SignedOutcome o;
    std::string in = env.file("in"), mid = env.file("stage.$01"), out = env.file("stage.$02");
    write_file(in, compressed);
    MessageCapture cap;
    o.status = zuk::decompress_file(in, mid) == 1 ? 0 : -1;
    if (o.status == 0) o.status = zuk::check_signaturefile(mid, out, false, &o.name, &o.report);
    o.messages = cap.text();
    if (o.status == 0) o.output = read_file(out);
    // The other route uses the same two names, so they are cleared here to keep it from reading
    // this one's leftovers.
    remove(mid.c_str());
    remove(out.c_str());
    return o;
}

// The one-pass route. If the signature could not be taken during decompression, it falls back to
// the separate stage, as a caller would have to.
SignedOutcome checked_through(const KeyringEnv& env, const std::string& compressed) {
    SignedOutcome o;
    std::string in = env.file("in"), mid = env.file("stage.$01"), out = env.file("stage.$02");
    write_file(in, compressed);
    MessageCapture cap;
    zuk::literal_strip ls;
    // Must be set before decompress_file runs, since the signature is picked up while the packets
    // pass through.
    ls.accept_signature = true;
    o.status = zuk::decompress_file(in, mid, &ls) == 1 ? 0 : -1;
    o.through = o.status == 0 && ls.signature_taken;
    if (o.through) {
        // By now mid holds the bare data and no packets, so input and output are the same file.
        // This overload works from the signature and digest kept in ls.
        o.status = zuk::check_signaturefile(ls, mid, mid, &o.report, nullptr);
        o.name = ls.name;
        if (o.status == 0) o.output = read_file(mid);
    } else if (o.status == 0) {
        // The fallback reads packets from mid, so the literal packet must not have been stripped
        // from it already.
        EXPECT_FALSE(ls.stripped);
        o.status = zuk::check_signaturefile(mid, out, false, &o.name, &o.report);
        if (o.status == 0) o.output = read_file(out);
    }
    o.messages = cap.text();
    remove(mid.c_str());
    remove(out.c_str());
    return o;
}

}  // namespace

// Runs each input through both routes and requires the same status, messages, data, name and
// report, so the one-pass check can't drift from the staged one.
TEST(SigcheckDocTest, CheckedOnTheWayAsByTheSignatureStage) {
    KeyringEnv env;
    zuk::settings().quiet = false;
    const std::string packets = read_file(inflated(env, "signed-md5.zuk"));
    const std::string text_packets = read_file(inflated(env, "signed-text-sha1.zuk"));
    const auto p = walk_packets(packets);
    ASSERT_EQ(p.size(), 2u);
    const std::string sig = packets.substr(0, p[0].end());
    const std::string literal = packets.substr(p[1].offset);
    const size_t data_at = p[1].header + 1 + 1 + 8 + 4;  // in the literal: mode, name "data.bin", timestamp
    // The same literal packet with no length field: its data runs to the end.
    const std::string to_end = "\xAF" + literal.substr(p[1].header);
    struct Case {
        const char* what;
        std::string inner;  // the inflated packets
        // Whether the signature is expected to be taken on the way. It is false where the
        // signature or literal header is refused, or where something other than a literal packet
        // follows, and then the fallback must still give the staged result.
        bool through;
        int status;
        const char* message;
    } cases[] = {
        {"good", packets, true, 0, "Good signature from user"},
        {"data changed", set_byte(packets, p[1].offset + data_at + 3, -1), true, 0, "Bad signature from user"},
        {"signature number changed", set_byte(packets, 60, -1), true, 0, "Malformed or obsolete signature"},
        {"timestamp changed", set_byte(packets, 7, -1), true, 0, "Bad signature"},
        {"signer not in keyring", set_byte(packets, 17, -1), true, 0, "Can't find the right public key"},
        {"check bytes", set_byte(packets, 21, -1), true, 0, "RSA-decrypted block is corrupted"},
        {"SHA-1 named, MD5 inside", set_byte(packets, 19, 2), true, 0, "Unrecognized message digest algorithm"},
        {"literal without a length field", sig + to_end, true, 0, "Good signature"},
        {"bytes after the literal packet", packets + "more", true, 0, "Good signature"},
        {"data cut short", packets.substr(0, packets.size() - 10), true, -1, "Signed data is incomplete"},
        {"one-byte length form", set_byte(packets, 0, 0x88), false, -1, "Badly-formed"},
        {"class 2", set_byte(packets, 5, 2), false, -1, "Unsupported packet format"},
        {"literal mode byte", set_byte(packets, p[1].offset + p[1].header, 'x'), false, -1, "Illegal mode byte"},
        {"text mode", text_packets, true, 0, "Good signature"},
        {"other packets after the signature", sig + squished(env, literal), false, 1, ""},
        {"signature cut short", packets.substr(0, 40), false, -1, "Badly-formed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string compressed = squished(env, c.inner);
        SignedOutcome staged = staged_check(env, compressed);
        SignedOutcome one = checked_through(env, compressed);
        EXPECT_EQ(one.through, c.through);
        EXPECT_EQ(staged.status, c.status) << staged.messages;
        EXPECT_EQ(one.status, staged.status);
        EXPECT_EQ(one.messages, staged.messages);
        EXPECT_NE(staged.messages.find(c.message), std::string::npos) << staged.messages;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole data.
        EXPECT_TRUE(one.output == staged.output);
        EXPECT_EQ(one.name, staged.name);
        EXPECT_EQ(one.report.good, staged.report.good);
        EXPECT_EQ(one.report.bad, staged.report.bad);
    }
}

// Builds the certification from its parts, then checks it twice: with a keyring that lacks the
// signer and with one that has her.
TEST(SigcheckKeyTest, CertificationOfClass0x13MadeHereChecksGood) {
    // Alice certifies Bob's key and user ID with class 0x13, by hand.
    KeyringEnv env;
    std::string ring = read_file(env.pubring);
    auto p = walk_packets(ring);
    std::string key = ring.substr(p[4].offset, p[4].header + p[4].length);
    zuk::rsa_secret_key k;
    uint8_t uid[256] = {};
    zuk::mpr_set_precision(zuk::MAX_UNITS);
    {
        MessageCapture cap;
        // Alice's passphrase was handed over by KeyringEnv. An assertion is used because nothing
        // below makes sense without the unlocked key.
        ASSERT_EQ(zuk::unlock_secret_key(zuk::FIND_QUIET, env.secring, ALICE_ID, nullptr, nullptr, nullptr, uid, k),
                  0);
    }
    zuk::sig_digest ctx;
    zuk::sig_digest_init(&ctx, false);
    // The order is fixed: the whole key packet with its header, then the user ID. Class and
    // timestamp are signed too but are not fed here; the class goes to make_signature_packet as an
    // argument.
    zuk::sig_digest_update(&ctx, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    zuk::sig_digest_update(&ctx, reinterpret_cast<const uint8_t*>(BOB), strlen(BOB));
    uint8_t sig[zuk::MAX_SIG_PACKET];
    MessageCapture cap;
    zuk::digest_handoff h;
    int len = zuk::make_signature_packet(sig, &ctx, 0x13, k, h);
    // Stops before a failure value could be converted to a size when the packet is copied below.
    ASSERT_GT(len, 0);
    std::string file = env.file("cert.zuk");
    // The file holds the key packet at offset 0 and the signature right behind it, so key.size()
    // serves as both the key's length and the signature's offset.
    write_file(file, key + std::string(reinterpret_cast<char*>(sig), size_t(len)));
    std::string signer;
    uint8_t cls = 0;
    EXPECT_EQ(check_key_sig_file(file, 0, key.size(), BOB, key.size(), &signer, nullptr, &cls),
              zuk::SIGCHK_NO_KEY);  // the signer is looked up in the keyring given
    zuk::BufferedFileHandle f = zuk::open_buffered_reader(file, false);
    uint32_t ts = 0;
    // Called directly because the helper looks for the signer in the file that holds the packets.
    // Here the packets come from the new file and Alice's key from the fixture ring.
    EXPECT_EQ(zuk::check_key_signature(*f, 0, int(key.size()), BOB, *f, long(key.size()), env.pubring, signer, ts, cls),
              0);
    f.reset();
    EXPECT_EQ(cls, 0x13);
    EXPECT_EQ(signer, ALICE);
}

// The seed fixes the whole damage, so a failing trace can be repeated. The checks are rules that
// must hold for any damage, not results expected of particular seeds.
TEST(SigcheckDocTest, RandomlyCorruptedSignedFilesFailCleanly) {
    // Bytes of the signature and the literal header changed (and at times
    // the file cut short): never a good signature unless every change missed
    // what is signed (the signature number's bit count, the literal
    // packet's name and date) and the data came out whole.
    KeyringEnv env;
    std::string packets = read_file(inflated(env, "signed-md5.zuk"));
    const size_t sig_end = walk_packets(packets)[0].end();
    const std::string data = read_file(vector_path("data.bin"));
    std::string bad = env.file("bad");
    int good_ones = 0;
    for (uint32_t seed = 1; seed <= 150; seed++) {
        SCOPED_TRACE(seed);  // replays the case
        // Of the eight noise bytes, the first gives the number of changes (1 to 3), the next six
        // give up to three positions as pairs, and the last gives the XOR value.
        std::string s = packets, noise = random_bytes(8, seed);
        int changes = 1 + uint8_t(noise[0]) % 3;
        bool signed_part_changed = false;
        for (int i = 0; i < changes; i++) {
            // Two bytes form a 16-bit number reduced to 0 to 199: 0x01 and 0x2C make 300, which
            // becomes position 100.
            size_t at = (uint8_t(noise[1 + 2 * i]) << 8 | uint8_t(noise[2 + 2 * i])) % 200;  // signature and header
            // The XOR value lies between 1 and 255. Zero would leave the byte as it was and count
            // as damage that never happened.
            s[at] = char(s[at] ^ (1 + uint8_t(noise[7]) % 255));
            if (at < sig_end && at != 22 && at != 23) signed_part_changed = true;
        }
        // Every tenth seed also shortens the file. The new length is a remainder of the current
        // size, so it is smaller than before, at most 255, and may be zero.
        if (seed % 10 == 0) s.resize(uint8_t(noise[3]) % s.size());
        write_file(bad, s);
        DocResult r = check_doc(env, bad);
        EXPECT_TRUE(r.status == -1 || r.status == 0 || r.status == 1);
        if (r.status < 0) { EXPECT_FALSE(r.messages.empty()); }
        EXPECT_FALSE(r.report.good && r.report.bad);
        EXPECT_EQ(r.report.good, good(r)) << r.messages;
        if (r.report.good) {
            good_ones++;
            EXPECT_FALSE(signed_part_changed) << r.messages;
            EXPECT_TRUE(r.output == data);
        }
    }
    EXPECT_LT(good_ones, 150);  // the damage was seen at all
}

// Changes the digest after decompression has computed it, so the file and the signature stay
// intact and the comparison alone decides.
TEST(SigcheckDocTest, DigestDifferingOnlyInItsLastByteIsBad) {
    // The check taken on the way is handed the data's digest: every byte of
    // it is compared with the signed one, the last as well as the first.
    KeyringEnv env;
    const std::string compressed = squished(env, read_file(inflated(env, "signed-md5.zuk")));
    std::string in = env.file("in"), mid = env.file("stage.$01");
    write_file(in, compressed);
    // -1 leaves the digest untouched as a control. With MD5's 16 bytes the other rounds change
    // byte 0, byte 8 and byte 15.
    for (int changed : {-1, 0, int(zuk::MD5_DIGEST_SIZE) / 2, int(zuk::MD5_DIGEST_SIZE) - 1}) {
        SCOPED_TRACE(changed);
        MessageCapture cap;
        zuk::literal_strip ls;
        ls.accept_signature = true;
        ASSERT_EQ(zuk::decompress_file(in, mid, &ls), 1);
        // The digest in ls is of use only once a signature has been taken, so the test stops here
        // before altering it.
        ASSERT_TRUE(ls.signature_taken);
        if (changed >= 0) ls.digest[changed] ^= 0x01;
        zuk::signature_report report;
        // Status 0 is expected even in the rounds with a changed digest. The verdict has to be
        // read from the report.
        EXPECT_EQ(zuk::check_signaturefile(ls, mid, mid, &report, nullptr), 0);
        EXPECT_EQ(report.good, changed < 0);
        EXPECT_EQ(report.bad, changed >= 0);
        EXPECT_NE(cap.text().find(changed < 0 ? "Good signature" : "Bad signature"), std::string::npos);
        remove(mid.c_str());
    }
}
