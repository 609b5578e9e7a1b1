// Reading received files through the real binary: the fixtures of the
// independent implementation, the name tries, where the plaintext goes,
// and bad input.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <random>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

// Tests join the phrase to the option as "-z" + PASS, so it travels as a single argument, blank
// included.
const std::string PASS = "secret words";

// Expected bytes are read fresh from the vectors directory, never from the workspace copy, so a
// run that damaged its input could not make a comparison pass.
std::string fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }

// One received file with the plaintext it must give. For an armor in parts, files holds the later
// parts too.
struct FixtureCase {
    const char* label;
    std::vector<std::string> files;  // copied in; the first is read
    const char* plaintext;           // the fixture the output must equal
};

// googletest finds this by argument lookup and prints the label in failure messages instead of
// dumping the struct.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.label; }

class ReceiveCliFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ReceiveCliFixture, ReadsToTheOriginalBytes) {
    const FixtureCase& c = GetParam();
    Workspace ws;
    // Every file is copied but just files[0] goes on the command line: for multipart, zuk has to
    // find multipart.as2 by itself.
    for (const auto& f : c.files) ws.add_fixture(f);
    auto r = ws.run({c.files[0], "-z" + PASS});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // With no -o the output takes the input's name up to the first dot: "conv-nocomp.zuk" gives
    // "conv-nocomp", "multipart.as1" gives "multipart". A fixture with a dot earlier in its name
    // would break this.
    std::string stem = c.files[0].substr(0, c.files[0].find('.'));
    EXPECT_EQ(ws.read(stem), fixture(c.plaintext));
    EXPECT_NE(r.err.find("Plaintext filename: " + stem), std::string::npos) << r.err;
    EXPECT_TRUE(ws.working_files().empty());
}

// The label becomes the last part of the test name, so it must be unique in the table and made of
// letters, digits and underscores; hence "conv_zuk" and not "conv.zuk".
INSTANTIATE_TEST_SUITE_P(
    Vectors, ReceiveCliFixture,
    ::testing::Values(FixtureCase{"conv_zuk", {"conv.zuk"}, "data.bin"},
                      FixtureCase{"conv_asc", {"conv.asc"}, "plain.txt"},
                      FixtureCase{"conv_nocomp", {"conv-nocomp.zuk"}, "plain.txt"},
                      FixtureCase{"multipart", {"multipart.as1", "multipart.as2"}, "data.bin"}),
    [](const auto& info) { return std::string(info.param.label); });

// The two fixtures hold different plaintexts, data.bin in conv.zuk and plain.txt in conv.asc, so
// the content of the output tells which file was opened.
TEST(ReceiveCli, NameWithoutExtensionTriesAscThenZuk) {
    Workspace ws;
    ws.add_fixture("conv.zuk", "msg.zuk");
    auto r = ws.run({"msg", "-z" + PASS, "-o", "out1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ws.read("out1"), fixture("data.bin"));

    // Now msg.asc and msg.zuk both exist. Getting plain.txt shows that .asc is tried first; the
    // run above showed that .zuk is still reached when there is no .asc.
    ws.add_fixture("conv.asc", "msg.asc");
    r = ws.run({"msg", "-z" + PASS, "-o", "out2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ws.read("out2"), fixture("plain.txt"));
}

// Both parts stand one after the other in a single file and must be joined into one message,
// stored once under the name "both".
TEST(ReceiveCli, MultipartArmorInOneFile) {
    Workspace ws;
    ws.write("both.asc", fixture("multipart.as1") + fixture("multipart.as2"));
    auto r = ws.run({"both.asc", "-z" + PASS});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("both"), fixture("data.bin"));
}

// Plaintext that looks like a key, an archive or more ciphertext is offered
// a fitting extension (the offer's default is yes) when zuk chose the name;
// a name given with -o is kept, with only the notice.
TEST(ReceiveCli, PlaintextKindSuggestsAnExtension) {
    struct Kind {
        std::string head;
        const char* message;
        const char* stored;
    };
    // The sizes are spelled out because the first and third heads contain a zero byte, where a
    // plain C string would end. 0x99 is a packet of type 6 with a two-byte length (0x80 + 6 * 4 +
    // 1), 0xA6 one of type 9 with a four-byte length (0x80 + 9 * 4 + 2).
    for (const Kind& k : {Kind{std::string("\x99\x00\x0d", 3), "looks like it contains a public key", "msg.zuk"},
                          Kind{std::string("PK\x03\x04", 4), "looks like a", "msg.zip"},
                          Kind{std::string("\xA6\x00", 2), "may contain more ciphertext or signature", "msg.zuk"}}) {
        // A fresh workspace per kind matters: two of the kinds are stored as msg.zuk, and a
        // leftover from the first would hide a failure of the third.
        Workspace ws;
        ws.write("msg.txt", k.head + std::string(100, 'x'));
        auto r = ws.run({"-c", "msg.txt", "-z" + PASS, "+batchmode=on", "-o", "msg.enc"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        // No -o here, so zuk derives "msg" from msg.enc and the accepted offer adds the extension.
        r = ws.run({"msg.enc", "-z" + PASS});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        EXPECT_EQ(ws.read(k.stored), k.head + std::string(100, 'x')) << k.stored;

        r = ws.run({"msg.enc", "-z" + PASS, "-o", "want.bin"});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        // The notice about the content must still appear, but no offer to rename, since the user
        // picked want.bin.
        EXPECT_EQ(r.err.find("be renamed"), std::string::npos) << r.err;
        EXPECT_EQ(ws.read("want.bin"), k.head + std::string(100, 'x'));
    }
}

// The literal packet in conv.zuk carries the name data.bin. With -p that name replaces the default
// "conv", which therefore must not appear.
TEST(ReceiveCli, PreserveNameTakesTheLiteralName) {
    Workspace ws;
    ws.add_fixture("conv.zuk");
    auto r = ws.run({"-p", "conv.zuk", "-z" + PASS});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ws.read("data.bin"), fixture("data.bin"));
    EXPECT_FALSE(ws.exists("conv"));
}

// A literal packet (binary, timestamp 0) holding data under a name.
std::string literal_packet(const std::string& name, const std::string& data) {
    // Body layout: mode byte, one byte of name length, the name, four timestamp bytes, then the
    // data. For "../evil" and "payload" that is 1 + 1 + 7 + 4 + 7 = 20 bytes.
    std::string body = "b" + std::string(1, static_cast<char>(name.size())) + name + std::string(4, '\0') + data;
    // 0xAC is packet type 11 with a one-byte length (0x80 + 11 * 4), so the body may not exceed
    // 255 bytes; a longer one would get a wrapped length.
    return std::string("\xAC", 1) + static_cast<char>(body.size()) + body;
}

// With option p the sender's name is reduced to a plain file name: a
// received file never lands outside the directory it is read in.
TEST(ReceiveCli, PreservedNameStaysInTheDirectory) {
    Workspace ws;
    std::filesystem::create_directory(ws.path("inner"));
    zuktest::RunOptions in_inner;
    // Running one level down leaves the workspace directory as the place where an escaping
    // "../evil" would land, so the test can look for it there.
    in_inner.cwd = ws.path("inner");
    struct Case {
        std::string literal;
        std::string stored;  // name in inner/
    };
    // ".." has no usable last part, so the name falls back to the input's own, "lit". The other
    // names keep what follows their last slash.
    for (const Case& c : {Case{"../evil", "evil"}, Case{ws.path("absolute"), "absolute"}, Case{"..", "lit"},
                          Case{"sub/dir/name.txt", "name.txt"}}) {
        ws.write("inner/lit.zuk", literal_packet(c.literal, "payload"));
        auto r = ws.run({"-p", "lit.zuk"}, in_inner);
        EXPECT_EQ(r.exit_code, 0) << c.literal << r.out << r.err;
        EXPECT_EQ(ws.read("inner/" + c.stored), "payload") << c.literal << r.out;
        std::filesystem::remove(ws.path("inner/" + c.stored));
    }
    // These are the spots the first two names point to when taken literally: "../evil" seen from
    // inner/, and the absolute path itself.
    EXPECT_FALSE(ws.exists("evil"));
    EXPECT_FALSE(ws.exists("absolute"));
}

// The plaintext goes where -o says and nowhere else: after the /dev/null run no file "conv" may
// exist under the default name.
TEST(ReceiveCli, OutputToStandardOutputAndToNowhere) {
    Workspace ws;
    ws.add_fixture("conv.asc");
    auto r = ws.run({"conv.asc", "-z" + PASS, "-o", "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, fixture("plain.txt"));

    r = ws.run({"conv.asc", "-z" + PASS, "-o", "/dev/null"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(ws.exists("conv"));
    EXPECT_TRUE(ws.working_files().empty());
}

TEST(ReceiveCli, FilterModeReadsStandardInput) {
    Workspace ws;
    RunOptions opts;
    // The input has no file name in filter mode, so the plaintext has to come back on standard
    // output.
    opts.stdin_data = fixture("conv.zuk");
    auto r = ws.run({"-f", "-z" + PASS}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, fixture("data.bin"));
}

// In filter mode a file that is no packet file passes through unchanged.
TEST(ReceiveCli, FilterModePassesPlainDataThrough) {
    Workspace ws;
    RunOptions opts;
    opts.stdin_data = "just some words\n";
    auto r = ws.run({"-f"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "just some words\n");
}

TEST(ReceiveCli, DearmorOnlyKeepsTheBinaryFile) {
    Workspace ws;
    ws.add_fixture("conv.asc");
    // No pass phrase is given: stripping armor does not decrypt, and the missing "conv" below
    // confirms that the run stopped there.
    auto r = ws.run({"-da", "conv.asc"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("Stripped transport armor from 'conv.asc', producing 'conv.zuk'."),
              std::string::npos) << r.out;
    ASSERT_TRUE(ws.exists("conv.zuk"));
    // A packet's type byte has its top bit set, while armor is 7-bit text, so this bit shows that
    // the stored file is binary.
    EXPECT_EQ(static_cast<uint8_t>(ws.read("conv.zuk")[0]) & 0x80, 0x80);
    EXPECT_FALSE(ws.exists("conv"));
    // The binary file reads like the armored one.
    r = ws.run({"conv.zuk", "-z" + PASS});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ws.read("conv"), fixture("plain.txt"));
}

TEST(ReceiveCli, KeepBinaryLeavesTheBinaryBesideThePlaintext) {
    Workspace ws;
    ws.add_fixture("conv.asc", "letter.asc");
    auto r = ws.run({"letter.asc", "-z" + PASS, "+keepbinary=on"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(ws.exists("letter.zuk"));
    EXPECT_EQ(ws.read("letter"), fixture("plain.txt"));
}

TEST(ReceiveCli, TwoArmoredBlocksInOneFile) {
    Workspace ws;
    ws.write("both.asc", fixture("conv.asc") + "\n" + fixture("conv.asc"));
    // Both blocks are stored under the same default name, "both", so the second meets a name
    // already taken; force lets it be replaced without a question. The plaintexts are equal, so
    // the final content does not depend on which block was stored last.
    auto r = ws.run({"both.asc", "-z" + PASS, "+force=on"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("\nLooking for next packet in 'both.asc'...\n"), std::string::npos);
    EXPECT_EQ(ws.read("both"), fixture("plain.txt"));
}

// The signature stays in front of the data with option d: the user's input
// is copied, never moved away.
TEST(ReceiveCli, DecryptOnlyStoresTheSignedFileAndKeepsTheInput) {
    Workspace ws;
    ws.add_fixture("data.sig", "sig.zuk");
    auto r = ws.run({"-d", "sig.zuk"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("This file has a signature, which will be left in place."), std::string::npos);
    // The output is the whole input, byte for byte, and the next check needs the input still in
    // place: a rename instead of a copy would pass here and fail there.
    EXPECT_EQ(ws.read("sig"), fixture("data.sig"));
    EXPECT_EQ(ws.read("sig.zuk"), fixture("data.sig"));
}

TEST(ReceiveCli, WrongPassPhraseFailsWithCode32) {
    Workspace ws;
    ws.add_fixture("conv.zuk");
    auto r = ws.run({"conv.zuk", "-zwrong words"});
    EXPECT_EQ(r.exit_code, 32) << r.out << r.err;
    EXPECT_FALSE(ws.exists("conv"));
    EXPECT_TRUE(ws.working_files().empty());
}

// A packet file that opens with a packet the reading loop does not read
// (here a user ID packet) is an error: nothing is stored.
TEST(ReceiveCli, UnreadableFirstPacketIsNotCiphertext) {
    Workspace ws;
    // 0xB4 is packet type 13 with a one-byte length, here 5. The text is a separate literal
    // because "\x05alice" would take the "a" into the hex escape.
    ws.write("uid.zuk", std::string("\xB4\x05") + "alice");
    auto r = ws.run({"uid.zuk"});
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("\nError: 'uid.zuk' is not a ciphertext, signature, or key file.\n"),
              std::string::npos) << r.out;
    EXPECT_FALSE(ws.exists("uid"));
    EXPECT_TRUE(ws.working_files().empty());
}

// One damaged input and how the run must end. The bytes are a std::string since several inputs
// contain zero bytes.
struct BadInput {
    const char* label;
    std::string bytes;
    int exit_code;
    // Searched for in both output streams together. An empty text is found in anything, which
    // leaves the exit code to decide.
    const char* text;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.label; }

std::string truncated(const std::string& name, size_t keep) { return fixture(name).substr(0, keep); }

// The fixed seed makes the noise the same on every run. n must be at least 1, because the first
// byte is overwritten.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    s[0] = static_cast<char>(0xA6);  // a CKE packet type byte, then noise
    return s;
}

std::string flipped_armor_char() {
    std::string a = fixture("conv.asc");
    // The blank line ends the armor headers, so two past it is the first radix-64 character. The
    // replacement is always a different but valid radix-64 character, so the line still decodes
    // and the checksum has to catch it.
    size_t body = a.find("\n\n") + 2;
    a[body + 5] = a[body + 5] == 'A' ? 'B' : 'A';
    return a;
}

std::string bad_checksum() {
    std::string a = fixture("conv.asc");
    // Finds the line that starts with "=" and steps over the newline and the sign to the first
    // checksum character. Padding at the end of a data line does not match, as no newline comes
    // before it.
    size_t crc = a.find("\n=") + 2;
    a[crc] = a[crc] == 'A' ? 'B' : 'A';
    return a;
}

std::string random_text_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    // Clearing the top bit of every byte means that none can pass for a packet's type byte.
    for (auto& c : s) c = static_cast<char>(gen() & 0x7F);
    return s;
}

// 0xA3 is packet type 8 with length code 3, which has no length field, so the body runs to the end
// of the file: an algorithm byte, then raw deflate data.
std::string nested_garbage() {
    // A compressed packet whose inflated data is no packet.
    return fixture("conv.zuk").substr(0, 0) + std::string("\xA3\x01\x4b\x4c\x4a\x06\x00", 7);
}

class ReceiveCliBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(ReceiveCliBadInput, FailsCleanly) {
    const BadInput& c = GetParam();
    Workspace ws;
    ws.write("bad.zuk", c.bytes);
    // The name is bad.zuk even for the armored cases, so the content has to tell armor from
    // packets.
    auto r = ws.run({"bad.zuk", "-z" + PASS});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(ws.exists("bad"));
    // The message after << is evaluated only when the check fails, so indexing the list is sound:
    // it then has at least one entry.
    EXPECT_TRUE(ws.working_files().empty()) << ws.working_files()[0];
    EXPECT_EQ(ws.read("bad.zuk"), c.bytes);
}

// The exit code tells which stage gave up: 3 for content that is not recognised or a literal
// packet cut short, 32 for conventional decryption, 33 for decompression, 1 for armor. In the bit
// 6 case 0xE6 is 0xA6 with 0x40 added, and "abcd" stands apart so that the hex escape before it
// ends at 04.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceiveCliBadInput,
    ::testing::Values(
        BadInput{"empty", "", 3, "is not a ciphertext, signature, or key file"},
        BadInput{"cke_truncated", truncated("conv.zuk", 40), 32, ""},
        BadInput{"cke_header_only", truncated("conv.zuk", 3), 32, ""},
        BadInput{"random_after_cke_byte", random_bytes(3000, 7), 32, ""},
        BadInput{"compressed_garbage", std::string("\xA3\x01\xff\xff\xff\xff", 6), 33, ""},
        BadInput{"nested_not_a_packet", nested_garbage(), 3, "Nested data has unexpected format.  CTB=0x"},
        BadInput{"literal_truncated", std::string("\xAC\x40\x62\x08", 4), 3, ""},
        BadInput{"ctb_with_bit_6", std::string("\xE6\x00\x00\x00\x04" "abcd", 9), 3,
                 "is not a ciphertext, signature, or key file"},
        BadInput{"trust_packet_first", std::string("\xB0\x01\x87", 3), 3,
                 "is not a ciphertext, signature, or key file"},
        BadInput{"random_seven_bit_bytes", random_text_bytes(2000, 11), 3,
                 "is not a ciphertext, signature, or key file"},
        BadInput{"armor_bad_checksum", bad_checksum(), 1, "Transport armor stripping failed"},
        BadInput{"armor_bad_character", flipped_armor_char(), 1, "Transport armor stripping failed"},
        BadInput{"armor_no_end", fixture("conv.asc").substr(0, fixture("conv.asc").find("-----END")), 1,
                 "Transport armor stripping failed"},
        BadInput{"multipart_missing_part", fixture("multipart.as1"), 1, "Transport armor stripping failed"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
