// Key generation and the public-key stages' failures through the real
// binary: a key pair generated at a terminal and then used, the size
// answers, refusals without a keyboard, a missing signer key, bad input.
// (Reading the fixtures and what zuk sends to the fixture keys is covered
// by keys_cli_test.cpp.)
#include <gtest/gtest.h>

#include <unistd.h>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

std::string fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }

// A workspace holding copies of the fixture keyrings.
struct KeyWorkspace : Workspace {
    KeyWorkspace() {
        add_fixture("pubring.zuk");
        add_fixture("secring.zuk");
    }
    zuktest::RunResult run_with(const std::vector<std::string>& args, const std::string& pass = "") const {
        RunOptions o;
        if (!pass.empty()) o.env["ZUKPASS"] = pass;
        return run(args, o);
    }
};

// Keys typed at the randomness prompt: enough of them, never three alike in a row.
std::string typing(int step) {
    std::string keys;
    for (int i = 0; i < 400; i++) keys.push_back("qwertyuiopasdfghjklzxcvbnm1234567890"[(i * step) % 36]);
    return keys;
}

}  // namespace

TEST(PubkeyCli, KeyGenerationAtATerminalMakesAWorkingKeyPair) {
    KeyWorkspace ws;
    const std::string uid = "Test Person <test@example.com>";
    // Verbose, so that the trace shows where the keyrings change.
    auto r = ws.run_pty({"-kg", "-l"}, {{"enter desired number of bits: ", "1\r"},
                                        {"Enter a user ID for your public key: ", uid + "\r"},
                                        {"Enter pass phrase: ", "test words\r"},
                                        {"Enter same pass phrase again: ", "test words\r"},
                                        {"until you hear the beep:", typing(7)},
                                        {"Display secret components (y/N)?", "n\r"},
                                        {"Key generation completed.", ""}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_NE(r.screen.find("Generating an RSA key with a 512-bit modulus."), std::string::npos);

    // The self-certification is made in the new key's own block, before
    // either keyring is rewritten: then the secret keyring takes its block,
    // and the public keyring last, so that a run stopped at any point never
    // leaves a public key without its certification or its secret key.
    size_t certified = r.screen.find("Key signature certificate added.");
    ASSERT_NE(certified, std::string::npos) << r.screen;
    size_t secret_rewrite = r.screen.find("tempfile: created '" + ws.path("secring.$"), certified);
    EXPECT_NE(secret_rewrite, std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("tempfile: created '" + ws.path("pubring.$"), secret_rewrite), std::string::npos)
        << r.screen;

    // The new key stands first in both keyrings, before the old keys; the
    // backups are the keyrings as the run found them.
    std::string pub = ws.read("pubring.zuk"), sec = ws.read("secring.zuk");
    std::string old_pub = fixture("pubring.zuk"), old_sec = fixture("secring.zuk");
    EXPECT_TRUE(ws.read("secring.bak") == old_sec);
    EXPECT_TRUE(ws.read("pubring.bak") == old_pub);
    ASSERT_GT(pub.size(), old_pub.size());
    ASSERT_GT(sec.size(), old_sec.size());
    EXPECT_TRUE(pub.substr(pub.size() - old_pub.size()) == old_pub);
    EXPECT_TRUE(sec.substr(sec.size() - old_sec.size()) == old_sec);
    EXPECT_EQ(uint8_t(pub[0]), 0x99);
    EXPECT_EQ(uint8_t(sec[0]), 0x95);
    size_t key_end = 3 + (size_t(uint8_t(pub[1])) << 8 | uint8_t(pub[2]));
    EXPECT_EQ(pub.substr(key_end, 5), std::string("\xB0\x01\x87\xB4", 4) + char(uid.size()));
    size_t uid_end = key_end + 5 + uid.size();
    EXPECT_EQ(pub.substr(key_end + 5, uid.size()), uid);
    EXPECT_EQ(pub.substr(uid_end, 3), std::string("\xB0\x01\x03", 3));
    EXPECT_EQ(uint8_t(pub[uid_end + 3]), 0x89);  // the self-certification (AUTOSIGN)
    EXPECT_TRUE(ws.working_files().empty());

    auto check = ws.run_with({"-kc", "Test Person"});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

    // Encrypt to the new key and sign with it; read both back.
    ws.write("note", "a note for the new key\n");
    auto e = ws.run_with({"-es", "note", "test person", "-u", "test", "+batchmode"}, "test words");
    ASSERT_EQ(e.exit_code, 0) << e.out << e.err;
    ws.write("note", "");
    auto d = ws.run_with({"note.zuk", "-o", "back", "+batchmode"}, "test words");
    EXPECT_EQ(d.exit_code, 0) << d.out << d.err;
    EXPECT_EQ(ws.read("back"), "a note for the new key\n");
    EXPECT_NE(d.err.find("Good signature from user \"" + uid + "\"."), std::string::npos) << d.err;
    EXPECT_NE(d.err.find("using 512-bit key"), std::string::npos);
}

TEST(PubkeyCli, KeyGenerationIsRefusedWithoutAKeyboard) {
    KeyWorkspace ws;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-kg", "512", "+batchmode"}, std::vector<std::string>{"-kgf", "512"}}) {
        auto r = ws.run_with(args);
        EXPECT_EQ(r.exit_code, 4) << r.out << r.err;
        EXPECT_EQ(ws.read("pubring.zuk"), fixture("pubring.zuk"));
    }
}

TEST(PubkeyCli, BatchModeExitCodeSaysWhetherAGoodSignatureWasSeen) {
    KeyWorkspace ws;
    ws.add_fixture("signed-md5.zuk");
    auto good = ws.run_with({"signed-md5.zuk", "-o", "out", "+batchmode"});
    EXPECT_EQ(good.exit_code, 0) << good.out << good.err;

    // Without Alice's key the data is still stored, with the warning.
    std::string ring = fixture("pubring.zuk");
    ws.write("pubring.zuk", ring.substr(ring.find(std::string("\x99\x01\x0d", 3))));  // Bob's block
    auto missing = ws.run_with({"signed-md5.zuk", "-o", "out2", "+batchmode"});
    EXPECT_EQ(missing.exit_code, 1) << missing.out << missing.err;
    EXPECT_NE(missing.err.find("Can't find the right public key-- can't check signature integrity."),
              std::string::npos)
        << missing.out;
    EXPECT_EQ(ws.read("out2"), fixture("data.bin"));
}

TEST(PubkeyCli, BadInputGetsItsExitCodeAndLeavesNothingBehind) {
    struct Case {
        const char* label;
        std::string file;
        const char* pass;
        int code;
        const char* message;
    };
    std::string to_alice = fixture("to-alice.zuk");
    std::string sig = fixture("data.sig");
    std::string corrupted = to_alice;
    corrupted[40] ^= 0x10;
    const Case cases[] = {
        {"corrupted session key", corrupted, "alice pass", 31, "Decrypted plaintext is corrupted."},
        {"wrong pass phrase", to_alice, "bob pass", 31, "Error:  Bad pass phrase."},
        {"truncated signature", sig.substr(0, 100), "", 30, "Badly-formed or corrupted signature certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KeyWorkspace ws;
        ws.write("in.zuk", c.file);
        auto r = ws.run_with({"in.zuk", "-o", "out", "+batchmode"}, c.pass);
        EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(ws.exists("out"));
        EXPECT_TRUE(ws.working_files().empty());
    }

    KeyWorkspace ws;
    ws.write("letter", "text");
    auto r = ws.run_with({"-e", "letter", "nobody", "+batchmode"});
    EXPECT_EQ(r.exit_code, 21) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Encryption error"), std::string::npos);
    EXPECT_FALSE(ws.exists("letter.zuk"));
    EXPECT_TRUE(ws.working_files().empty());
}

TEST(PubkeyCli, KeySizeAnswersAreReadAndClamped) {
    struct Case {
        std::vector<std::string> args;
        const char* typed;  // at the size menu; nullptr when the size is an argument
        const char* bits;   // nullptr: the dialogue ends at once
    } cases[] = {
        {{"-kg"}, "1", "512"},      {{"-kg"}, "2", "768"},     {{"-kg"}, "3", "1024"},
        {{"-kg"}, "4", "384"},      {{"-kg"}, "100", "384"},   {{"-kg"}, "99999", "2048"},
        {{"-kg"}, "768ab", "768"},  {{"-kg"}, "abc", nullptr}, {{"-kg", "600", "17"}, nullptr, "600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : c.args[1]);
        KeyWorkspace ws;
        std::vector<zuktest::PtyStep> steps;
        if (c.typed) steps.push_back({"enter desired number of bits: ", std::string(c.typed) + "\r"});
        // An empty user ID ends the dialogue before any key is made.
        if (c.bits) steps.push_back({"Enter a user ID for your public key: ", "\r"});
        auto r = ws.run_pty(c.args, steps);
        ASSERT_FALSE(r.timed_out) << r.screen;
        EXPECT_EQ(r.exit_code, 10) << r.screen;
        EXPECT_NE(r.screen.find("Keygen error."), std::string::npos) << r.screen;
        if (c.bits) {
            EXPECT_NE(r.screen.find("Generating an RSA key with a " + std::string(c.bits) + "-bit modulus."),
                      std::string::npos)
                << r.screen;
        }
        EXPECT_EQ(r.screen.find("Pick your RSA key size") == std::string::npos, c.typed == nullptr);
        EXPECT_TRUE(ws.read("pubring.zuk") == fixture("pubring.zuk"));
    }
}

TEST(PubkeyCli, PresetUserIdAndEmptyPassPhraseMakeAnUnprotectedKey) {
    Workspace ws;  // no keyrings yet: both are created
    auto r = ws.run_pty({"-kg", "512", "-u", "Preset Person"}, {{"Enter pass phrase: ", "\r"},
                                                                 {"Enter same pass phrase again: ", "\r"},
                                                                 {"until you hear the beep:", typing(5)},
                                                                 {"Key generation completed.", ""}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_NE(r.screen.find("Generating RSA key-pair with UserID \"Preset Person\"."), std::string::npos);
    EXPECT_EQ(r.screen.find("Enter a user ID"), std::string::npos);
    EXPECT_TRUE(ws.exists("randseed.bin"));  // a fresh seed, written at exit
    std::string sec = ws.read("secring.zuk");
    ASSERT_GT(sec.size(), 20u);
    EXPECT_EQ(uint8_t(sec[0]), 0x95);
    // Cipher byte after version, time, validity, algorithm, n and e.
    size_t at = 3 + 1 + 4 + 2 + 1;
    for (int i = 0; i < 2; i++) at += 2 + ((size_t(uint8_t(sec[at])) << 8 | uint8_t(sec[at + 1])) + 7) / 8;
    EXPECT_EQ(sec[at], 0);

    ws.write("f", "unprotected\n");
    auto s = ws.run({"-s", "f", "+batchmode"});
    EXPECT_EQ(s.exit_code, 0) << s.out << s.err;
    EXPECT_NE(s.err.find("Advisory warning: This RSA secret key is not protected by a passphrase."),
              std::string::npos)
        << s.out;
}

// A literal packet's length field is 32 bits: data past 4 GB would wrap it
// and make a message whose framing lies. Both ways of making one refuse
// before any work (a sparse file, so nothing is really written).
TEST(PubkeyCli, InputsTooLargeForALiteralPacketAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    };
    for (const Case& c : {Case{{"-s", "big", "+batchmode"}, 20}, Case{{"-a", "big", "+batchmode"}, 3}}) {
        KeyWorkspace ws;
        ws.write("big", "");
        ASSERT_EQ(truncate(ws.path("big").c_str(), 5LL << 30), 0);
        auto r = ws.run_with(c.args, "alice pass");
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("is too large for a literal packet."), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(ws.exists("big.zuk"));
        EXPECT_FALSE(ws.exists("big.asc"));
        EXPECT_TRUE(ws.working_files().empty());
    }
}


TEST(PubkeyCli, UncompressedEncryptionOfAFileNearTheLimitIsRefusedAtOnce) {
    // The literal packet alone could frame this file, but uncompressed it
    // goes into one encrypted packet with the check prefix (and the
    // signature), whose 32-bit length it would overflow: refused before
    // anything is read, not after the whole file has been encrypted. (The
    // time limit only keeps a regression from running for a minute.)
    const long long size = 0xFFFFFFFFLL - 6 - 255 - 10;
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"public-key", {"-e", "big", "alice", "+compress=off"}},
        {"signed", {"-es", "big", "alice", "-u", "alice", "+compress=off"}},
        {"conventional", {"-c", "big", "-zsecret words", "+compress=off"}},
        {"incompressible", {"-e", "big", "alice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyWorkspace ws;
        ws.write("big", std::string(c.what) == std::string("incompressible") ? "PK\x03\x04" : "");
        ASSERT_EQ(truncate(ws.path("big").c_str(), size), 0);
        RunOptions o;
        o.env["ZUKPASS"] = "alice pass";
        o.timeout_ms = 60000;
        std::vector<std::string> args = c.args;
        args.push_back("+batchmode");
        auto r = ws.run(args, o);
        EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("File 'big' is too large for a literal packet."), std::string::npos)
            << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("pass phrase"), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(ws.exists("big.zuk"));
        EXPECT_TRUE(ws.working_files().empty());
    }
}
