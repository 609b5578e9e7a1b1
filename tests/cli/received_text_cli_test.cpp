// Text that comes from other people's data never reaches the terminal raw:
// the file name a sender stored has its control bytes made '_' in the name
// zuk creates, and user IDs and armor header lines show theirs as "\xNN".
#include <gtest/gtest.h>

#include <ostream>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

using Bytes = std::string;


// A binary literal packet holding data under the stored name.
Bytes literal_packet(const Bytes& name, const Bytes& data) {
    // The casts to char are needed: inside braces a size_t would be a narrowing conversion, which
    // does not compile.
    Bytes body = Bytes{'b', char(name.size())} + name + Bytes(4, '\0') + data;
    // The length is a single byte, so name and data together must stay within 249 bytes (255 less
    // mode, name length and timestamp).
    return Bytes{'\xAC', char(body.size())} + body;
}

// No byte of the text is a terminal control but the line feeds and bells
// of zuk's own messages.
bool no_raw_controls(const std::string& text) {
    // The unsigned type matters: as signed char the 0xC3 of a UTF-8 name would be negative, thus
    // below 0x20, and be reported as a control. Bytes from 0x80 up pass, so single-byte C1
    // controls are covered by comparing the created name instead.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n' && c != '\a' && c != '\r') || c == 0x7F) return false;
    return true;
}

// A stored name, the extra options to read it with, and the file name that zuk must create from
// it.
struct NameCase {
    const char* label;
    Bytes stored;
    std::vector<std::string> options;
    const char* created;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class ReceivedFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReceivedFileName, ControlBytesBecomeUnderscores) {
    const NameCase& c = GetParam();
    Workspace ws;
    ws.write("msg.zuk", literal_packet(c.stored, "the data\n"));
    std::vector<std::string> args = {"-p", "msg.zuk"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto r = ws.run(args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read(c.created), "the data\n");
    EXPECT_TRUE(no_raw_controls(r.out + r.err)) << r.out << r.err;
    // The name announced must be the cleaned one, the same as that of the file on disk.
    EXPECT_NE((r.out + r.err).find(std::string("Plaintext filename: ") + c.created), std::string::npos)
        << r.out << r.err;
    // A file created under the raw name, or a directory made from its path part, would show up
    // here as an extra entry.
    for (const std::string& name : ws.dir.list())
        EXPECT_TRUE(name == "msg.zuk" || name == c.created || name == "randseed.bin") << name;
}

// One underscore stands for each control byte and printable bytes stay: ESC, "[31mred", BEL, LF,
// "x" becomes "_[31mred__x". 0x85 and 0x9B are controls in latin1, whereas the upper bytes of a
// UTF-8 letter are kept. The literals are split where a following "b" or "c" would be read as part
// of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceivedFileName,
    ::testing::Values(NameCase{"escape_bell_newline", "\x1b[31mred\x07\nx", {}, "_[31mred__x"},
                      NameCase{"delete_and_tab", "a\x7f\tb", {}, "a__b"},
                      NameCase{"path_parts_stripped_too", "dir/\x1b" "x", {}, "_x"},
                      NameCase{"c1_in_a_single_byte_charset", "a\x85" "b\x9b" "c", {"+charset=latin1"}, "a_b_c"},
                      NameCase{"upper_half_in_utf8_kept", "caf\xc3\xa9", {}, "caf\xc3\xa9"}),
    [](const auto& info) { return std::string(info.param.label); });

// The same stored name takes two forms: the message spells its control bytes out as \x1B and \x07,
// the created file has underscores in their place.
TEST(ReceivedTextCli, VerboseModeShowsTheStoredNameEscaped) {
    Workspace ws;
    ws.write("msg.zuk", literal_packet("\x1b]0;owned\x07", "x"));
    auto r = ws.run({"-p", "msg.zuk", "-l"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Original plaintext file name was: '\\x1B]0;owned\\x07'"), std::string::npos)
        << r.out << r.err;
    EXPECT_TRUE(no_raw_controls(r.out + r.err)) << r.out << r.err;
    EXPECT_TRUE(ws.exists("_]0;owned_"));
}

// Alice's key under a user ID that would clear the screen and ring.
const char EVIL[] = "Eve \x1b[2J\x07<eve@example.net>";
// What must be printed for EVIL: a backslash, "x" and two upper-case hex digits for each control
// byte, the rest unchanged.
const char EVIL_SHOWN[] = "Eve \\x1B[2J\\x07<eve@example.net>";

Bytes ring_with_evil_userid() {
    Bytes alice = zuktest::read_file(zuktest::vector_path("alice.zuk"));
    // The key packet is its type byte, two length bytes (high byte first) and the body: length
    // bytes 01 0D would give 3 + 269 = 272. The casts keep bytes above 0x7F from turning negative.
    size_t key_len = 3 + (size_t(uint8_t(alice[1])) << 8 | uint8_t(alice[2]));
    // Just the key packet is kept, so Alice's own user ID and its signatures are gone. The order
    // is that of a keyring: key, trust packet, user ID (0xB4), trust packet.
    return alice.substr(0, key_len) + Bytes{'\xB0', 1, 0} + Bytes{'\xB4', char(strlen(EVIL))} + EVIL +
           Bytes{'\xB0', 1, 0};
}

TEST(ReceivedTextCli, UserIdsAreShownEscaped) {
    Workspace ws;
    ws.write("pubring.zuk", ring_with_evil_userid());
    // Alice made this signature and her key numbers are unchanged, so checking it finds the key
    // and has to print the altered user ID.
    ws.add_fixture("signed-md5.zuk");
    ws.write("note.txt", "a note\n");
    ws.write("randseed.bin", std::string(24, 'S'));
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"listing", {"-kv"}},
        {"listing with signatures", {"-kvv"}},
        {"fingerprint listing", {"-kvc"}},
        {"key check", {"-kc"}},
        {"signature check", {"signed-md5.zuk", "-o", "out.bin"}},
        {"encryption", {"-e", "note.txt", "eve", "+force"}},
        {"extraction", {"-kx", "eve", "eve.zuk"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.push_back("+batchmode");
        auto r = ws.run(args);
        const std::string said = r.out + r.err;
        // The escaped form must be present, not merely the raw one absent: a command that printed
        // no user ID would otherwise pass. Exit codes are not looked at.
        EXPECT_NE(said.find(EVIL_SHOWN), std::string::npos) << said;
        EXPECT_TRUE(no_raw_controls(said)) << said;
    }
    // The colon listing escapes them as it always has.
    auto r = ws.run({"-kv", "--colons"});
    // Proves that the listing holds a user ID record at all; an empty output would satisfy the
    // next check.
    EXPECT_NE(r.out.find("uid:"), std::string::npos);
    EXPECT_TRUE(no_raw_controls(r.out)) << r.out;
}

TEST(ReceivedTextCli, ArmorHeaderLinesAreShownEscaped) {
    Workspace ws;
    const std::string begin = "-----BEGIN ZUK MESSAGE-----\n", end = "-----END ZUK MESSAGE-----\n";
    // The first bad line has a colon and the blank line that ends the headers; the second has
    // neither, so it is still read as a header line and reported.
    struct Case {
        const char* what;
        std::string armor;
        const char* shown;
    } cases[] = {
        {"label with an escape", begin + "X\x1b[5m: y\n\nYWJj\n=uhx7\n" + end,
         "Invalid ASCII armor header line: \"X\\x1B[5m: y\""},
        {"line without a colon", begin + "\x1b[2Jno colon\x07\nYWJj\n=uhx7\n" + end,
         "Invalid ASCII armor header line: \"\\x1B[2Jno colon\\x07\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share the workspace, so this replaces the input of the case before.
        ws.write("in.asc", c.armor);
        auto r = ws.run({"-da", "in.asc", "-o", "out", "+batchmode", "+force"});
        const std::string said = r.out + r.err;
        EXPECT_NE(said.find(c.shown), std::string::npos) << said;
        EXPECT_TRUE(no_raw_controls(said)) << said;
    }
}

}  // namespace
