// Reading clear-signed messages into a signature packet followed by a text
// literal packet holding the canonical text.
#include <openssl/evp.h>

#include <string>

#include "armor/armor.h"
#include "armor_fixture.h"
#include "support/copies.h"

namespace {

using armortest::ArmorFixture;

struct Decoded {
    std::string sig;      // the signature packet, header included
    std::string literal;  // the literal packet, header included
    std::string text;     // the literal's data
};

// Splits the reader's output: a signature packet with a 2-byte length
// field, then a literal packet with a 4-byte length field.
Decoded split_output(const std::string& out) {
    Decoded d;
    if (out.size() < 3 || uint8_t(out[0]) != 0x89) return d;
    size_t sig_len = 3 + ((uint8_t(out[1]) << 8) | uint8_t(out[2]));
    if (out.size() < sig_len) return d;
    d.sig = out.substr(0, sig_len);
    d.literal = out.substr(sig_len);
    if (d.literal.size() >= 11) d.text = d.literal.substr(11);
    return d;
}

class ClearsigReaderTest : public ArmorFixture {
protected:
    zuk::armor_charset_header charset;  // what the reads take from Charset headers
    // A clear-signed message with the given text section and a dummy
    // signature block; the reader's output split up.
    Decoded read_clear(const std::string& section, int* status = nullptr, const std::string& headers = "") {
        put("sig.bin", std::string("\x89\x00\x03xyz", 6));
        std::string sig_armor = "-----BEGIN ZUK SIGNATURE-----\nVersion: 1.0\n" + headers + "\n" +
                                "iQADeHl6\n=zxbO\n-----END ZUK SIGNATURE-----\n";
        // Take the right checksum from the writer.
        std::string ref = path("ref.asc");
        zuk::armor_file(path("sig.bin"), ref, "sig.bin", "", nullptr);
        std::string r = zuktest::read_file(ref);
        sig_armor.replace(sig_armor.find("=zxbO"), 5, r.substr(r.find("\n=") + 1, 5));
        messages();
        put("clear.asc", "-----BEGIN ZUK SIGNED MESSAGE-----\n\n" + section + sig_armor);
        long lines = 0;
        int s = zuk::de_armor_file(path("clear.asc"), path("dec.bin"), lines, &charset);
        if (status) *status = s;
        else EXPECT_EQ(s, 0) << messages();
        return split_output(s == 0 ? get("dec.bin") : "");
    }
};

TEST_F(ClearsigReaderTest, FixtureGivesSignatureAndCanonicalText) {
    charset.use = true;
    long lines = 0;
    ASSERT_EQ(zuk::de_armor_file(zuktest::vector_path("clearsigned.asc"), path("dec.bin"), lines, &charset), 0);
    EXPECT_EQ(messages(), "");
    EXPECT_EQ(charset.charset, "noconv");
    Decoded d = split_output(get("dec.bin"));
    ASSERT_FALSE(d.sig.empty());
    std::string plain = zuktest::read_file(zuktest::vector_path("plain.txt"));
    EXPECT_EQ(d.text, zuktest::canonical_text(plain, true));
    // Literal header: type 11 with a 4-byte length, mode 't', no name, time 0.
    std::string head = d.literal.substr(0, 11);
    uint32_t len = d.text.size() + 6;
    EXPECT_EQ(head, std::string("\xAE", 1) + char(len >> 24) + char(len >> 16) + char(len >> 8) + char(len) +
                        std::string("t\0\0\0\0\0", 6));
    // The digest over the text, class and time must begin with the two
    // bytes the signature packet carries in clear.
    ASSERT_EQ(uint8_t(d.sig[3]), 3);
    ASSERT_EQ(uint8_t(d.sig[4]), 5);
    ASSERT_EQ(uint8_t(d.sig[19]), 1);  // MD5
    std::string hashed = d.text + d.sig.substr(5, 5);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    ASSERT_EQ(EVP_Digest(hashed.data(), hashed.size(), md, &md_len, EVP_md5(), nullptr), 1);
    EXPECT_EQ(uint8_t(d.sig[20]), md[0]);
    EXPECT_EQ(uint8_t(d.sig[21]), md[1]);
    EXPECT_TRUE(working_files().empty());

    // Writing it again from the signature and plain.txt gives the fixture.
    put("sig.bin", d.sig);
    std::string out = path("again.asc");
    ASSERT_EQ(zuk::armor_file(path("sig.bin"), out, "plain.txt", zuktest::vector_path("plain.txt"), nullptr), 0);
    EXPECT_EQ(get("again.asc"), zuktest::read_file(zuktest::vector_path("clearsigned.asc")));

    // Without use the header is not taken.
    charset.use = false;
    lines = 0;
    ASSERT_EQ(zuk::de_armor_file(zuktest::vector_path("clearsigned.asc"), path("dec.bin"), lines, &charset), 0);
    EXPECT_EQ(charset.charset, "");
}

TEST_F(ClearsigReaderTest, EscapesBlanksAndLineEnds) {
    struct Case {
        std::string section;  // between the heading and the signature's BEGIN line
        std::string text;     // the literal's canonical text
    } cases[] = {
        // The working text keeps "-- " (a dash, a blank, two dashes and a
        // blank gives two dashes and a blank); the canonical text then
        // drops the blank at the line end.
        {"- -- \n\n", "--\r\n"},
        {"- x\n\n", "x\r\n"},
        {"-x\n\n", "-x\r\n"},
        {"- From here\nfrom there\n\n", "From here\r\nfrom there\r\n"},
        {"blanks   \nand\ttab\t \n\n", "blanks\r\nand\ttab\t\r\n"},
        {"crlf\r\nlone cr\rend\n\n", "crlf\r\nlone cr\r\nend\r\n"},
        {"no final line end\n", "no final line end"},
        {"\n", ""},
        {"two\n\n\n", "two\r\n\r\n"},
        {"- " + std::string(100, 'a') + "\n- - b\n\n", std::string(100, 'a') + "\r\n- b\r\n"},
    };
    for (const auto& c : cases) {
        Decoded d = read_clear(c.section);
        EXPECT_EQ(d.text, c.text) << c.section;
        EXPECT_EQ(d.sig, std::string("\x89\x00\x03xyz", 6)) << c.section;
    }
    EXPECT_TRUE(working_files().empty());
}

TEST_F(ClearsigReaderTest, CharsetHeaderOnlyWhileAsked) {
    charset.use = true;
    read_clear("text\n\n", nullptr, "Charset: latin1\n");
    EXPECT_EQ(charset.charset, "latin1");
    read_clear("text\n\n", nullptr, "Charset: a-name-longer-than-15\n");
    EXPECT_EQ(charset.charset, "a-name-longer-t");
    read_clear("text\n\n");
    EXPECT_EQ(charset.charset, "");
    // A block that is not clear-signed names no character set, and does
    // not keep the one of the block before.
    read_clear("text\n\n", nullptr, "Charset: latin1\n");
    put("msg.asc", "-----BEGIN ZUK MESSAGE-----\nCharset: latin1\n\nYWJj\n=uhx7\n-----END ZUK MESSAGE-----\n");
    long lines = 0;
    ASSERT_EQ(zuk::de_armor_file(path("msg.asc"), path("dec.bin"), lines, &charset), 0);
    EXPECT_EQ(charset.charset, "");
    charset.use = false;
    read_clear("text\n\n", nullptr, "Charset: latin1\n");
    EXPECT_EQ(charset.charset, "");
    EXPECT_FALSE(zuk::clearsig_active());
}

// Written by the writer, in one part and in several, and read back.
TEST_F(ClearsigReaderTest, WriterOutputReadsBack) {
    std::string sig = "\x89" + std::string(1, '\0') + char(197) + armortest::pattern_bytes(197);
    put("sig.bin", sig);
    put("text.txt", "- dash\nFrom me\ntrailing  \n\nlast line without end");
    for (int armorlines : {0, 1}) {
        zuk::settings().ARMORLINES = armorlines;
        std::string out = path("c.asc");
        ASSERT_EQ(zuk::armor_file(path("sig.bin"), out, "text.txt", path("text.txt"), nullptr), 0);
        EXPECT_EQ(out, path(armorlines ? "c.as1" : "c.asc"));  // 200 bytes: 5 parts of one line
        long lines = 0;
        ASSERT_EQ(zuk::de_armor_file(out, path("dec.bin"), lines), 0) << messages();
        Decoded d = split_output(get("dec.bin"));
        EXPECT_EQ(d.sig, sig) << armorlines;
        EXPECT_EQ(d.text, "- dash\r\nFrom me\r\ntrailing\r\n\r\nlast line without end") << armorlines;
    }
    EXPECT_TRUE(working_files().empty());
}

TEST_F(ClearsigReaderTest, InputEndingEarly) {
    const char* cases[] = {
        "-----BEGIN ZUK SIGNED MESSAGE-----",
        "-----BEGIN ZUK SIGNED MESSAGE-----\n",
        "-----BEGIN ZUK SIGNED MESSAGE-----\n\ntext without signature\n",
        "-----BEGIN ZUK SIGNED MESSAGE-----\n\ntext\nno line end",
    };
    for (const char* text : cases) {
        put("clear.asc", text);
        long lines = 0;
        EXPECT_EQ(zuk::de_armor_file(path("clear.asc"), path("dec.bin"), lines), 12) << text;
        EXPECT_EQ(messages(), "ERROR: ASCII armor decode input ended unexpectedly!\n") << text;
        EXPECT_TRUE(working_files().empty()) << text;
    }
    // A bad signature block: no literal packet, no working file left.
    put("clear.asc", "-----BEGIN ZUK SIGNED MESSAGE-----\n\ntext\n\n-----BEGIN ZUK SIGNATURE-----\n\nYW*j\n"
                     "-----END ZUK SIGNATURE-----\n");
    long lines = 0;
    EXPECT_EQ(zuk::de_armor_file(path("clear.asc"), path("dec.bin"), lines), -1);
    EXPECT_TRUE(working_files().empty());
}

}  // namespace
