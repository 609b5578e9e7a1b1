/*
 * Checks how settings are read from single command line options and from a configuration file.
 * Both ways write into the one record returned by settings(), so each fixture resets the run state
 * before a test. Option cases come from a table that gives the text, the result, the exact
 * complaint and a check on the record; file tests write a small zuk.ini in a scratch directory,
 * read it and compare the messages and the record. Rejected input must leave its setting as it
 * was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/test_util.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "driver/run_reset.h"

namespace {

using zuk::Settings;

// The check is a function because each case looks at a different field; rejected options use
// defaults() to show that nothing changed.
struct OptionCase {
    const char* text;  // after the plus sign
    int result;
    std::function<bool(const Settings&)> check;  // on the record afterwards
    const char* complaint;                       // "" for none
};

class SettingsOptionTest : public testing::TestWithParam<OptionCase> {
protected:
    // The record outlives a test, so without this reset an option accepted by one case would still
    // be set in the next.
    void SetUp() override { zuk::reset_run_state(); }
};

// Standard error is captured around the call alone and fetched before the first check, so the
// complaint is compared whole and an accepted option must print nothing.
TEST_P(SettingsOptionTest, CommandLineForm) {
    const OptionCase& c = GetParam();
    testing::internal::CaptureStderr();
    int r = zuk::set_option(c.text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result) << c.text;
    EXPECT_EQ(err, c.complaint) << c.text;
    EXPECT_TRUE(c.check(zuk::settings())) << c.text;
}

// Compares with a newly built Settings, field by field. Only the fields listed here are looked at,
// so a rejected option for another field needs that field added before this check can notice a
// change.
bool defaults(const Settings& s) {
    Settings d;
    return s.ARMOR == d.ARMOR && s.COMPRESS == d.COMPRESS && s.ARMORLINES == d.ARMORLINES &&
           s.CERT_DEPTH == d.CERT_DEPTH && s.COMMENT == d.COMMENT && s.TEXTMODE == d.TEXTMODE &&
           s.version_byte == d.version_byte && s.quiet == d.quiet && s.verbose == d.verbose;
}

// Keywords match in either case and may be shortened while they stay unique: "compr" finds
// compress, but "comp" also fits completes_needed. Numbers follow C prefixes, so 0x100 is 256 and
// 010 is 8, and text after a blank is ignored while "12abc" is refused. Numbers out of range are
// moved to the nearest limit, not rejected: cert_depth 12 becomes 8, completes_needed 0 becomes 1
// and 9 becomes 4. Overlong strings are cut, language to 15 characters and comment to 99.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsOptionTest,
    testing::Values(
        OptionCase{"armor", 0, [](const Settings& s) { return s.ARMOR; }, ""},
        OptionCase{"armor=on", 0, [](const Settings& s) { return s.ARMOR; }, ""},
        OptionCase{"ARMOR = ON", 0, [](const Settings& s) { return s.ARMOR; }, ""},
        OptionCase{"compr=off", 0, [](const Settings& s) { return !s.COMPRESS; }, ""},
        OptionCase{"compress=of", 0, [](const Settings& s) { return !s.COMPRESS; }, ""},
        OptionCase{"armorl=5", 0, [](const Settings& s) { return s.ARMORLINES == 5 && !s.ARMOR; }, ""},
        OptionCase{"lockwait=5", 0, [](const Settings& s) { return s.LOCKWAIT == 5; }, ""},
        OptionCase{"lo=0", 0, [](const Settings& s) { return s.LOCKWAIT == 0; }, ""},
        OptionCase{"lockwait=-3", 0, [](const Settings& s) { return s.LOCKWAIT == 0; }, ""},
        OptionCase{"statusfd=7", 0, [](const Settings& s) { return s.STATUSFD == 7; }, ""},
        OptionCase{"st=0", 0, [](const Settings& s) { return s.STATUSFD == 0; }, ""},
        // Any negative number is no stream.
        OptionCase{"statusfd=-5", 0, [](const Settings& s) { return s.STATUSFD == -1; }, ""},
        OptionCase{"c=1", -1, defaults, "zuk: \"c\" is ambiguous\n"},
        OptionCase{"comp=off", -1, defaults, "zuk: \"comp\" is ambiguous\n"},
        OptionCase{"nosuch=1", -1, defaults, "zuk: unknown keyword: \"nosuch\"\n"},
        // A known keyword with a bad value names the value.
        OptionCase{"armor=o", -1, defaults, "zuk: bad value \"o\" for armor (on or off expected)\n"},
        OptionCase{"armor=", -1, defaults, "zuk: bad value \"\" for armor (on or off expected)\n"},
        OptionCase{"armor=yes", -1, defaults, "zuk: bad value \"yes\" for armor (on or off expected)\n"},
        OptionCase{"armorlines", -1, defaults, "zuk: expected '=' after \"armorlines\"\n"},
        OptionCase{"armorlines=0x100", 0, [](const Settings& s) { return s.ARMORLINES == 256; }, ""},
        OptionCase{"armorlines=010", 0, [](const Settings& s) { return s.ARMORLINES == 8; }, ""},
        OptionCase{"armorlines=500 lines", 0, [](const Settings& s) { return s.ARMORLINES == 500; }, ""},
        OptionCase{"armorlines=12abc", -1, defaults, "zuk: numeric argument required for \"armorlines\"\n"},
        OptionCase{"armorlines=", -1, defaults, "zuk: numeric argument required for \"armorlines\"\n"},
        OptionCase{"cert_depth=12", 0, [](const Settings& s) { return s.CERT_DEPTH == 8; }, ""},
        OptionCase{"cert_depth=-3", 0, [](const Settings& s) { return s.CERT_DEPTH == 0; }, ""},
        OptionCase{"completes_needed=0", 0, [](const Settings& s) { return s.COMPLETES_NEEDED == 1; }, ""},
        OptionCase{"completes_needed=9", 0, [](const Settings& s) { return s.COMPLETES_NEEDED == 4; }, ""},
        OptionCase{"marginals_needed=-1", 0, [](const Settings& s) { return s.MARGINALS_NEEDED == 1; }, ""},
        OptionCase{"verbose=-1", 0, [](const Settings& s) { return s.quiet && !s.verbose; }, ""},
        OptionCase{"verbose=1", 0, [](const Settings& s) { return !s.quiet && !s.verbose; }, ""},
        OptionCase{"verbose=2", 0, [](const Settings& s) { return !s.quiet && s.verbose; }, ""},
        OptionCase{"tzfix=-2", 0, [](const Settings& s) { return s.TZFIX == -7200; }, ""},
        // Hours whose seconds do not fit: the stored value keeps the low
        // 32 bits the time stamp uses (2^60 * 3600 = 0 modulo 2^32).
        OptionCase{"tzfix=0x1000000000000000", 0,
                   [](const Settings& s) { return static_cast<uint32_t>(s.TZFIX) == 0; }, ""},
        OptionCase{"tzfix=-555555555555555555", 0,
                   [](const Settings& s) {
                       // The expected value is multiplied as unsigned 64-bit, where wrapping is
                       // defined; the signed product would overflow. Casting both sides to 32 bits
                       // then compares only the low bits that have to agree.
                       return static_cast<uint32_t>(s.TZFIX) ==
                              static_cast<uint32_t>(uint64_t(-555555555555555555LL) * 3600u);
                   },
                   ""},
        OptionCase{"textmode", 0, [](const Settings& s) { return s.TEXTMODE == 't'; }, ""},
        OptionCase{"legal_kludge=off", 0, [](const Settings& s) { return s.version_byte == 2; }, ""},
        OptionCase{"legal_kludge=on", 0, [](const Settings& s) { return s.version_byte == 3; }, ""},
        OptionCase{"batchmode", 0, [](const Settings& s) { return s.BATCHMODE; }, ""},
        OptionCase{"force=on", 0, [](const Settings& s) { return s.FORCE; }, ""},
        OptionCase{"makerandom=100", 0, [](const Settings& s) { return s.MAKERANDOM == 100; }, ""},
        OptionCase{"comment=Made by me  # note", 0, [](const Settings& s) { return s.COMMENT == "Made by me"; },
                   ""},
        OptionCase{"comment=\"two  words\" after", 0,
                   [](const Settings& s) { return s.COMMENT == "two  words"; }, ""},
        OptionCase{"comment=\"open", -1, defaults, "unterminated string: '\"open'\n"},
        OptionCase{"comment=", 0, [](const Settings& s) { return s.COMMENT.empty(); }, ""},
        OptionCase{"myname", -1, defaults, "zuk: expected '=' after \"myname\"\n"},
        OptionCase{"language=abcdefghijklmnopq", 0,
                   [](const Settings& s) { return s.LANGUAGE == "abcdefghijklmno"; }, ""},
        OptionCase{"comment=0123456789012345678901234567890123456789012345678901234567890123456789"
                   "01234567890123456789012345678901234",
                   0, [](const Settings& s) { return s.COMMENT.size() == 99; }, ""}));

// Each test gets its own scratch directory, so no zuk.ini is left over from another one.
class SettingsConfigTest : public testing::Test {
protected:
    void SetUp() override { zuk::reset_run_state(); }
    // Writes the file and reads it; the standard error text in *err.
    int read(const std::string& text, std::string* err) {
        // Replaces the whole file, so a second read in one test would see only the new text, while
        // the settings from the first read would stay.
        zuktest::write_file(path(), text);
        testing::internal::CaptureStderr();
        int r = zuk::read_config(path());
        *err = testing::internal::GetCapturedStderr();
        return r;
    }
    // Messages about a line start with the bare name zuk.ini, while the closing error count starts
    // with this full path; the expected texts below are built from both.
    std::string path() const { return dir.file("zuk.ini"); }
    zuktest::ScratchDir dir;
};

// Covers the layouts a line may have: leading blanks or a tab, keywords in mixed case, blanks
// around '=', a trailing comment, an empty line, a CR before the line end and a last line without
// one. The values go through the same conversions as options do: 0x100 gives 256, and a cert_depth
// of 12 is held at 8.
TEST_F(SettingsConfigTest, ValidFileSetsEverything) {
    std::string err;
    int r = read("# my settings\n"
                 "   armor=on\n"
                 "\tCOMPRESS = OFF   # trailing comment\n"
                 "\n"
                 "ArmorLines = 0x100\r\n"
                 "COMMENT = Made by me  # note\n"
                 "MyName = \"Alice <a@x>\"\n"
                 "verbose=0\n"
                 "legal_kludge=off\n"
                 "TMP = /var/tmp\n"
                 "cert_depth=12",  // no final line end
                 &err);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(err, "");
    const Settings& s = zuk::settings();
    EXPECT_TRUE(s.ARMOR);
    EXPECT_FALSE(s.COMPRESS);
    EXPECT_EQ(s.ARMORLINES, 256);
    EXPECT_EQ(s.COMMENT, "Made by me");
    EXPECT_EQ(s.MYNAME, "Alice <a@x>");
    EXPECT_TRUE(s.quiet);
    EXPECT_EQ(s.version_byte, 2);
    EXPECT_EQ(s.TMP, "/var/tmp");
    EXPECT_EQ(s.CERT_DEPTH, 8);
}

// An unknown keyword in the file is reported, spelled as it was typed, but does not count as an
// error: the result stays 0 and the next line still sets armor. The same keyword is then accepted
// through set_option.
TEST_F(SettingsConfigTest, CommandLineOnlyKeywordsAreUnknownInTheFile) {
    std::string err;
    EXPECT_EQ(read("BATCHMODE=on\nforce=on\narmor=on\n", &err), 0);
    EXPECT_EQ(err,
              "zuk.ini: unknown keyword: \"BATCHMODE\"\n"
              "zuk.ini: unknown keyword: \"force\"\n");
    EXPECT_FALSE(zuk::settings().BATCHMODE);
    EXPECT_TRUE(zuk::settings().ARMOR);
    EXPECT_EQ(zuk::set_option("batchmode"), 0);
    EXPECT_TRUE(zuk::settings().BATCHMODE);
}

// A known keyword with a value it cannot take is reported as a bad value,
// named, never as an unknown keyword.
TEST_F(SettingsConfigTest, BadValueIsNamed) {
    std::string err;
    EXPECT_EQ(read("# settings\nClearsig = yes\n", &err), -1);
    EXPECT_EQ(err, "zuk.ini: bad value \"yes\" for Clearsig in line 2 (on or off expected)\n" + path() +
                       ": 1 error(s) detected\n\n");
    // CLEARSIG is on after the reset, and the refused value must not turn it off.
    EXPECT_TRUE(zuk::settings().CLEARSIG);
}

// Two bad lines stand between two good ones. The errors are counted and make the result -1, but
// reading goes on, so compress=off still takes effect.
TEST_F(SettingsConfigTest, ErrorsNameTheLineAndLeaveTheSettingAlone) {
    std::string err;
    int r = read("armor=on\nArmor\narmorlines = 12abc\ncompress=off\n", &err);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err,
              "zuk.ini: expected '=' in line 2\n"
              "zuk.ini: numeric argument expected in line 3\n" +
                  path() + ": 2 error(s) detected\n\n");
    EXPECT_TRUE(zuk::settings().ARMOR);
    // 720 is the value after the reset; the digits in front of "abc" must not be stored.
    EXPECT_EQ(zuk::settings().ARMORLINES, 720);
    EXPECT_FALSE(zuk::settings().COMPRESS);  // good lines after bad ones still count
}

// In the file a # starts a comment even between quotes. What is left of the value is an opening
// quote and "one", so the string counts as unterminated and COMMENT stays empty.
TEST_F(SettingsConfigTest, QuotedCommentIsUnterminated) {
    std::string err;
    EXPECT_EQ(read("comment = \"one # two\"\n", &err), -1);
    EXPECT_EQ(err, "zuk.ini: unterminated string in line 1\n" + path() + ": 1 error(s) detected\n\n");
    EXPECT_EQ(zuk::settings().COMMENT, "");
}

// Four lines are bad, but reading stops at the third error. keepbinary gets no message, the last
// line is not applied, and the closing line says that the maximum was reached instead of giving a
// plain count.
TEST_F(SettingsConfigTest, StopsAfterTheThirdError) {
    std::string err;
    int r = read("armor\ncompress\nshowpass\nkeepbinary\narmorlines=1\n", &err);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err,
              "zuk.ini: expected '=' in line 1\n"
              "zuk.ini: expected '=' in line 2\n"
              "zuk.ini: expected '=' in line 3\n" +
                  path() + ": Maximum level of 3 error(s) detected\n\n");
    EXPECT_EQ(zuk::settings().ARMORLINES, 720);  // never reached
}

// The limit is 100 characters for the whole line, keyword included: "comment = " is 10, so 91 more
// make 101 and are refused, while 90 more just fit. The overlong line is skipped and the one after
// it is read as a line of its own.
TEST_F(SettingsConfigTest, BadCharacterAndLongLine) {
    std::string err;
    std::string long_line = "comment = " + std::string(91, 'x');  // 101 characters
    int r = read("armor=o\x01n\n" + long_line + "\ncomment = " + std::string(90, 'y') + "\n", &err);
    EXPECT_EQ(r, -1);
    // The caret has to stand under the control character: two columns for "> " and seven for
    // "armor=o" put it after nine blanks, two of which end the first literal.
    EXPECT_EQ(err,
              "> armor=o\x01n\n  "
              "       ^\n"
              "zuk.ini: bad character in command on line 1\n"
              "zuk.ini: line 'comment = xxxxxxxxxxxxxxxxxxxx...' too long\n" +
                  path() + ": 2 error(s) detected\n\n");
    EXPECT_FALSE(zuk::settings().ARMOR);
    EXPECT_EQ(zuk::settings().COMMENT, std::string(90, 'y'));  // 100 characters are fine
}

TEST_F(SettingsConfigTest, CtrlZEndsTheFile) {
    std::string err;
    // The literal is split after \x1a because the c of compress is a hex digit and would become
    // part of the escape. COMPRESS stays on, as the text behind the Ctrl-Z is not read.
    EXPECT_EQ(read("armor=on\n\x1a" "compress=off\n", &err), 0);
    EXPECT_TRUE(zuk::settings().ARMOR);
    EXPECT_TRUE(zuk::settings().COMPRESS);
}

// Running without a configuration file is allowed, so the result is 0 and the record keeps its
// defaults; only the message tells the user.
TEST_F(SettingsConfigTest, MissingFileIsReportedButNotAnError) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(zuk::read_config(dir.file("none.ini")), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open configuration file " + dir.file("none.ini") + "\n");
}

// There is no priority between the two sources: the later call wins, so the file has to be read
// before the options are applied.
TEST_F(SettingsConfigTest, CommandLineWinsOverTheFile) {
    std::string err;
    EXPECT_EQ(read("legal_kludge=off\narmor=on\n", &err), 0);
    EXPECT_EQ(zuk::set_option("legal_kludge=on"), 0);
    // The table's legal_kludge=on case sees 3 only because the reset leaves 3 there; here the file
    // has already made it 2.
    EXPECT_EQ(zuk::settings().version_byte, 2);  // on leaves the byte as it is
    EXPECT_EQ(zuk::set_option("armor=off"), 0);
    EXPECT_FALSE(zuk::settings().ARMOR);
}

// The index belongs to the latest option, so a caller that wants to know whether CHARSET was set
// must ask before the next set_option call. The name comes back in capitals however it was typed.
TEST_F(SettingsConfigTest, CharsetKeywordIsReportedForTheSetUpAgain) {
    EXPECT_EQ(zuk::set_option("charset=latin1"), 0);
    EXPECT_STREQ(zuk::keyword_name(zuk::last_keyword_index()), "CHARSET");
    EXPECT_EQ(zuk::set_option("armor"), 0);
    EXPECT_STREQ(zuk::keyword_name(zuk::last_keyword_index()), "ARMOR");
}

}  // namespace
