/*
 * Checks the byte-for-byte translation between a local character set and the external one used in
 * messages. A test names a set, setup_charsets selects the tables for it, and to_external and
 * to_local then look single bytes up in them. The settings and the tables are shared state, so a
 * set has to be chosen before any lookup, and it stays in force until the next setup. Expected
 * values come from identity, round trips, hand-picked pairs and, as an independent source, iconv.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "support/charset.h"
#include "support/settings.h"

namespace {

// The reset keeps values of an earlier test out. Name and language must be set before
// setup_charsets, which acts on them and may rewrite CHARSET: "" becomes "noconv" and "CP850"
// becomes "cp850".
void use_charset(const std::string& name, const std::string& language = "en") {
    zuk::reset_settings();
    zuk::settings().CHARSET = name;
    zuk::settings().LANGUAGE = language;
    zuk::setup_charsets();
}

TEST(CharsetTest, LocalSetDefaultsToNoConversion) {
    for (const char* language : {"en", "ru"}) {
        use_charset("", language);
        EXPECT_EQ(zuk::settings().CHARSET, "noconv");
        for (int c = 0; c < 256; c++) {
            EXPECT_EQ(zuk::to_external(static_cast<uint8_t>(c)), c);
            EXPECT_EQ(zuk::to_local(static_cast<uint8_t>(c)), c);
        }
    }
}

TEST(CharsetTest, NamesAreFoldedAndUnknownOnesReported) {
    testing::internal::CaptureStderr();
    use_charset("CP850");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(zuk::settings().CHARSET, "cp850");
    EXPECT_EQ(zuk::to_external(0x80), 0xC7);

    // Set directly while the cp850 tables are in force, so the last lookup can tell leftover
    // tables, which give 0xC7 for 0x80, from no conversion, which gives 0x80.
    zuk::settings().CHARSET = "cp437";
    testing::internal::CaptureStderr();
    zuk::setup_charsets();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported character set: 'cp437'\n");
    EXPECT_EQ(zuk::settings().CHARSET, "noconv");
    EXPECT_EQ(zuk::to_external(0x80), 0x80);  // the earlier tables are gone
}

const char* const ALL_SETS[] = {"latin1", "koi8", "noconv", "cp850", "cp852", "cp860",
                                "cp866",  "alt_codes", "keybcs2", "next", "mac", "ascii"};

TEST(CharsetTest, SevenBitBytesNeverChange) {
    for (const char* name : ALL_SETS) {
        use_charset(name);
        EXPECT_EQ(zuk::settings().CHARSET, name);
        for (int c = 0; c < 128; c++) {
            EXPECT_EQ(zuk::to_external(static_cast<uint8_t>(c)), c) << name;
            EXPECT_EQ(zuk::to_local(static_cast<uint8_t>(c)), c) << name;
        }
    }
}

// cp850 and cp866 pair every upper-half byte, so any text survives the trip.
TEST(CharsetTest, PermutationSetsRoundTrip) {
    for (const char* name : {"cp850", "cp866", "alt_codes"}) {
        use_charset(name);
        for (int c = 128; c < 256; c++)
            EXPECT_EQ(zuk::to_local(zuk::to_external(static_cast<uint8_t>(c))), c) << name << " " << c;
    }
    use_charset("cp850");
    EXPECT_EQ(zuk::to_external(0xB3), 0x90);  // box-drawing line, paired with a free code
    EXPECT_EQ(zuk::to_local(0x90), 0xB3);
    use_charset("cp866");
    EXPECT_EQ(zuk::to_external(0xFC), 0xBF);
}

TEST(CharsetTest, LossySetsUseLookAlikes) {
    use_charset("cp852");
    EXPECT_EQ(zuk::to_external(0xAE), '<');
    EXPECT_EQ(zuk::to_external(0xAF), '>');
    use_charset("ascii");
    EXPECT_EQ(zuk::to_local(0xE9), 'e');  // é
    EXPECT_EQ(zuk::to_local(0xAB), '"');  // «
    EXPECT_EQ(zuk::to_local(0x85), '?');
    EXPECT_EQ(zuk::to_external(0xE9), 0xE9);  // local text is sent unchanged
}

// Wherever a character exists in both sets, the tables must agree with the
// C library's converters (skipped for sets this system's iconv lacks).
TEST(CharsetTest, TablesAgreeWithIconv) {
    const struct {
        const char* name;
        const char* local;
        const char* external;
    } sets[] = {{"cp850", "CP850", "ISO-8859-1"}, {"cp852", "CP852", "ISO-8859-2"},
                {"cp860", "CP860", "ISO-8859-1"}, {"cp866", "CP866", "KOI8-R"},
                {"mac", "MACINTOSH", "ISO-8859-1"}, {"keybcs2", "KEYBCS2", "ISO-8859-2"},
                {"next", "NEXTSTEP", "ISO-8859-1"}};
    for (const auto& s : sets) {
        iconv_t out = iconv_open(s.external, s.local);
        iconv_t in = iconv_open(s.local, s.external);
        if (out == reinterpret_cast<iconv_t>(-1) || in == reinterpret_cast<iconv_t>(-1)) continue;
        use_charset(s.name);
        int checked = 0;
        for (int c = 128; c < 256; c++) {
            for (int dir = 0; dir < 2; dir++) {
                char src = static_cast<char>(c), dst = 0;
                char* ip = &src;
                char* op = &dst;
                size_t il = 1, ol = 1;
                iconv_t cd = dir == 0 ? out : in;
                // Null arguments put the converter back in its initial state, so a failed byte
                // does not affect the next one.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                // A byte with no counterpart in the other set is passed over, since the tables may
                // put a look-alike or a question mark there.
                if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != 0) continue;
                uint8_t want = static_cast<uint8_t>(dst);
                uint8_t got = dir == 0 ? zuk::to_external(static_cast<uint8_t>(c)) : zuk::to_local(static_cast<uint8_t>(c));
                EXPECT_EQ(got, want) << s.name << (dir == 0 ? " out " : " in ") << c;
                checked++;
            }
        }
        // At most 256 comparisons are possible, 128 bytes in two directions. Requiring more than
        // 64 keeps the test from passing because nearly all were skipped.
        EXPECT_GT(checked, 64) << s.name;
        iconv_close(out);
        iconv_close(in);
    }
}

}  // namespace
