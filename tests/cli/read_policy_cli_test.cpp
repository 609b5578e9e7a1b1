// What a script may ask of a read before it counts as good: signers valid
// by the last maintenance pass and not revoked (REQUIREVALID), or one named
// key (REQUIRESIGNER); and plaintext held back until the whole read is good
// (HOLDOUTPUT), so that nothing of a tampered message reaches its output.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

const std::string ALICE_KEY_ID = "0xBD4BF39A6FD7EF8D";
const std::string ALICE_FINGERPRINT = "12 1D B0 1D 66 E9 14 D7  42 1E 99 D8 6D F0 8C 09";

std::string fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void keyrings(const Workspace& ws) {
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
}

// Dave's key added to the keyring, certified by no one, and data.bin signed
// with it as dave.sgn.
void signed_by_uncertified(const Workspace& ws) {
    keyrings(ws);
    ws.add_fixture("dave.zuk");
    ws.add_fixture("dave-pq-sec.zuk");
    ws.add_fixture("data.bin");
    ASSERT_EQ(ws.run({"-ka", "dave.zuk", "+batchmode"}).exit_code, 0);
    auto s = ws.run({"-s", "data.bin", "-u", "dave", "-z", "dave pass", "-o", "dave.sgn", "+secring=dave-pq-sec.zuk",
                     "+batchmode"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
}

// Bob has revoked his key since he signed signed-text-sha1.zuk.
void signed_by_revoked(const Workspace& ws) {
    ws.add_fixture("signed-text-sha1.zuk");
    zukcli::keyrings_with_bob_revoked(ws);
}

void with_fixtures(const Workspace& ws) {
    keyrings(ws);
    for (const char* name : {"signed-md5.zuk", "signed-text-sha1.zuk", "conv.zuk"}) ws.add_fixture(name);
}

struct PolicyCase {
    const char* label;
    std::function<void(const Workspace&)> setup;
    std::vector<std::string> args;
    int exit_code;
    const char* message;  // a part of the messages ("" for none in particular)
    const char* policy_line = "";  // the POLICY_FAILED line's fields ("": no such line)
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.label; }

class ReadPolicyCli : public ::testing::TestWithParam<PolicyCase> {};

// Each rule refuses what it should and takes what it should; without the
// settings a good signature by any key ends a batch run with 0, as before.
TEST_P(ReadPolicyCli, EndsAsTheRuleSays) {
    const PolicyCase& c = GetParam();
    Workspace ws;
    c.setup(ws);
    if (HasFatalFailure()) return;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "-", "+batchmode", "--status-fd", "3"});
    RunOptions o;
    o.status_file = ws.path("status");
    auto r = ws.run(args, o);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    EXPECT_TRUE(ws.working_files().empty());
    std::string policy_line;
    for (const zukcli::StatusRecord& line : zukcli::status_records(ws.read("status")))
        if (line.keyword == "POLICY_FAILED") policy_line += line.line.substr(line.line.find("POLICY_FAILED ") + 14);
    EXPECT_EQ(policy_line, c.policy_line);
}

const char NOT_VALID[] = "Key ID B2E7AAED, which made a signature read, is not valid by the last maintenance pass";
const char REVOKED[] = "Key ID BFA74DED, which made a signature read, has been revoked";
const char OTHER_SIGNER[] = "Key ID BFA74DED made a signature read, not the key that setting REQUIRESIGNER names";
const char UNSIGNED[] = "Not every block read carried a good signature, as the read policy asks";

INSTANTIATE_TEST_SUITE_P(
    Rules, ReadPolicyCli,
    ::testing::Values(
        PolicyCase{"uncertified_signer_without_policy", signed_by_uncertified, {"dave.sgn"}, 0, "Good signature"},
        PolicyCase{"uncertified_signer_refused", signed_by_uncertified, {"dave.sgn", "+requirevalid"}, 1, NOT_VALID,
                   "not_valid D04464BCB2E7AAED"},
        PolicyCase{"revoked_signer_without_policy", signed_by_revoked, {"signed-text-sha1.zuk"}, 0, "Good signature"},
        PolicyCase{"revoked_signer_refused", signed_by_revoked, {"signed-text-sha1.zuk", "+requirevalid"}, 1, REVOKED,
                   "revoked 7784D596BFA74DED"},
        PolicyCase{"valid_signer_taken", with_fixtures, {"signed-md5.zuk", "+requirevalid"}, 0, "Good signature"},
        PolicyCase{"named_by_key_id", with_fixtures, {"signed-md5.zuk", "+requiresigner=" + ALICE_KEY_ID}, 0, ""},
        PolicyCase{"named_by_fingerprint", with_fixtures, {"signed-md5.zuk", "+requiresigner=" + ALICE_FINGERPRINT},
                   0, ""},
        PolicyCase{"other_signer_by_key_id", with_fixtures,
                   {"signed-text-sha1.zuk", "+requiresigner=" + ALICE_KEY_ID}, 1, OTHER_SIGNER,
                   "other_signer 7784D596BFA74DED"},
        PolicyCase{"other_signer_by_fingerprint", with_fixtures,
                   {"signed-text-sha1.zuk", "+requiresigner=" + ALICE_FINGERPRINT}, 1, OTHER_SIGNER,
                   "other_signer 7784D596BFA74DED"},
        PolicyCase{"unsigned_refused", with_fixtures, {"conv.zuk", "-z", "secret words", "+requirevalid"}, 1,
                   UNSIGNED, "unsigned"},
        PolicyCase{"unsigned_refused_for_a_named_key", with_fixtures,
                   {"conv.zuk", "-z", "secret words", "+requiresigner=" + ALICE_KEY_ID}, 1, UNSIGNED,
                   "unsigned"},
        PolicyCase{"a_key_id_too_short_is_a_usage_error", with_fixtures,
                   {"signed-md5.zuk", "+requiresigner=0x6FD7EF8D"}, 5, "Setting REQUIRESIGNER names no single key"}),
    [](const auto& info) { return std::string(info.param.label); });

// Outside batch mode a message without a signature is read with 0; the
// policy makes it 1 there too, and a configuration file can set it.
TEST(ReadPolicyCli, PolicyFromTheConfigurationFileRefusesUnsignedOutsideBatchMode) {
    Workspace ws;
    with_fixtures(ws);
    EXPECT_EQ(ws.run({"conv.zuk", "-z", "secret words", "-o", "-"}).exit_code, 0);
    ws.write("zuk.ini", "RequireValid = on\n");
    auto r = ws.run({"conv.zuk", "-z", "secret words", "-o", "-"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, UNSIGNED)) << r.err;
}

// clearsigned.asc with one word of its text changed: the signature no
// longer matches.
std::string tampered_clearsigned() {
    std::string armor = fixture("clearsigned.asc");
    armor.replace(armor.find("This is the text"), 16, "This is THE text");
    return armor;
}

// A bad signature, an unsigned message, and a good block followed by a bad
// one: with HOLDOUTPUT nothing reaches standard output or the -o file,
// and the run ends as it did without the setting for a bad signature.
TEST(HeldOutputCli, NothingIsReleasedWithoutAGoodRead) {
    struct Held {
        const char* label;
        std::string input;
        std::vector<std::string> extra;
        int exit_code;
    };
    const std::vector<Held> cases = {
        {"bad signature", tampered_clearsigned(), {}, 1},
        {"good then bad block", fixture("clearsigned.asc") + "\n" + tampered_clearsigned(), {}, 1},
        {"no signature", fixture("conv.zuk"), {"-z", "secret words"}, 1},
        {"good signature by another than the key named", fixture("clearsigned.asc"),
         {"+requiresigner=0x7784D596BFA74DED"}, 1},
    };
    for (const Held& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace ws;
        keyrings(ws);
        ws.write("msg.in", c.input);
        std::vector<std::string> to_stdout = {"msg.in", "-o", "-", "+holdoutput"};
        to_stdout.insert(to_stdout.end(), c.extra.begin(), c.extra.end());
        auto r = ws.run(to_stdout);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(has(r.err, "The plaintext is not released")) << r.err;

        std::vector<std::string> to_file = {"msg.in", "-o", "out.txt", "+holdoutput"};
        to_file.insert(to_file.end(), c.extra.begin(), c.extra.end());
        auto f = ws.run(to_file);
        EXPECT_EQ(f.exit_code, c.exit_code) << f.err;
        EXPECT_FALSE(ws.exists("out.txt"));

        RunOptions piped;
        piped.stdin_data = c.input;
        std::vector<std::string> filter = {"-f", "+holdoutput"};
        filter.insert(filter.end(), c.extra.begin(), c.extra.end());
        auto p = ws.run(filter, piped);
        EXPECT_EQ(p.exit_code, c.exit_code) << p.err;
        EXPECT_EQ(p.out, "");
        EXPECT_TRUE(ws.working_files().empty());
    }
    // Without the setting the tampered text is still written, as before.
    Workspace ws;
    keyrings(ws);
    ws.write("msg.in", tampered_clearsigned());
    auto r = ws.run({"msg.in", "-o", "-"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, "This is THE text")) << r.out;
}

// A good read releases the plaintext whole, to standard output, to the -o
// file and through filter mode, every block of a file of several.
TEST(HeldOutputCli, AGoodReadReleasesThePlaintextWhole) {
    Workspace ws;
    keyrings(ws);
    ws.add_fixture("signed-md5.zuk");
    const std::string data = fixture("data.bin");
    auto r = ws.run({"signed-md5.zuk", "-o", "-", "+holdoutput", "+batchmode"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out == data);

    auto f = ws.run({"signed-md5.zuk", "-o", "out.bin", "+holdoutput", "+batchmode"});
    EXPECT_EQ(f.exit_code, 0) << f.err;
    EXPECT_TRUE(ws.read("out.bin") == data);

    RunOptions piped;
    piped.stdin_data = fixture("signed-md5.zuk");
    auto p = ws.run({"-f", "+holdoutput", "+batchmode"}, piped);
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_TRUE(p.out == data);

    const std::string text = zuktest::without_trailing_spaces(fixture("plain.txt"));
    ws.write("two.asc", fixture("clearsigned.asc") + "\n" + fixture("clearsigned.asc"));
    auto two = ws.run({"two.asc", "-o", "-", "+holdoutput", "+batchmode"});
    EXPECT_EQ(two.exit_code, 0) << two.err;
    EXPECT_EQ(two.out, text + text);
    EXPECT_TRUE(ws.working_files().empty());
}

}  // namespace
