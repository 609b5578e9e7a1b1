/*
 * Runs message translation end to end: a test writes language.txt into a scratch directory, asks
 * for texts, and compares the result, the standard error output and the language.idx built beside
 * it. The fixture points ZUKPATH at that directory and resets the run state before and after a
 * test, because environment, settings and loaded lookup are shared by the whole process. Within a
 * test, use() normally comes before tr(): it drops the loaded lookup, so the next tr() starts from
 * the files again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <unordered_map>

#include "common/test_util.h"
#include "support/console.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/translate.h"
#include "driver/run_reset.h"

namespace {

using zuktest::ScratchDir;

TEST(TranslateMessageKeyTest, KnownKeys) {
    const struct {
        const char* text;
        uint32_t key;
    } cases[] = {{"abc", 0x9FF359}, {"y", 0xF7F170}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(zuk::message_key(c.text), c.key) << c.text;
}

// Each test gets its own ZUKPATH directory holding language.txt, and a
// fresh lookup for the language it sets.
class TranslateTest : public testing::Test {
protected:
    void SetUp() override {
        had_zukpath_ = std::getenv("ZUKPATH") != nullptr;
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        if (had_zukpath_) old_zukpath_ = std::getenv("ZUKPATH");
        setenv("ZUKPATH", dir_.path().c_str(), 1);
        zuk::reset_run_state();
    }
    void TearDown() override {
        zuk::reset_run_state();
        // The flag tells an unset variable from one set to an empty string, so the environment is
        // put back exactly.
        if (had_zukpath_)
            setenv("ZUKPATH", old_zukpath_.c_str(), 1);
        else
            unsetenv("ZUKPATH");
    }
    // Writes language.txt and starts a fresh lookup for language.
    void use(const std::string& txt, const std::string& language = "de") {
        // A language.idx left by an earlier use() in the same test stays in place; the tests of
        // index reuse and rebuilding depend on that.
        zuktest::write_file(dir_.file("language.txt"), txt);
        zuk::reset_translation();
        zuk::settings().LANGUAGE = language;
    }
    // The translation, with what the lookup printed on standard error.
    std::string tr(const char* english, std::string* err = nullptr) {
        // gtest allows one standard error capture at a time, so a test that captures by itself
        // must not call tr() in between.
        testing::internal::CaptureStderr();
        std::string out = zuk::translate(english);
        std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return out;
    }
    uint32_t index_header_length() {
        std::string idx = zuktest::read_file(dir_.file("language.idx"));
        EXPECT_GE(idx.size(), 24u);
        uint32_t v = 0;
        // The length is stored low byte first, so the loop starts at the highest byte: 2C 01 00 00
        // gives 0x012C, which is 300.
        for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(idx[i]);
        return v;
    }
    ScratchDir dir_;
    std::string old_zukpath_;
    bool had_zukpath_ = false;
};

// Three messages, two with German text. The line under "n" has no colon and must pass without an
// error, "y" lists another language before German, and the last entry has a tab after its colon
// and trailing blanks.
const char* const SAMPLE =
    "# greetings\n"
    "\"y\"\n"
    "fr: \"o\"\n"
    "de: \"Ja\"\n"
    "\n"
    "\"n\"\n"
    "No translation\n"
    "\n"
    "\"Hello\\n\"\n"
    "de:\t\"Hallo\\n\"   \n";

TEST_F(TranslateTest, FindsTranslationsAndBuildsTheIndex) {
    use(SAMPLE);
    std::string err;
    EXPECT_EQ(tr("y", &err), "Ja");
    // One of the three messages has no German text: the counts are shown.
    EXPECT_EQ(err, "3 messages, 2 translations\n\n");
    EXPECT_EQ(tr("Hello\n"), "Hallo\n");
    EXPECT_EQ(tr("n"), "n");
    EXPECT_EQ(tr("never listed"), "never listed");

    std::string idx = zuktest::read_file(dir_.file("language.idx"));
    // A 24-byte header and 8 bytes per entry; "n" has no German text and so gets no entry.
    ASSERT_EQ(idx.size(), 24u + 2 * 8);
    EXPECT_EQ(index_header_length(), std::string(SAMPLE).size());
    // The language name fills a 16-byte field padded with zero bytes, followed by the entry count
    // at offset 20.
    EXPECT_EQ(idx.substr(4, 16), std::string("de") + std::string(14, '\0'));
    EXPECT_EQ(static_cast<uint8_t>(idx[20]), 2);
    // The first entry: key of "y" and the offset of its German line.
    EXPECT_EQ(idx.substr(24, 4), std::string("\x70\xF1\xF7\x00", 4));
    // The offset points at the start of the German line, not at its message: 12 + 4 + 8 bytes come
    // before it, so it is 24. Comparing the low byte is enough while the sample keeps this line
    // below offset 256.
    EXPECT_EQ(static_cast<uint8_t>(idx[28]), std::string(SAMPLE).find("de:"));
    // Building the index must leave no other file behind, such as a temporary one.
    for (const std::string& name : dir_.list()) EXPECT_TRUE(name == "language.txt" || name == "language.idx") << name;
}

TEST_F(TranslateTest, EnglishNeedsNoFiles) {
    use(SAMPLE, "en");
    EXPECT_EQ(tr("y"), "y");
    EXPECT_FALSE(zuktest::file_exists(dir_.file("language.idx")));
}

// Messages can be printed before the command line chooses the language.
TEST_F(TranslateTest, LaterLanguageChoiceRestartsTheLookup) {
    use(SAMPLE, "en");
    EXPECT_EQ(tr("y"), "y");
    // Set directly, without use() or a reset: the lookup itself has to notice that the language
    // changed.
    zuk::settings().LANGUAGE = "de";
    EXPECT_EQ(tr("y"), "Ja");
    zuk::settings().LANGUAGE = "fr";
    EXPECT_EQ(tr("y"), "o");
}

TEST_F(TranslateTest, MissingFileOrLanguageLeavesEnglish) {
    zuk::settings().LANGUAGE = "de";
    std::string err;
    // No language.txt exists yet, and that is not worth a message; a file without the wanted
    // language is, as the second half shows.
    EXPECT_EQ(tr("y", &err), "y");
    EXPECT_EQ(err, "");

    use(SAMPLE, "es");
    EXPECT_EQ(tr("y", &err), "y");
    EXPECT_EQ(err, "No translations available for language \"es\"\n\n");
    EXPECT_FALSE(zuktest::file_exists(dir_.file("language.idx")));
}

TEST_F(TranslateTest, IndexIsRebuiltWhenLengthOrLanguageChanges) {
    // 4 + 9 + 10 = 23 bytes. The header records this length, so the "Jo" text below, also 23
    // bytes, looks unchanged, while "Jaa" makes 24.
    std::string txt = "\"y\"\nde: \"Ja\"\nfr: \"Oui\"\n";
    use(txt);
    EXPECT_EQ(tr("y"), "Ja");
    std::string first_index = zuktest::read_file(dir_.file("language.idx"));

    // Same length: the old index stays in use (the offset still finds the line).
    std::string same_length = "\"y\"\nde: \"Jo\"\nfr: \"Oui\"\n";
    use(same_length);
    zuk::settings().verbose = true;
    std::string err;
    // Getting "Jo" shows that the text is read from language.txt and the index supplies just its
    // place. Verbose mode would announce a rebuild, so the empty output proves there was none.
    EXPECT_EQ(tr("y", &err), "Jo");
    EXPECT_EQ(err, "");
    EXPECT_EQ(zuktest::read_file(dir_.file("language.idx")), first_index);

    // One byte more: rebuilt, silently since every message is translated.
    use("\"y\"\nde: \"Jaa\"\nfr: \"Oui\"\n");
    zuk::settings().verbose = false;
    EXPECT_EQ(tr("y", &err), "Jaa");
    EXPECT_EQ(err, "");
    EXPECT_EQ(index_header_length(), txt.size() + 1);

    // Another language: rebuilt for it, and verbose mode tells.
    use("\"y\"\nde: \"Jaa\"\nfr: \"Oui\"\n", "fr");
    zuk::settings().verbose = true;
    EXPECT_EQ(tr("y", &err), "Oui");
    // Verbose mode prints the counts even when no translation is missing.
    EXPECT_EQ(err, "Creating language index file '" + dir_.file("language.idx") +
                       "' for language \"fr\"\n1 messages, 1 translations\n\n");
}

TEST_F(TranslateTest, DamagedIndexIsRebuilt) {
    use("\"y\"\nde: \"Ja\"\n");
    EXPECT_EQ(tr("y"), "Ja");
    std::string idx = zuktest::read_file(dir_.file("language.idx"));
    // Length and language still match, so the count alone gives the damage away: 127 entries would
    // need 24 + 127 * 8 = 1040 bytes, and the file has 32.
    idx[20] = '\x7f';  // claims more entries than the file holds
    zuktest::write_file(dir_.file("language.idx"), idx);
    zuk::reset_translation();
    EXPECT_EQ(tr("y"), "Ja");
    EXPECT_EQ(static_cast<uint8_t>(zuktest::read_file(dir_.file("language.idx"))[20]), 1);
}

TEST_F(TranslateTest, EscapesInStrings) {
    use("\"x\"\n"
        "de: \"a\\nb\\rc\\td\\ae\\ef\\\\g\\\"h\\#i\\101\\0101\\501\\7j\\\n"
        "k\n"
        "l\"\n");
    // Octal escapes take a leading zero plus three digits and keep the low eight bits: \501 is
    // 321, and 321 - 256 = 65, an "A". A backslash at the line end joins the lines, a bare line
    // feed stays in the text. The literal is split after \x1b because "f" would be read as another
    // hex digit.
    EXPECT_EQ(tr("x"), std::string("a\nb\rc\td\ae\x1b" "f\\g\"h#iAAA\x07jk\nl"));
}

TEST_F(TranslateTest, IllegalEscapeIsReportedAndDropped) {
    use("\"x\"\n"
        "\n"
        "\"y\"\n"
        "de: \"J\\qa\"\n");
    std::string err;
    EXPECT_EQ(tr("y", &err), "Ja");
    // Just the first line is compared, since other output may follow the error.
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), "language.txt:4: illegal escape sequence: '\\q'\n");
}

struct SyntaxCase {
    const char* name;
    const char* bad_entry;
    const char* message;
};

class TranslateSyntaxTest : public TranslateTest, public testing::WithParamInterface<SyntaxCase> {};

// A faulty entry is reported with its line and skipped; the entries after it
// still work.
TEST_P(TranslateSyntaxTest, ReportsAndSkipsTheEntry) {
    const SyntaxCase& c = GetParam();
    use(std::string("\"n\"\nde: \"nein\"\n\n") + c.bad_entry + "\n\n\"y\"\nde: \"Ja\"\n");
    std::string err;
    EXPECT_EQ(tr("y", &err), "Ja");
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), c.message);
    EXPECT_EQ(tr("n"), "nein");
}

// The names become part of the test names, so gtest needs them unique and without blanks or
// punctuation. LongId has 15 letters and is reported cut to 14.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslateSyntaxTest,
    testing::Values(SyntaxCase{"Stray", "\"m\"\nde = \"x\"", "language.txt:5: bad language identifier: 'de '\n"},
                    SyntaxCase{"LongId", "\"m\"\nabcdefghijklmno: \"x\"",
                               "language.txt:5: bad language identifier: 'abcdefghijklmn'\n"},
                    SyntaxCase{"Extra", "\"m\" x\nde: \"x\"", "language.txt:4: extra characters after '\"'\n"},
                    SyntaxCase{"Syntax", "\"m\"\n: \"x\"", "language.txt:5: syntax error\n"},
                    SyntaxCase{"ColonNoString", "\"m\"\nde: x", "language.txt:5: syntax error\n"}),
    [](const testing::TestParamInfo<SyntaxCase>& i) { return std::string(i.param.name); });

TEST_F(TranslateTest, UnexpectedEndOfFile) {
    use("\"y\"\nde: \"Ja\"\n\n\"n\"\nde: \"ne");
    std::string err;
    // The file ends inside the string of "n"; the complete entry before it must still be usable.
    EXPECT_EQ(tr("y", &err), "Ja");
    EXPECT_NE(err.find("language.txt: unexpected EOF\n"), std::string::npos);
}

TEST_F(TranslateTest, OddButValidEntries) {
    use("\"a\"\n"
        "de : \"blank before colon\"\n"  // identifier "de " does not match "de"
        "\n"
        "\"b\"\n"
        "de: \"\"\n"  // empty translation: none
        "\n"
        "\"c\"  # comment after the string\n"
        "de: \"C\"");  // last line without a line feed
    EXPECT_EQ(tr("a"), "a");
    EXPECT_EQ(tr("b"), "b");
    EXPECT_EQ(tr("c"), "C");
}

TEST_F(TranslateTest, LongTranslationIsCut) {
    // The text must stay longer than TRANSLATION_BUF_LEN - 1, or nothing is cut; the last place in
    // the buffer is for the terminating zero.
    use("\"x\"\nde: \"" + std::string(5000, 'L') + "\"\n");
    EXPECT_EQ(tr("x"), std::string(zuk::TRANSLATION_BUF_LEN - 1, 'L'));
}

TEST_F(TranslateTest, DuplicateKeyWarnsAndFirstWins) {
    // Two short texts with the same key.
    std::unordered_map<uint32_t, std::string> seen;
    std::string a, b;
    for (int i = 0; a.empty(); i++) {
        std::string t = "m" + std::to_string(i);
        // emplace keeps the entry already there, so on a clash it->second is the earlier text and
        // t the later one. The earlier goes first into the file.
        auto [it, fresh] = seen.emplace(zuk::message_key(t.c_str()), t);
        if (!fresh) a = it->second, b = t;
    }
    use("\"" + a + "\"\nde: \"first\"\n\n\"" + b + "\"\nde: \"second\"\n");
    std::string err;
    // The lookup goes by key alone, so asking for the second text finds the first entry.
    EXPECT_EQ(tr(b.c_str(), &err), "first");
    EXPECT_EQ(err, "language.txt:4: Message CRC not unique: \"" + b + "\"\n");
}

TEST_F(TranslateTest, TranslationMustTakeTheSameArguments) {
    use("\"%d keys in '%s'\\n\"\nde: \"%s: %i Schluessel\\n\"\n\n"
        "\"%d keys\\n\"\nde: \"%u Schluessel (100%%)\\n\"\n");
    // The German line swaps the string and the number. As a printf format it would read the wrong
    // arguments, so the English text is returned. %u for %d is accepted, and %% takes no argument.
    EXPECT_EQ(tr("%d keys in '%s'\n"), "%d keys in '%s'\n");
    EXPECT_EQ(tr("%d keys\n"), "%u Schluessel (100%%)\n");
}

TEST_F(TranslateTest, RecentTranslationsStayValid) {
    use(SAMPLE);
    testing::internal::CaptureStderr();
    // Called directly because tr() copies the result. Both pointers are taken before either is
    // read, so a single shared result buffer would fail here.
    const char* ja = zuk::translate("y");
    const char* hallo = zuk::translate("Hello\n");
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(ja, "Ja");
    EXPECT_STREQ(hallo, "Hallo\n");
}

TEST_F(TranslateTest, TranslatedWordsFeedYesNo) {
    use("\"y\"\nde: \"j\"\n\n\"n\"\nde: \"nein\"\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "j\n", 2), 2);
    // With the write end closed, reading past the answer meets end of file instead of waiting
    // forever.
    close(fds[1]);
    FILE* echo = std::tmpfile();
    zuk::set_console_for_test(fds[0], echo);
    // The default is no, so a result of 1 can come just from "j" being accepted as the translated
    // "y".
    EXPECT_EQ(zuk::get_yes_no("test", 'n'), 1);
    zuk::set_console_for_test(-1, nullptr);
    std::fclose(echo);
    close(fds[0]);
}

}  // namespace
