/*
 * Runs the armor writer on small files and compares the resulting lines, file names, status codes
 * and messages with exact expectations. Most tests go through zuk::armor_file, which takes its
 * output name by reference and changes it when the armor is split into parts; the last ones feed
 * bytes through armor_begin, armor_sink and armor_finish instead. Settings such as ARMORLINES,
 * COMMENT, FORCE and CHARSET are shared state read through zuk::settings(), so each test sets them
 * before the call they should affect. The sizes rest on one rule: 48 input bytes make one
 * 64-character line, and ARMORLINES limits such lines per part.
 */
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "armor/armor.h"
#include "armor_fixture.h"

namespace {

using armortest::ArmorFixture;
using armortest::pattern_bytes;
using zuktest::split_lines;

// Repeated calls to armor() in one test overwrite in.bin and, under the default name, the previous
// output, so keep the returned lines rather than the file when comparing two runs.
class ArmorWriterTest : public ArmorFixture {
protected:
    // Armors bytes from in.bin into name; the lines written.
    std::vector<std::string> armor(const std::string& bytes, std::string name = "out.asc",
                                   zuk::ArmorKeyListingFn list_keys = nullptr) {
        put("in.bin", bytes);
        std::string out = path(name);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so don't
        // compile in a function that returns a vector.
        EXPECT_EQ(zuk::armor_file(path("in.bin"), out, "in.bin", "", list_keys), 0);
        // Reads the name as armor_file left it: for armor in parts, out is by now the first part,
        // so the lines returned are those of part 1.
        return split_lines(zuktest::read_file(out));
    }
};

// A line carries 48 bytes as 64 characters, and a shorter last line is padded to a multiple of
// four: 97 bytes are 48 + 48 + 1, giving lines of 64, 64 and 4.
TEST_F(ArmorWriterTest, LineLayoutAndChecksum) {
    struct Case {
        size_t n;
        std::vector<size_t> data_lines;  // lengths of the radix-64 lines
    } cases[] = {{0, {}}, {1, {4}}, {47, {64}}, {48, {64}}, {49, {64, 4}}, {97, {64, 64, 4}}};
    for (const auto& c : cases) {
        auto lines = armor(pattern_bytes(c.n));
        // Three lines come before the data (BEGIN, Version, the empty line) and two after it
        // (checksum, END). ASSERT stops here on a wrong count, since the indexing below relies on
        // it.
        ASSERT_EQ(lines.size(), 3 + c.data_lines.size() + 2) << c.n;
        EXPECT_EQ(lines[0], "-----BEGIN ZUK MESSAGE-----");
        EXPECT_EQ(lines[1], "Version: 1.0");
        EXPECT_EQ(lines[2], "");
        for (size_t i = 0; i < c.data_lines.size(); i++)
            EXPECT_EQ(lines[3 + i].size(), c.data_lines[i]) << c.n << " line " << i;
        EXPECT_EQ(lines[lines.size() - 2].size(), 5u);
        EXPECT_EQ(lines.back(), "-----END ZUK MESSAGE-----");
    }
    // With no data the checksum follows the empty line directly, at index 3. It is then the CRC-24
    // starting value 0xB704CE, whose 6-bit groups 45, 48, 19 and 14 spell twTO.
    EXPECT_EQ(armor("").at(3), "=twTO");
    auto abc = armor("abc");
    EXPECT_EQ(abc.at(3), "YWJj");
    EXPECT_EQ(abc.at(4), "=uhx7");
    auto one_more = armor(pattern_bytes(49));
    // The 49th byte stands alone in its group of three, so it yields two characters and two
    // padding signs.
    EXPECT_EQ(one_more.at(4).substr(2), "==");
}

// The kind of block is chosen from the first byte alone; the "rest" after it is no valid packet,
// and the writer still accepts it.
TEST_F(ArmorWriterTest, BlockNameFromFirstByteAndHeaders) {
    struct Case {
        uint8_t first;
        const char* begin;
    } cases[] = {
        {0x99, "-----BEGIN ZUK PUBLIC KEY BLOCK-----"},
        {0x98, "-----BEGIN ZUK PUBLIC KEY BLOCK-----"},
        {0x95, "-----BEGIN ZUK SECRET KEY BLOCK-----"},
        {0x85, "-----BEGIN ZUK MESSAGE-----"},
        {0xA6, "-----BEGIN ZUK MESSAGE-----"},
        {0xB4, "-----BEGIN ZUK MESSAGE-----"},
    };
    for (const auto& c : cases) {
        auto lines = armor(std::string(1, char(c.first)) + "rest");
        EXPECT_EQ(lines.at(0), c.begin);
        std::string end = std::string(c.begin);
        // Offset 5 is just past the leading dashes, and BEGIN is five letters long, so this turns
        // the expected heading into the expected last line.
        end.replace(5, 5, "END");
        EXPECT_EQ(lines.back(), end);
    }
    zuk::settings().COMMENT = "made for the test";
    auto lines = armor("abc");
    EXPECT_EQ(lines.at(1), "Version: 1.0");
    EXPECT_EQ(lines.at(2), "Comment: made for the test");
    EXPECT_EQ(lines.at(3), "");
    EXPECT_NE(messages().find("\nTransport armor file: " + path("out.asc") + "\n"), std::string::npos);

    // A comment of blanks only gets no line, so the armor reads back.
    zuk::settings().COMMENT = " \t ";
    // Index 2 is the empty line again, straight after Version, where the earlier run had its
    // Comment line.
    lines = armor("abc");
    EXPECT_EQ(lines.at(2), "");
    long line = 0;
    EXPECT_EQ(zuk::de_armor_file(path("out.asc"), path("back.bin"), line), 0);
    EXPECT_EQ(zuktest::read_file(path("back.bin")), "abc");
}

// The key listing goes in front of single-part key blocks only, and only
// when asked for.
int listing_calls = 0;
// Writes three lines: a title, LISTING and an empty one. They are expected unchanged at the top of
// the armor, which puts the BEGIN line at index 3. The counter shows whether the writer called it
// at all.
int fake_listing(const std::string& key_file, FILE* out) {
    listing_calls++;
    std::fputs("Type Bits/KeyID    Date       User ID\nLISTING\n\n", out);
    return 0;
}

TEST_F(ArmorWriterTest, KeyListingInFrontOfKeyBlocks) {
    listing_calls = 0;
    // A hex escape swallows every hex digit that follows it, so the letter after \x99 must not be
    // one of a to f; k ends the escape.
    auto key = armor("\x99key", "key.asc", fake_listing);
    EXPECT_EQ(key.at(1), "LISTING");
    EXPECT_EQ(key.at(3), "-----BEGIN ZUK PUBLIC KEY BLOCK-----");
    auto unasked = armor("\x99key", "key2.asc", nullptr);
    EXPECT_EQ(unasked.at(0), "-----BEGIN ZUK PUBLIC KEY BLOCK-----");
    auto message = armor("\xA6msg", "msg.asc", fake_listing);
    EXPECT_EQ(message.at(0), "-----BEGIN ZUK MESSAGE-----");
    EXPECT_EQ(listing_calls, 1);

    // A key extraction that needs parts: part BEGIN lines, no listing.
    zuk::settings().ARMORLINES = 1;
    // 61 bytes fill one line and start a second, so at one line a part there are two parts. The
    // count staying at 1 below shows that the listing function isn't even called.
    auto parts = armor("\x99" + pattern_bytes(60), "keys.asc", fake_listing);
    EXPECT_EQ(parts.at(0), "-----BEGIN ZUK MESSAGE, PART 01/02-----");
    EXPECT_EQ(listing_calls, 1);
}

// Parts are counted in whole lines, rounded up: 720 * 48 bytes just fit one part of 720 lines, one
// byte more needs a second. ARMORLINES 0 means no splitting, whatever the size. The extension is
// .asc for a single file, .as1 and on for 2 or 3 parts, and .a01 with two digits for 12.
TEST_F(ArmorWriterTest, PartCountsAndNames) {
    struct Case {
        int armorlines;
        size_t bytes;
        std::vector<std::string> files;
    } cases[] = {
        {720, 720 * 48, {"big.asc"}},
        {720, 720 * 48 + 1, {"big.as1", "big.as2"}},
        {0, 5000 * 48, {"big.asc"}},
        {2, 5 * 48, {"big.as1", "big.as2", "big.as3"}},
        {1, 12 * 48 - 3,
         {"big.a01", "big.a02", "big.a03", "big.a04", "big.a05", "big.a06", "big.a07", "big.a08", "big.a09",
          "big.a10", "big.a11", "big.a12"}},
    };
    for (const auto& c : cases) {
        // A fresh directory for each case, so that the listing compared below holds nothing from
        // the case before.
        zuktest::ScratchDir sub;
        zuk::settings().ARMORLINES = c.armorlines;
        zuktest::write_file(sub.file("in.bin"), pattern_bytes(c.bytes));
        std::string out = sub.file("big.asc");
        ASSERT_EQ(zuk::armor_file(sub.file("in.bin"), out, "in.bin", "", nullptr), 0);
        std::vector<std::string> expect = c.files;
        // The input sorts after the big.* names, and the comparison is by order, so it goes last.
        expect.push_back("in.bin");
        EXPECT_EQ(sub.list(), expect) << c.armorlines << " " << c.bytes;
        if (c.files.size() > 1) {
            // The caller learns the name of the first part through the argument it passed in.
            EXPECT_EQ(out, sub.file(c.files[0]));
        }
    }
    std::string said = messages();
    EXPECT_NE(said.find("\nTransport armor files: "), std::string::npos);
    EXPECT_NE(said.find("big.a11, "), std::string::npos);
}

// Three parts of two lines: only part 1 has the Version line, each part
// has its own checksum, every END but the last is followed by an empty line.
TEST_F(ArmorWriterTest, PartLayout) {
    zuk::settings().ARMORLINES = 2;
    zuk::settings().COMMENT = "c";
    put("in.bin", pattern_bytes(5 * 48));
    std::string out = path("m.asc");
    ASSERT_EQ(zuk::armor_file(path("in.bin"), out, "in.bin", "", nullptr), 0);
    auto p1 = split_lines(get("m.as1"));
    auto p2 = split_lines(get("m.as2"));
    auto p3 = split_lines(get("m.as3"));
    // p1[4] to p1[6] stand for the two data lines and the checksum: comparing them with themselves
    // fixes their number and place, not their content. The closing empty string is the blank line
    // after END.
    EXPECT_EQ(p1, (std::vector<std::string>{"-----BEGIN ZUK MESSAGE, PART 01/03-----", "Version: 1.0", "Comment: c",
                                            "", p1[4], p1[5], p1[6], "-----END ZUK MESSAGE, PART 01/03-----", ""}));
    EXPECT_EQ(p2.size(), 7u);
    EXPECT_EQ(p2[0], "-----BEGIN ZUK MESSAGE, PART 02/03-----");
    EXPECT_EQ(p2[1], "");
    EXPECT_EQ(p2[4][0], '=');
    EXPECT_EQ(p2[5], "-----END ZUK MESSAGE, PART 02/03-----");
    EXPECT_EQ(p2[6], "");
    // Five lines of data at two a part leave one for the last part: BEGIN, empty line, data,
    // checksum, END, and no blank line after it.
    EXPECT_EQ(p3, (std::vector<std::string>{"-----BEGIN ZUK MESSAGE, PART 03/03-----", "", p3[2], p3[3],
                                            "-----END ZUK MESSAGE, PART 03/03-----"}));
    EXPECT_EQ(p3[2].size(), 64u);
    EXPECT_EQ(p3[3][0], '=');
}

// One line a part would take 251 parts. The raised value is stored back in the settings, so it
// also holds for later armoring that doesn't set ARMORLINES again.
TEST_F(ArmorWriterTest, TooManyPartsRaisesArmorlinesOnce) {
    zuk::settings().ARMORLINES = 1;
    put("in.bin", pattern_bytes(250 * 48 + 1));  // 251 lines
    std::string out = path("many.asc");
    ASSERT_EQ(zuk::armor_file(path("in.bin"), out, "in.bin", "", nullptr), 0);
    // ceiling(251 / 99) = 3 lines a part, 84 parts.
    EXPECT_EQ(zuk::settings().ARMORLINES, 3);
    std::string said = messages();
    EXPECT_NE(said.find("value for \"armorlines\" is too low, using 3\n"), std::string::npos);
    EXPECT_TRUE(zuktest::file_exists(path("many.a84")));
    EXPECT_FALSE(zuktest::file_exists(path("many.a85")));
    EXPECT_EQ(split_lines(get("many.a01"))[0], "-----BEGIN ZUK MESSAGE, PART 01/84-----");
}

// 100 bytes make three lines, hence three parts. The existing file that matters is f.as1, the name
// of part 1, not the f.asc that was asked for.
TEST_F(ArmorWriterTest, ExistingFirstPartIsReplacedOnlyWithForce) {
    zuk::settings().ARMORLINES = 1;
    zuk::settings().FORCE = true;
    put("f.as1", "old");
    put("in.bin", pattern_bytes(100));
    std::string out = path("f.asc");
    ASSERT_EQ(zuk::armor_file(path("in.bin"), out, "in.bin", "", nullptr), 0);
    EXPECT_EQ(split_lines(get("f.as1"))[0], "-----BEGIN ZUK MESSAGE, PART 01/03-----");
}

// FORCE isn't set here, so the existing part 1 blocks the whole run: its content stays and no
// later part appears beside it.
TEST_F(ArmorWriterTest, ExistingFirstPartInBatchModeGivesNoOutputName) {
    zuk::settings().ARMORLINES = 1;
    put("f.as1", "old");
    put("in.bin", pattern_bytes(100));
    std::string out = path("f.asc");
    EXPECT_EQ(zuk::armor_file(path("in.bin"), out, "in.bin", "", nullptr), zuk::ARMOR_NO_OUTPUT_NAME);
    EXPECT_EQ(get("f.as1"), "old");
    EXPECT_FALSE(zuktest::file_exists(path("f.as2")));
}

// Covers, in turn, an input, an output directory and a clear text that can't be opened. All give
// 1, which callers can tell from the -1 of a failed write, and none leaves a working file.
TEST_F(ArmorWriterTest, OpenFailuresGiveOne) {
    std::string out = path("x.asc");
    EXPECT_EQ(zuk::armor_file(path("missing"), out, "missing", "", nullptr), 1);
    put("in.bin", "abc");
    std::string bad = path("no/such/dir/x.asc");
    EXPECT_EQ(zuk::armor_file(path("in.bin"), bad, "in.bin", "", nullptr), 1);
    EXPECT_EQ(zuk::armor_file(path("in.bin"), out, "in.bin", path("missing.txt"), nullptr), 1);
    EXPECT_TRUE(working_files().empty());
    EXPECT_FALSE(zuktest::file_exists(out));
}

// A file size limit makes the writes fail part-way: -1, and no truncated
// armor is left under the output names.
TEST_F(ArmorWriterTest, WriteErrorGivesMinusOneAndLeavesNoPartialArmor) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with EFBIG instead, which is the error path under test.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // 20000 bytes make 417 lines of 65 bytes with their line end, far over the limit of 1500. Even
    // one part of 30 lines needs 1950 bytes, so the split cases fail as well.
    put("in.bin", pattern_bytes(20000));
    struct Case {
        int armorlines;
        bool clear;
    } cases[] = {{0, false}, {30, false}, {0, true}, {30, true}};
    for (const auto& c : cases) {
        zuk::settings().ARMORLINES = c.armorlines;
        put("text.txt", "signed text\n");
        std::string out = path("w.asc");
        struct rlimit small = saved;
        // Only the soft limit is lowered; an unprivileged process couldn't raise a lowered hard
        // limit again.
        small.rlim_cur = 1500;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        int status = zuk::armor_file(path("in.bin"), out, "in.bin", c.clear ? path("text.txt") : "", nullptr);
        // The limit goes back before anything is checked, since it holds for every file the
        // process writes, including the next round's text.txt.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(status, -1) << c.armorlines << c.clear;
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.bin", "text.txt"})) << c.armorlines << c.clear;
    }
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(messages().find("\nFile too large: the file-size limit of 1500 bytes is reached.\n"), std::string::npos);
}

// Clear-signed text: escapes, line ends, the empty line before the
// signature block, and its Charset header.
TEST_F(ArmorWriterTest, ClearSignedLayout) {
    // The body is the escaped text plus one line end, so text without a final line end gets no
    // empty line after it. "- " goes before a line that starts with a dash or with "From "
    // (capital F, with the space); "From:x" stays as it is. CR LF and a lone CR become LF, and
    // blanks at line ends are kept. The long rows show that only the start of a line counts:
    // "-From " after 78 characters isn't escaped.
    struct Case {
        std::string text;
        std::string expect_body;  // what stands between the heading and the signature BEGIN line
    } cases[] = {
        {"plain\n", "plain\n\n"},
        {"no line end", "no line end\n"},
        {"-- \n", "- -- \n\n"},
        {"From me\nfrom me\nFrom\nFrom:x\n", "- From me\nfrom me\nFrom\nFrom:x\n\n"},
        {"-x\r\nCR line\rlast  \t\n", "- -x\nCR line\nlast  \t\n\n"},
        {"\n\n", "\n\n\n"},
        {"", "\n"},
        {"-" + std::string(199, 'a') + "\n", "- -" + std::string(199, 'a') + "\n\n"},
        {std::string(79, 'b') + "\n-" + std::string(80, 'c') + "\n", std::string(79, 'b') + "\n- -" + std::string(80, 'c') + "\n\n"},
        {std::string(78, 'b') + "-From \n", std::string(78, 'b') + "-From \n\n"},
    };
    // The length is given because the data holds a zero byte, at which a plain literal would end.
    put("sig.bin", std::string("\x89\x00\x03xyz", 6));
    for (const auto& c : cases) {
        put("text.txt", c.text);
        std::string out = path("clear.asc");
        ASSERT_EQ(zuk::armor_file(path("sig.bin"), out, "text.txt", path("text.txt"), nullptr), 0);
        std::string all = get("clear.asc");
        const std::string head = "-----BEGIN ZUK SIGNED MESSAGE-----\n\n";
        ASSERT_EQ(all.substr(0, head.size()), head);
        size_t sig = all.find("-----BEGIN ZUK SIGNATURE-----\nVersion: 1.0\nCharset: noconv\n\n");
        ASSERT_NE(sig, std::string::npos) << all;
        EXPECT_EQ(all.substr(head.size(), sig - head.size()), c.expect_body) << c.text;
        // The END line has 27 characters, 28 with its line end, so nothing may follow it.
        EXPECT_EQ(all.substr(all.size() - 28), "-----END ZUK SIGNATURE-----\n");
    }
    EXPECT_NE(messages().find("\nClear signature file: " + path("clear.asc") + "\n"), std::string::npos);
    EXPECT_TRUE(working_files().empty());
    zuk::settings().CHARSET = "latin1";
    put("text.txt", "x\n");
    std::string out = path("clear2.asc");
    ASSERT_EQ(zuk::armor_file(path("sig.bin"), out, "text.txt", path("text.txt"), nullptr), 0);
    EXPECT_NE(get("clear2.asc").find("\nCharset: latin1\n"), std::string::npos);
}

}  // namespace

namespace {

// What the output name held while the armor was being written.
std::string armor_output_name;
// Starts as true, the failing value, so a listing function that is never called can't let the test
// pass.
bool output_named_during_write = true;

// Serves as a probe: armor_file calls it while the armor is still being written, so it can look
// for the output name at that moment.
int note_output_during_write(const std::string&, FILE* out) {
    output_named_during_write = zuktest::file_exists(armor_output_name);
    std::fputs("listing\n", out);
    return 0;
}

}  // namespace

// A one-part armor (a key file, a message) is written into a working file
// and takes its name only when it is whole: a run stopped half way, even by
// SIGKILL, leaves no empty or partial file under the output name.
TEST_F(ArmorWriterTest, OnePartTakesItsNameOnlyWhenWhole) {
    // Must be set before armoring, as the callback is handed only the key file and the stream.
    armor_output_name = path("key.asc");
    output_named_during_write = true;
    auto lines = armor(std::string("\x99\x00\x01X", 4), "key.asc", note_output_during_write);
    EXPECT_FALSE(output_named_during_write);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "listing");
    EXPECT_EQ(lines[1], "-----BEGIN ZUK PUBLIC KEY BLOCK-----");
    EXPECT_TRUE(working_files().empty());
}

namespace {

// The bytes of in.bin put to the armor sink in pieces of `piece`, the
// length unknown beforehand; the status of armor_finish.
int armor_streamed(const std::string& in, std::string& out, size_t piece) {
    // The target is declared before the writer and so outlives it. Its length isn't set, which
    // leaves the writer to find the size from the data. When armor_begin fails, its status is
    // returned and the caller's name stays unchanged.
    std::string bytes = zuktest::read_file(in);
    zuk::armor_target target;
    target.outfile = out;
    target.filename = "in.bin";
    zuk::armor_writer w;
    int status = zuk::armor_begin(w, target);
    if (status != 0) return status;
    zuk::byte_sink sink = zuk::armor_sink(w);
    for (size_t at = 0; at < bytes.size(); at += piece)
        EXPECT_EQ(zuk::sink_put(sink, bytes.data() + at, std::min(piece, bytes.size() - at)), zuk::BYTES_OK);
    status = zuk::armor_finish(w);
    // Copied only after armor_finish, because the number of parts, and with it the first file
    // name, isn't settled until the data has ended.
    out = target.outfile;
    return status;
}

// Armor made from bytes as they come is the armor of the whole file, in
// one part or, with ARMORLINES, in parts counted once the data is whole.
TEST_F(ArmorWriterTest, StreamedArmorEqualsArmorOfTheWholeFile) {
    for (int armorlines : {0, 2}) {
        // The 0x99 in front adds one byte to each size: 48 becomes 49 bytes or two lines, still
        // one part at ARMORLINES 2, and 247 becomes 248 bytes, six lines and three parts.
        for (size_t n : {size_t(0), size_t(1), size_t(48), size_t(5 * 48 + 7)}) {
            zuk::settings().ARMORLINES = armorlines;
            zuktest::ScratchDir whole, streamed;
            zuktest::write_file(whole.file("in.bin"), "\x99" + pattern_bytes(n));
            zuktest::write_file(streamed.file("in.bin"), "\x99" + pattern_bytes(n));
            std::string a = whole.file("m.asc"), b = streamed.file("m.asc");
            ASSERT_EQ(zuk::armor_file(whole.file("in.bin"), a, "in.bin", "", nullptr), 0);
            // Pieces of 7 bytes line up neither with the groups of 3 nor with the lines of 48, so
            // the writer has to carry leftover bytes from one call to the next.
            ASSERT_EQ(armor_streamed(streamed.file("in.bin"), b, 7), 0) << messages();
            std::vector<std::string> names = whole.list();
            ASSERT_EQ(streamed.list(), names) << armorlines << " " << n;
            for (const std::string& name : names)
                EXPECT_EQ(zuktest::read_file(streamed.file(name)), zuktest::read_file(whole.file(name))) << name;
        }
    }
}

// A writer given up half way (the stage before it failed) leaves no armor
// under the output's name, nor a working file.
TEST_F(ArmorWriterTest, WriterGivenUpLeavesNothing) {
    for (int armorlines : {0, 2}) {
        zuk::settings().ARMORLINES = armorlines;
        zuktest::ScratchDir sub;
        zuk::armor_target target;
        target.outfile = sub.file("m.asc");
        // Ten lines are announced, which at ARMORLINES 2 means five parts; the five lines put
        // below stop inside the third, after two full ones.
        target.length = 10 * 48;
        {
            // The inner block ends the writer's life without armor_finish, so its destructor has
            // to do the cleaning up before the directory is listed.
            zuk::armor_writer w;
            ASSERT_EQ(zuk::armor_begin(w, target), 0);
            std::string half = pattern_bytes(5 * 48);
            ASSERT_EQ(zuk::sink_put(zuk::armor_sink(w), half.data(), half.size()), zuk::BYTES_OK);
        }
        EXPECT_TRUE(sub.list().empty()) << armorlines;
    }
}

}  // namespace
