// The status lines of the key commands and of sending, through the binary:
// a key block added (by -ka and by a key file met while reading) with what
// it brought, a key generated, a key refused as no usable RSA key, and a
// signature made.
#include <gtest/gtest.h>

#include "cli_helpers.h"

using zukcli::StatusRecord;
using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

using Bytes = std::string;

const char DAVE_ID[] = "D04464BCB2E7AAED";
const char DAVE_FINGERPRINT[] = "A3EDEFED25117857F10D2CAE5217FBE9";
const char CAROL_ID[] = "593CDBB0EB748629";
const char CAROL_FINGERPRINT[] = "0979A81EA1A0F55759A7A165E6BD1B73";
const char ALICE_ID[] = "BD4BF39A6FD7EF8D";

Bytes fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }

struct StatusWorkspace : Workspace {
    StatusWorkspace() {
        add_fixture("pubring.zuk");
        add_fixture("secring.zuk");
    }
    // The run's status lines with the keyword, in order.
    std::vector<StatusRecord> lines(const std::string& keyword) const {
        std::vector<StatusRecord> found;
        for (const StatusRecord& r : zukcli::status_records(read("status")))
            if (r.keyword == keyword) found.push_back(r);
        return found;
    }
    std::vector<std::string> fields_of_only(const std::string& keyword) const {
        auto found = lines(keyword);
        EXPECT_EQ(found.size(), 1u) << read("status");
        return found.empty() ? std::vector<std::string>{} : found[0].fields;
    }
};

// carol-revoked.zuk without its compromise certificate (the packet between
// the key packet and the user ID).
Bytes carol_unrevoked() {
    Bytes carol = fixture("carol-revoked.zuk");
    return carol.substr(0, 80) + carol.substr(168);
}

using Fields = std::vector<std::string>;

// A new key, then news for a key the keyring holds (its revocation) beside
// one without, then a key file that brings nothing: one line for each key
// changed, none else.
TEST(StatusKeysCli, KeyAddedSaysWhatWasNew) {
    StatusWorkspace ws;
    ws.add_fixture("dave.zuk");
    ASSERT_EQ(ws.run({"--status-fd", "3", "-ka", "dave.zuk", "+batchmode"}, ws.with_status()).exit_code, 0);
    EXPECT_EQ(ws.fields_of_only("KEY_ADDED"),
              (Fields{DAVE_ID, DAVE_FINGERPRINT, "1", "1", "0", "0", "Dave", "Elsewhere", "<dave@example.org>"}));
    EXPECT_EQ(ws.lines("KEY_ADDED")[0].text_from(6), "Dave Elsewhere <dave@example.org>");

    ws.write("carol.zuk", carol_unrevoked());
    ASSERT_EQ(ws.run({"-ka", "carol.zuk", "+batchmode"}).exit_code, 0);
    // Dave's key, held already, comes along and brings nothing.
    ws.write("both.zuk", fixture("carol-revoked.zuk") + fixture("dave.zuk"));
    ASSERT_EQ(ws.run({"--status-fd", "3", "-ka", "both.zuk", "+batchmode"}, ws.with_status()).exit_code, 0);
    auto merged = ws.fields_of_only("KEY_ADDED");
    merged.resize(6);
    EXPECT_EQ(merged, (Fields{CAROL_ID, CAROL_FINGERPRINT, "0", "0", "0", "1"}));

    ASSERT_EQ(ws.run({"--status-fd", "3", "-ka", "dave.zuk", "+batchmode"}, ws.with_status()).exit_code, 0);
    EXPECT_TRUE(ws.lines("KEY_ADDED").empty()) << ws.read("status");
}

// A key file read as a received file is added when the user says so, with
// the same line (a revoked key: no certification is offered after it).
TEST(StatusKeysCli, KeyFileMetWhileReadingSaysKeyAdded) {
    StatusWorkspace ws;
    ws.add_fixture("carol-revoked.zuk");
    RunOptions o = ws.with_status();
    o.timeout_ms = 60000;
    auto r = ws.run_pty({"--status-fd", "3", "carol-revoked.zuk"}, {{"Do you want to add this keyfile to keyring", "y\n"}},
                        o);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    auto added = ws.fields_of_only("KEY_ADDED");
    added.resize(6);
    EXPECT_EQ(added, (Fields{CAROL_ID, CAROL_FINGERPRINT, "1", "1", "0", "1"}));
    // What the messages say of the same addition (their count is of the
    // new key alone, the revocation that came with it said apart).
    for (const char* said : {"   1 new key(s)", "Key has been revoked."})
        EXPECT_NE(r.screen.find(said), std::string::npos) << said << "\n" << r.screen;
    EXPECT_EQ(r.screen.find("new signature"), std::string::npos) << r.screen;
}

TEST(StatusKeysCli, KeyGeneratedNamesTheNewKey) {
    StatusWorkspace ws;
    auto steps = zukcli::keygen_dialogue("Gene <gene@example.org>", "gene words");
    steps.push_back({"Key generation completed.", ""});
    RunOptions o = ws.with_status();
    o.timeout_ms = 60000;
    auto r = ws.run_pty({"--status-fd", "3", "-kg"}, steps, o);
    ASSERT_FALSE(r.timed_out) << r.screen;
    ASSERT_EQ(r.exit_code, 0) << r.screen;
    auto made = ws.lines("KEY_GENERATED");
    ASSERT_EQ(made.size(), 1u) << ws.read("status");
    const Fields& f = made[0].fields;
    ASSERT_GE(f.size(), 5u);
    EXPECT_EQ(f[2], "512");
    EXPECT_EQ(made[0].text_from(4), "Gene <gene@example.org>");
    // The key ID and date are those of the key now in the keyring.
    auto listed = ws.run({"--colons", "-kv", "gene"});
    EXPECT_NE(listed.out.find(":512:" + f[0].substr(8) + ":" + f[3] + ":"), std::string::npos) << listed.out;
    auto fingerprint = ws.run({"-kvc", "gene"});
    std::string spaced;
    for (size_t i = 0; i < 32; i += 2) spaced += f[1].substr(i, 2) + (i == 14 ? "  " : i == 30 ? "" : " ");
    EXPECT_NE(fingerprint.out.find(spaced), std::string::npos) << fingerprint.out << spaced;
}

Bytes be16(size_t v) { return Bytes{char(v >> 8), char(v & 0xFF)}; }

// Alice's key packet with its exponent made 1: the same key ID, a key that
// would seal session keys in the clear.
Bytes exponent_one_key() {
    Bytes key = fixture("alice.zuk");
    const size_t n_at = 3 + 1 + 4 + 2 + 1;
    const size_t bits = size_t(uint8_t(key[n_at])) << 8 | uint8_t(key[n_at + 1]);
    Bytes body = key.substr(3, n_at - 3 + 2 + (bits + 7) / 8) + be16(1) + Bytes{1};
    return Bytes{'\x99'} + be16(body.size()) + body;
}

Bytes user_id(const std::string& text) { return Bytes{'\xB4', char(text.size())} + text; }

// Refused by -ka, whose other keys go in, and refused as a recipient.
TEST(StatusKeysCli, KeyRefusedAsUnusable) {
    StatusWorkspace ws;
    ws.write("pubring.zuk", "");
    ws.write("bad.zuk", exponent_one_key() + user_id("Mallory <m@example.net>") + fixture("dave.zuk"));
    auto r = ws.run({"--status-fd", "3", "-ka", "bad.zuk", "+batchmode"}, ws.with_status());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ws.fields_of_only("KEY_REFUSED"), (Fields{ALICE_ID, "exponent_one", "Mallory", "<m@example.net>"}));
    EXPECT_EQ(ws.lines("KEY_ADDED").size(), 1u);

    ws.write("pubring.zuk", exponent_one_key() + Bytes{'\xB0', 1, 0} + user_id("Mallory <m@example.net>") +
                                Bytes{'\xB0', 1, 0});
    ws.write("note.txt", "for the recipients only\n");
    auto e = ws.run({"--status-fd", "3", "-e", "note.txt", "mallory", "+batchmode"}, ws.with_status());
    EXPECT_EQ(e.exit_code, 21) << e.err;
    EXPECT_EQ(ws.fields_of_only("KEY_REFUSED"), (Fields{ALICE_ID, "exponent_one", "Mallory", "<m@example.net>"}));
}

// A user ID is the last field, escaped as in the colon listing: a space
// stays, a colon, a backslash, a control byte and DEL become \xNN, UTF-8
// is written as stored.
TEST(StatusKeysCli, AUserIdIsEscapedAsInTheColonListing) {
    StatusWorkspace ws;
    ws.write("pubring.zuk", "");
    ws.write("bad.zuk", exponent_one_key() + user_id("Odd: one\\two \x01\n\x7F caf\xC3\xA9") + fixture("dave.zuk"));
    ASSERT_EQ(ws.run({"--status-fd", "3", "-ka", "bad.zuk", "+batchmode"}, ws.with_status()).exit_code, 0);
    auto refused = ws.lines("KEY_REFUSED");
    ASSERT_EQ(refused.size(), 1u) << ws.read("status");
    EXPECT_EQ(refused[0].line,
              std::string("[ZUK] KEY_REFUSED ") + ALICE_ID + " exponent_one Odd\\x3A one\\x5Ctwo \\x01\\x0A\\x7F caf\xC3\xA9");
}

// The signature's class, signer, digest and date as its packet holds them
// (a detached signature is the packet alone: class at byte 5, date at 6).
TEST(StatusKeysCli, SignatureMadeAsItsPacketSays) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        const char* sig_class;
        const char* digest;
    } cases[] = {
        {"binary", {"-sb", "data.bin"}, "0", "1"},
        {"text", {"-sbt", "plain.txt"}, "1", "1"},
        {"sha1", {"-sbx", "data.bin"}, "0", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StatusWorkspace ws;
        ws.add_fixture("data.bin");
        ws.add_fixture("plain.txt");
        RunOptions o = ws.with_status();
        o.env["ZUKPASS"] = "alice pass";
        std::vector<std::string> args = {"--status-fd", "3", "-u", "alice", "+batchmode"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = ws.run(args, o);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Bytes sig = ws.read(c.args[1].substr(0, c.args[1].find('.')) + ".sig");
        ASSERT_GE(sig.size(), 10u);
        const uint32_t date = uint32_t(uint8_t(sig[6])) << 24 | uint32_t(uint8_t(sig[7])) << 16 |
                              uint32_t(uint8_t(sig[8])) << 8 | uint8_t(sig[9]);
        EXPECT_EQ(std::to_string(uint8_t(sig[5])), c.sig_class);
        EXPECT_EQ(ws.fields_of_only("SIG_CREATED"), (Fields{ALICE_ID, c.sig_class, c.digest, std::to_string(date)}));
    }
}

}  // namespace
