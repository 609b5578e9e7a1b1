/*
 * Drives the armor reader through files in a scratch directory. Most tests write armor with the
 * writer or by hand, damage or rearrange it, de-armor it into dec.bin and compare the status, the
 * bytes and the captured messages. Two positions are carried from one reading to the next: a plain
 * line count, and a place that also holds a byte offset; the tests require both to find the same
 * blocks. The last tests go below the armor itself, to how the following part file is named and
 * opened and to the buffered line reader.
 */
#include <cstring>
#include <string>
#include <vector>

#include "armor/armor.h"
#include "armor_fixture.h"

namespace {

using armortest::ArmorFixture;
using armortest::pattern_bytes;

// Every helper works in the fixture's scratch directory with fixed names: plain.bin is the
// writer's input and dec.bin the reader's output. Each call replaces what the last one left there,
// so a test has to compare dec.bin before it de-armors again.
class ArmorReaderTest : public ArmorFixture {
protected:
    // Armors bytes with the writer into name (parts per ARMORLINES): the
    // name of the first file.
    std::string write_armor(const std::string& bytes, const std::string& name = "msg.asc") {
        put("plain.bin", bytes);
        std::string out = path(name);
        EXPECT_EQ(zuk::armor_file(path("plain.bin"), out, "plain.bin", "", nullptr), 0);
        // Drops what the writer printed, so that a later check of messages() sees the reader's
        // output alone.
        messages();
        return out;
    }
    // de_armor_file from line 0.
    static int dearmor_path(const std::string& in, const std::string& out) {
        long lines = 0;
        return zuk::de_armor_file(in, out, lines);
    }
    // de_armor_file of name from line 0 into dec.bin: the status.
    int dearmor(const std::string& name, long* lines = nullptr) {
        // With lines given, the reading starts after that many lines and the new count is stored
        // back whatever the status, so repeated calls walk through the blocks of one file. Without
        // it each call starts at the top.
        long count = lines ? *lines : 0;
        int status = zuk::de_armor_file(path(name), path("dec.bin"), count);
        if (lines) *lines = count;
        return status;
    }
};

// Every LF becomes eol and other bytes pass unchanged, so the input must use bare LF: a CR already
// in the text would stay in front of the new line end.
std::string with_line_ends(const std::string& lf_text, const std::string& eol) {
    std::string out;
    for (char c : lf_text) {
        if (c == '\n') out += eol;
        else out += c;
    }
    return out;
}

TEST_F(ArmorReaderTest, RoundTripsOneAndManyPartsWithAnyLineEnds) {
    for (int armorlines : {0, 1, 3}) {
        // A full data line carries 48 bytes, so the sizes lie around that edge: 48 fills one line,
        // 49 needs a second with one byte, and 500 makes ten full lines and one of 20 bytes. With
        // one line per part that is 11 parts, with three lines it is 4. Zero bytes must survive
        // the round trip too.
        for (size_t n : {size_t(0), size_t(1), size_t(47), size_t(48), size_t(49), size_t(500)}) {
            zuk::settings().ARMORLINES = armorlines;
            std::string bytes = pattern_bytes(n, unsigned(n + armorlines));
            std::string first = write_armor(bytes);
            for (const char* eol : {"\n", "\r\n", "\r"}) {
                // All parts, line ends changed, one after the other in one file.
                std::string joined;
                // The parts are appended in the order of dir.list(), which therefore has to be the
                // part order. The "msg." prefix keeps plain.bin, dec.bin and the joined.txt of the
                // previous line end out of the text.
                for (const auto& f : dir.list())
                    if (f.rfind("msg.", 0) == 0) joined += with_line_ends(get(f), eol);
                put("joined.txt", joined);
                ASSERT_EQ(dearmor("joined.txt"), 0) << armorlines << " " << n << " " << messages();
                EXPECT_EQ(get("dec.bin"), bytes) << armorlines << " " << n;
            }
            // The parts as separate files, found from the first one's name.
            ASSERT_EQ(dearmor_path(first, path("dec.bin")), 0) << messages();
            EXPECT_EQ(get("dec.bin"), bytes);
            // messages() in the assertions above runs only when one of them fails, so this covers
            // all four readings: three joined files and the separate parts.
            EXPECT_EQ(messages(), "");
            // The next size may make fewer parts; files left from this round would then be joined
            // in as well, or be taken for following parts.
            for (const auto& f : dir.list())
                if (f.rfind("msg.", 0) == 0) std::remove(path(f).c_str());
        }
    }
}

// Text around the block, quoted-printable "=3D", trailing blanks, missing
// empty line after a BEGIN line followed by a full data line.
TEST_F(ArmorReaderTest, LenientForms) {
    // Each QUFB decodes to AAA, so 64 characters give 48 bytes. The length matters: a full line
    // like this may follow the BEGIN or header lines with no empty line between, while the short
    // YWJj in the same position is refused in ErrorTable ("invalid header").
    const std::string line48 = "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB";  // 48 'A'
    struct Case {
        const char* what;
        std::string text;
        std::string bytes;
    } cases[] = {
        {"mail around it", "Hello\nsome text\n-----BEGIN ZUK MESSAGE-----\nVersion: 1.0\n\nYWJj\n=uhx7\n-----END ZUK MESSAGE-----\nbye\n", "abc"},
        {"qp checksum", "-----BEGIN ZUK MESSAGE-----\n\nYWJj\n=3Duhx7\n-----END ZUK MESSAGE-----\n", "abc"},
        {"qp padding", "-----BEGIN ZUK MESSAGE-----\n\nYQ=3D=3D\n=3D" "ZUnA" "\n-----END ZUK MESSAGE-----\n", "a"},
        {"trailing blanks", "-----BEGIN ZUK MESSAGE-----  \nVersion: 1.0 \n   \nYWJj   \n=uhx7\t\n-----END ZUK MESSAGE-----\n", "abc"},
        {"no empty line", "-----BEGIN ZUK MESSAGE-----\n" + line48 + "\nYWJj\n=CHECK\n-----END ZUK MESSAGE-----\n", std::string(48, 'A') + "abc"},
        {"headers then data", "-----BEGIN ZUK MESSAGE-----\nVersion: 1.0\nComment: x\n continued\n" + line48 + "\n=CHECK\n-----END ZUK MESSAGE-----\n", std::string(48, 'A')},
        {"known label prefixes", "-----BEGIN ZUK MESSAGE-----\nVers: 1\nHash: MD5\nMessageID: 1\nChar: x\n\nYWJj\n=uhx7\n-----END ZUK MESSAGE-----\n", "abc"},
    };
    for (auto& c : cases) {
        std::string text = c.text;
        // The texts that decode to "abc" already hold its checksum, uhx7; the others take theirs
        // from the writer.
        if (c.bytes != "abc") {
            // Put the right checksum in: armor the expected bytes and take its line.
            std::string ref = zuktest::read_file(write_armor(c.bytes, "ref.asc"));
            // The checksum line is the one that starts with '='. Padding stands only at the end of
            // a data line, so the first "\n=" is the right spot, and the four characters after it
            // are the checksum without its '='. A "=3D" in the case's text therefore stays in
            // front of what is put in.
            size_t eq = ref.find("\n=");
            std::string sum = ref.substr(eq + 2, 4);
            size_t at = text.find("CHECK");
            if (at != std::string::npos) text.replace(at, 5, sum);
            at = text.find("ZUnA");
            if (at != std::string::npos) text.replace(at, 4, sum);
        }
        put("in.asc", text);
        EXPECT_EQ(dearmor("in.asc"), 0) << c.what << "\n" << messages();
        EXPECT_EQ(get("dec.bin"), c.bytes) << c.what;
        // The lenient forms have to be accepted silently; success with a warning would fail here.
        EXPECT_EQ(messages(), "") << c.what;
    }
}

// One damaged or odd input and the reader's answer to it. A null absent means that nothing is
// ruled out, and a status of 0 marks input that is accepted with a warning.
struct ErrorCase {
    const char* what;
    std::string text;
    int status;
    const char* message;  // expected on the message stream (a part of it)
    const char* absent;   // must not be printed
};

TEST_F(ArmorReaderTest, ErrorTable) {
    const std::string begin = "-----BEGIN ZUK MESSAGE-----\n";
    const std::string end = "-----END ZUK MESSAGE-----\n";
    const ErrorCase cases[] = {
        {"no BEGIN", "just text\n", 12, "ERROR: No ASCII armor `BEGIN' line!\n", nullptr},
        {"empty file", "", 12, "ERROR: No ASCII armor `BEGIN' line!\n", nullptr},
        {"EOF in header", begin + "Version: 1.0\n", 13, "ERROR: Hit EOF in header.\n", nullptr},
        {"invalid header", begin + "YWJj\n=uhx7\n" + end, -1,
         "Invalid ASCII armor header line: \"YWJj\"\nASCII armor corrupted.\n", nullptr},
        {"colon without blank", begin + "Version:1.0\n\nYWJj\n=uhx7\n" + end, -1,
         "Invalid ASCII armor header line: \"Version:1.0\"\n", nullptr},
        {"bad character", begin + "\nYW*j\n=uhx7\n" + end, -1, "ERROR: Bad ASCII armor character, line 1.\n",
         "lacks a checksum"},
        {"bad character, no checksum", begin + "\nYWJj\nYW*j\n" + end, -1,
         "ERROR: Bad ASCII armor character, line 2.\n", "lacks a checksum"},
        {"changed character", begin + "\nYWJk\n=uhx7\n" + end, -1, "ERROR: Bad ASCII armor checksum\n", nullptr},
        {"bad checksum line", begin + "\nYWJj\n=uhx\n" + end, -1,
         "ERROR: Badly formed ASCII armor checksum, line 2.\n", nullptr},
        {"no END line", begin + "\nYWJj\n=uhx7\n", -1, "Can't find section 2.\n", nullptr},
        {"part 2 missing", "-----BEGIN ZUK MESSAGE, PART 01/02-----\n\nYWJj\n=uhx7\n"
                           "-----END ZUK MESSAGE, PART 01/02-----\n", -1, "Can't find section 2.\n", nullptr},
        {"parts 2 then 1", "-----BEGIN ZUK MESSAGE, PART 02/02-----\n\nYWJj\n=uhx7\n"
                           "-----END ZUK MESSAGE, PART 02/02-----\n\n"
                           "-----BEGIN ZUK MESSAGE, PART 01/02-----\n\nYWJj\n=uhx7\n"
                           "-----END ZUK MESSAGE, PART 01/02-----\n", -1,
         "Sections out of order, expected part 2, got part 1\n", nullptr},
        {"parts 1, 3, 3", "-----BEGIN ZUK MESSAGE, PART 01/03-----\n\nYWJj\n=uhx7\n"
                          "-----END ZUK MESSAGE, PART 01/03-----\n"
                          "-----BEGIN ZUK MESSAGE, PART 03/03-----\n\nYWJj\n=uhx7\n"
                          "-----END ZUK MESSAGE, PART 03/03-----\n"
                          "-----BEGIN ZUK MESSAGE, PART 03/03-----\n\nYWJj\n=uhx7\n"
                          "-----END ZUK MESSAGE, PART 03/03-----\n", -1,
         "Sections out of order, expected part 2, got part 3\n", nullptr},
        {"damaged END line of a first part", "-----BEGIN ZUK MESSAGE, PART 01/02-----\n\nYWJj\n=uhx7\n"
                                             "-----END ZUK MESSGE-----\n", -1, "Can't find section 2.\n", nullptr},
        // Part 2's END line and part 3's BEGIN line run together.
        {"damaged END line of a middle part", "-----BEGIN ZUK MESSAGE, PART 01/03-----\n\nYWJj\n=uhx7\n"
                                              "-----END ZUK MESSAGE, PART 01/03-----\n"
                                              "-----BEGIN ZUK MESSAGE, PART 02/03-----\n\nYWJj\n=uhx7\n"
                                              "-----END ZUK MESSA MESSAGE, PART 03/03-----\n\nYWJj\n=uhx7\n"
                                              "-----END ZUK MESSAGE, PART 03/03-----\n", -1,
         "Can't find section 3.\n", nullptr},
        {"part number missing", "-----BEGIN ZUK MESSAGE, PART 01/02-----\n\nYWJj\n=uhx7\n"
                                "-----END ZUK MESSAGE, PART 01/02-----\n-----BEGIN ZUK MESSAGE, PART xx-----\n",
         -1, "Badly formed section delimiter, part 2.\n", nullptr},
        {"part checksum", "-----BEGIN ZUK MESSAGE, PART 01/02-----\n\nYWJk\n=uhx7\n"
                          "-----END ZUK MESSAGE, PART 01/02-----\n-----BEGIN ZUK MESSAGE, PART 02/02-----\n\n"
                          "YWJj\n=uhx7\n-----END ZUK MESSAGE, PART 02/02-----\n", -1,
         "ERROR: Bad ASCII armor checksum in section 1.\n", nullptr},
        {"last part checksum", "-----BEGIN ZUK MESSAGE, PART 01/02-----\n\nYWJj\n=uhx7\n"
                               "-----END ZUK MESSAGE, PART 01/02-----\n-----BEGIN ZUK MESSAGE, PART 02/02-----\n\n"
                               "YWJk\n=uhx7\n-----END ZUK MESSAGE, PART 02/02-----\n", -1,
         "ERROR: Bad ASCII armor checksum in section 2\n", nullptr},
        {"EOF in part header", "-----BEGIN ZUK MESSAGE, PART 01/02-----\n\nYWJj\n=uhx7\n"
                               "-----END ZUK MESSAGE, PART 01/02-----\n-----BEGIN ZUK MESSAGE, PART 02/02-----\n",
         -1, "ERROR: Hit EOF in header of section 2.\n", nullptr},
        // Warnings that still succeed.
        {"no checksum", begin + "\nYWJj\n" + end, 0, "Warning: Transport armor lacks a checksum.\n", nullptr},
        {"empty line for END", begin + "\nYWJj\n=uhx7\n\n", 0, "WARNING: No ASCII armor `END' line.\n", nullptr},
        {"last part ends early", "-----BEGIN ZUK MESSAGE, PART 01/02-----\n\nYWJj\n=uhx7\n"
                                 "-----END ZUK MESSAGE, PART 01/02-----\n-----BEGIN ZUK MESSAGE, PART 02/02-----\n\n"
                                 "YWJj\n=uhx7\n", 0, "WARNING: No ASCII armor `END' line.\n", nullptr},
        {"unknown labels once", begin + "Message-ID: <1@x>\nX-Other: y\n\nYWJj\n=uhx7\n" + end, 0,
         "Warning: Unrecognized ASCII armor header label \"Message-ID:\" ignored.\n", "X-Other"},
    };
    for (const auto& c : cases) {
        put("in.asc", c.text);
        EXPECT_EQ(dearmor("in.asc"), c.status) << c.what;
        std::string said = messages();
        EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
        // The test for null is needed because std::string::find must not be given a null pointer.
        if (c.absent) {
            EXPECT_EQ(said.find(c.absent), std::string::npos) << c.what << ": " << said;
        }
        // Failed and successful readings alike have to remove their working files.
        EXPECT_TRUE(working_files().empty()) << c.what;
    }
    // A missing input has its own status, 10, apart from 12 for a file without a BEGIN line.
    EXPECT_EQ(dearmor_path(path("missing.asc"), path("dec.bin")), 10);
    EXPECT_EQ(messages(), "ERROR: Can't find file " + path("missing.asc") + "\n");
    put("in.asc", "-----BEGIN ZUK MESSAGE-----\n\nYWJj\n=uhx7\n-----END ZUK MESSAGE-----\n");
    // The armor is good here, but no/dir does not exist, so the output cannot be created; that
    // gives -1 with a message of its own.
    EXPECT_EQ(dearmor_path(path("in.asc"), path("no/dir/dec.bin")), -1);
    EXPECT_NE(messages().find("\n\aUnable to write ciphertext output file '"), std::string::npos);
}

// Two blocks in one file: the line count comes back after the first END
// line, and armor_follows finds the second block from there.
TEST_F(ArmorReaderTest, SeveralBlocksInOneFile) {
    std::string a = zuktest::read_file(write_armor("first", "a.asc"));
    std::string b = zuktest::read_file(write_armor(pattern_bytes(100), "b.asc"));
    put("two.asc", "intro\n" + a + "between\n\n" + b + "trailer\n");
    long lines = 0;
    EXPECT_TRUE(zuk::armor_follows(path("two.asc"), lines));
    ASSERT_EQ(dearmor("two.asc", &lines), 0);
    EXPECT_EQ(get("dec.bin"), "first");
    // The count includes the END line, so the next reading starts at "between" and cannot find the
    // first block again.
    EXPECT_EQ(lines, 7);  // intro, BEGIN, Version, empty, data, checksum, END
    EXPECT_TRUE(zuk::armor_follows(path("two.asc"), lines));
    ASSERT_EQ(dearmor("two.asc", &lines), 0);
    EXPECT_EQ(get("dec.bin"), pattern_bytes(100));
    EXPECT_FALSE(zuk::armor_follows(path("two.asc"), lines));
    // Only "trailer" is left after the second block, and that reads like a file without any armor.
    EXPECT_EQ(dearmor("two.asc", &lines), 12);
    EXPECT_FALSE(zuk::armor_follows(path("missing.asc"), 0));
}

// A place carries the byte offset where a reading stopped: the next
// reading goes straight there and finds what counting the lines finds.
TEST_F(ArmorReaderTest, PlaceGoesStraightToWhereTheLastReadingStopped) {
    std::string a = zuktest::read_file(write_armor("first", "a.asc"));
    std::string b = zuktest::read_file(write_armor(pattern_bytes(100), "b.asc"));
    zuk::settings().ARMORLINES = 2;
    // 300 bytes make six full data lines and one of 12 bytes, seven in all, so there are four
    // parts. The prefix "p.as" used below picks these up and passes over plain.bin.
    write_armor(pattern_bytes(300), "p.asc");  // parts of two lines each, joined below
    std::string parts;
    for (const auto& f : dir.list())
        if (f.rfind("p.as", 0) == 0) parts += get(f);
    zuk::settings().ARMORLINES = 0;
    // The contents of many.asc in file order; the four parts count as one block, and the first
    // block comes again at the end.
    const std::vector<std::string> blocks = {"first", pattern_bytes(100), pattern_bytes(300), "first"};
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(eol));
        put("many.asc", with_line_ends("intro\n" + a + "between\n\n" + b + parts + "x\n" + a + "end\n", eol));
        // Two cursors move through the same file side by side: lines is followed by counting from
        // the top, place by its offset. After each block they must have given the same bytes and
        // stand at the same line.
        long lines = 0;
        zuk::armor_place place;
        for (const std::string& want : blocks) {
            // The look ahead must leave place before the block, since the reading below starts
            // from the same place and has to return that block.
            ASSERT_TRUE(zuk::armor_follows(path("many.asc"), place));
            ASSERT_EQ(dearmor("many.asc", &lines), 0);
            ASSERT_EQ(zuk::de_armor_file(path("many.asc"), path("dec2.bin"), place), 0) << messages();
            EXPECT_EQ(get("dec.bin"), want);
            EXPECT_EQ(get("dec2.bin"), want);
            EXPECT_EQ(place.lines, lines);
            EXPECT_GT(place.offset, 0);
        }
        EXPECT_FALSE(zuk::armor_follows(path("many.asc"), place));
        EXPECT_EQ(zuk::de_armor_file(path("many.asc"), path("dec2.bin"), place), 12);
        messages();
    }

    // The offset is what is followed: from the start's line count with the
    // offset past the first block, the second block is read.
    put("two.asc", "intro\n" + a + b);
    zuk::armor_place place;
    ASSERT_EQ(zuk::de_armor_file(path("two.asc"), path("dec.bin"), place), 0);
    // If the line count of 0 were followed instead of the offset, this would read "first" again.
    zuk::armor_place jump{0, place.offset};
    ASSERT_EQ(zuk::de_armor_file(path("two.asc"), path("dec.bin"), jump), 0);
    EXPECT_EQ(get("dec.bin"), pattern_bytes(100));
}

// A BEGIN line alone is not enough for an ordinary message: the header must be well formed and the
// first data line must decode, so "YW*j" and a file that ends after the header both give false. A
// SIGNED MESSAGE line is accepted with nothing after it.
TEST_F(ArmorReaderTest, ArmorFollowsLooksForASoundBlock) {
    struct Case {
        const char* text;
        bool follows;
    } cases[] = {
        {"-----BEGIN ZUK MESSAGE-----\nVersion: 1.0\n\nYWJj\n", true},
        {"text\n-----BEGIN ZUK SIGNED MESSAGE-----\n", true},
        {"-----BEGIN ZUK MESSAGE-----\nVersion: 1.0\n\nYW*j\n", false},
        {"-----BEGIN ZUK MESSAGE-----\nVersion: 1.0\n\n", false},
        {"-----BEGIN ZUK MESSAGE-----\nUnknown: label\n\nYWJj\n", true},
        {"-----BEGIN OTHER MESSAGE-----\n\nYWJj\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        put("f.asc", c.text);
        EXPECT_EQ(zuk::armor_follows(path("f.asc"), 0), c.follows) << c.text;
    }
    EXPECT_EQ(messages(), "");  // the unknown label is left to the reading

    // A line that is no header line is reported as the reading reports it.
    put("f.asc", "-----BEGIN ZUK MESSAGE-----\nComment:abc\n\nYWJj\n");
    // The label is known, but the blank after its colon is missing, which makes the line invalid;
    // "Comment: x" passes in LenientForms.
    EXPECT_FALSE(zuk::armor_follows(path("f.asc"), 0));
    EXPECT_EQ(messages(), "Invalid ASCII armor header line: \"Comment:abc\"\nASCII armor corrupted.\n");
}

// Damaged armor (bytes changed, cut or inserted at random places, seeds
// printed) gives one of the reader's statuses and leaves no working file;
// a reading that succeeds despite the damage gave back the armored bytes
// unchanged (the damage missed them), unless it warned that the checksum
// was missing, which is all that protects them. Run under the sanitizer
// build this also checks every buffer bound.
TEST_F(ArmorReaderTest, DamagedArmorNeverCrashes) {
    zuk::settings().ARMORLINES = 2;
    write_armor(pattern_bytes(300), "m.asc");
    std::string joined;
    for (const auto& f : dir.list())
        if (f.rfind("m.as", 0) == 0) joined += get(f);
    // A line of 120 dashes starts like an armor delimiter and is longer than the 79 characters the
    // line reader keeps of a line.
    put("clear.txt", std::string(120, '-') + "\nFrom x\n");
    put("sig.bin", pattern_bytes(60));
    std::string clear = path("clear.asc");
    zuk::settings().ARMORLINES = 0;
    ASSERT_EQ(zuk::armor_file(path("sig.bin"), clear, "clear.txt", path("clear.txt"), nullptr), 0);
    const std::string sources[] = {joined, get("clear.asc")};
    // What each source reads back to: all of the multi-part armor's bytes;
    // for the clear-signed message, its armored signature ahead of the
    // clear text (which its signature, not the armor, protects).
    const std::string armored[] = {pattern_bytes(300), pattern_bytes(60)};
    // The array has 14 bytes with its terminator. Picks are taken modulo sizeof noise - 1, which
    // is 13, so the zero byte written out at the end can be chosen and the terminator is not.
    const char noise[] = "-=\r\n \t:A3D\x80\xff\0";
    for (unsigned seed = 1; seed <= 400; seed++) {
        std::string text = sources[seed % 2];
        unsigned x = seed * 2654435761u;
        // The low bits of this generator repeat after very few steps (the lowest merely
        // alternates), and the callers take small remainders; the shift drops the worst of them.
        auto next = [&x] { return (x = x * 1103515245u + 12345) >> 8; };
        // One to four changes per text. A change can come to nothing, such as an erase of length
        // 0, so an undamaged text and status 0 are possible.
        for (int k = int(next() % 4); k >= 0; k--) {
            size_t at = next() % text.size();
            switch (next() % 4) {
                case 0: text[at] = noise[next() % (sizeof noise - 1)]; break;
                case 1: text.erase(at, next() % 90); break;
                case 2: text.insert(at, std::string(next() % 100, noise[next() % (sizeof noise - 1)])); break;
                default: text.resize(at); break;
            }
            // Erasing or cutting at offset 0 can empty the text, and the next round would then
            // divide by a size of zero.
            if (text.empty()) text = "x";
        }
        put("bad.asc", text);
        long lines = 0;
        int status = zuk::de_armor_file(path("bad.asc"), path("dec.bin"), lines);
        EXPECT_TRUE(status == 0 || status == -1 || status == 12 || status == 13) << "seed " << seed;
        EXPECT_TRUE(working_files().empty()) << "seed " << seed;
        std::string said = messages();
        // Without a checksum nothing shows that data was altered, so the bytes are compared only
        // if the reader did not warn about that.
        if (status == 0 && said.find("lacks a checksum") == std::string::npos) {
            // Only the leading bytes are compared, because for the clear-signed source the clear
            // text follows the 60 signature bytes in dec.bin.
            EXPECT_EQ(get("dec.bin").substr(0, armored[seed % 2].size()), armored[seed % 2]) << "seed " << seed;
        }
        if (status != 0) {
            EXPECT_FALSE(said.empty()) << "seed " << seed;
        }
        // The answer is not checked: on damaged text either is possible, and the call only has to
        // return. Its messages are dropped so that they do not count for the next seed.
        zuk::armor_follows(path("bad.asc"), 0);
        messages();
    }
}

// Finding the next part depends on the current name and on which files exist. After letter.as9,
// letter.a10 is tried ahead of letter.as10; a name without a number leads to letter.as1 or
// letter.asc1.
TEST_F(ArmorReaderTest, NextPartNames) {
    struct Case {
        const char* current;
        std::vector<const char*> existing;
        const char* opened;  // nullptr: none
    } cases[] = {
        {"letter.as1", {"letter.as2"}, "letter.as2"},
        {"letter.a09", {"letter.a10"}, "letter.a10"},
        {"letter.as9", {"letter.a10", "letter.as10"}, "letter.a10"},
        {"letter.as9", {"letter.as10"}, "letter.as10"},
        {"letter.asc", {"letter.as1"}, "letter.as1"},
        {"letter.asc", {"letter.asc1"}, "letter.asc1"},
        {"letter.as1", {}, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh directory for each case, since a file from an earlier one could be opened in
        // place of the expected one. The current part itself is never created: its name alone is
        // used.
        zuktest::ScratchDir sub;
        for (const char* e : c.existing) zuktest::write_file(sub.file(e), "x");
        std::string name = sub.file(c.current);
        FILE* f = zuk::open_next_part(name);
        if (c.opened) {
            EXPECT_NE(f, nullptr) << c.current;
            // The name is passed by reference and becomes that of the opened file, ready for the
            // next search; when nothing is found it must stay as it was.
            EXPECT_EQ(name, sub.file(c.opened)) << c.current;
        } else {
            EXPECT_EQ(f, nullptr) << c.current;
            EXPECT_EQ(name, sub.file(c.current));
        }
        if (f) std::fclose(f);
    }
}

// A line reader of the given capacity over a file, closed at the end.
struct LinesOf {
    LinesOf(const std::string& name, size_t capacity) : f(std::fopen(name.c_str(), "rb")), r(capacity) {
        zuk::attach_armor_lines(r, f);
    }
    ~LinesOf() {
        if (f) std::fclose(f);
    }
    bool next() { return zuk::read_armor_line(buf, r, len) != nullptr; }
    FILE* f;
    zuk::ArmorLineReader r;
    char buf[zuk::ARMOR_LINE_BUF] = {};
    size_t len = 0;
};

// The line rules, with the buffer split at every offset (capacity 1 up to
// the whole text): each line's text, and tell() before it at the offset
// where the line starts.
TEST_F(ArmorReaderTest, LineReaderKeepsTheLineRulesAtEverySplit) {
    const std::string l79(79, 'x');
    // In the first text the CR and LF at 4 and 5 are one line end, so "cd" starts at 6, and the CR
    // at 11 ends "CR", leaving an empty line at 12. Blanks at the end of a line are dropped, but
    // the two before the z stay: the line is cut to 79 characters, which removes only the z. The
    // offsets count the dropped bytes too: 83 + 80 + 1 puts "last" at 164, and it needs no line
    // end.
    const struct {
        std::string text;
        std::vector<std::string> lines;
        std::vector<long> starts;
    } cases[] = {
        {"ab  \r\ncd\rCR\r\r\n", {"ab", "cd", "CR", ""}, {0, 6, 9, 12}},
        {std::string(78, 'y') + "  \n" + l79 + "zzz\n", {std::string(78, 'y'), l79}, {0, 81}},
        {l79 + "   \n" + std::string(77, 'w') + "  z\nlast", {l79, std::string(77, 'w') + "  ", "last"},
         {0, 83, 164}},
        {std::string(78, 'v') + " \t \t\n\r\r", {std::string(78, 'v'), "", ""}, {0, 83, 84}},
        {"\n\n", {"", ""}, {0, 1}},
        {"\r", {""}, {0}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        put("lines.txt", c.text);
        // Capacity 1 separates every CR from its LF, so the reader has to remember across a refill
        // that the LF belongs to the line before.
        for (size_t cap = 1; cap <= c.text.size() + 1; cap++) {
            LinesOf l(path("lines.txt"), cap);
            ASSERT_NE(l.f, nullptr);
            std::vector<std::string> got;
            std::vector<long> starts;
            // tell() is asked before each next(), so at is the start of the line being read; it
            // must already lie past the LF of a CR LF pair.
            for (long at = zuk::armor_lines_tell(l.r); l.next(); at = zuk::armor_lines_tell(l.r)) {
                EXPECT_EQ(l.len, std::strlen(l.buf));
                got.push_back(l.buf);
                starts.push_back(at);
            }
            // The end of the file leaves an empty string in the buffer, not the last line.
            EXPECT_EQ(l.buf[0], '\0');
            EXPECT_EQ(got, c.lines) << "capacity " << cap;
            EXPECT_EQ(starts, c.starts) << "capacity " << cap;
        }
    }
}

// Going back to a line, in the buffer or behind it, and handing the stream
// over to stdio at the next line.
TEST_F(ArmorReaderTest, LineReaderSeeksBackAndReleasesTheStream) {
    put("lines.txt", "one\r\ntwo\rthree\nfour");
    // The lines start at 0, 5, 9 and 15. Capacity 64 holds the whole file, so going back to 5
    // stays in the buffer; with capacity 2 that line is long gone from it and must be read from
    // the file again.
    for (size_t cap : {size_t(2), size_t(5), size_t(64)}) {
        LinesOf l(path("lines.txt"), cap);
        ASSERT_NE(l.f, nullptr);
        ASSERT_TRUE(l.next());
        long two = zuk::armor_lines_tell(l.r);
        ASSERT_TRUE(l.next());
        ASSERT_TRUE(l.next());
        ASSERT_TRUE(zuk::armor_lines_seek(l.r, two));
        ASSERT_TRUE(l.next());
        EXPECT_STREQ(l.buf, "two") << "capacity " << cap;
        // The reader may have taken more from the stream than it has handed out; the release has
        // to put the stream's position back to 9, where "three" starts, leaving ten bytes.
        zuk::release_armor_lines(l.r);
        char rest[16] = {};
        EXPECT_EQ(std::fread(rest, 1, sizeof rest - 1, l.f), 10u);
        EXPECT_STREQ(rest, "three\nfour") << "capacity " << cap;
    }
}

}  // namespace
