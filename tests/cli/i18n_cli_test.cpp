// Translated messages and character-set conversion through the real binary.
#include <gtest/gtest.h>

#include "cli_helpers.h"

using zukcli::Workspace;

namespace {

// One argument, blank included: the pass phrase is everything after "-z".
const std::string PASS = "-zsecret words";

TEST(I18nCli, GermanUsageHintAndTranslatorCredit) {
    Workspace ws;
    // The doubled backslashes put a backslash and an n into the file, so zuk itself has to turn
    // them into line breaks.
    ws.write("language.txt",
             "\"@translator@\"\n"
             "de: \"\\nDeutsch von T. Tester.\\n\"\n"
             "\n"
             "\"\\nFor a usage summary, type:  zuk -h\\n\"\n"
             "de: \"\\nEine Kurzanleitung gibt:  zuk -h\\n\"\n");
    auto r = ws.run({"+language=de"});
    EXPECT_EQ(r.exit_code, 5);
    std::string all = r.out + r.err;
    // One search string spans both texts, so the credit must stand directly before the hint.
    EXPECT_NE(all.find("\nDeutsch von T. Tester.\n\nEine Kurzanleitung gibt:  zuk -h\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("For a usage summary"), std::string::npos) << all;
    EXPECT_TRUE(ws.exists("language.idx"));

    // English ignores the file.
    r = ws.run({});
    // The translation and its index are still in the workspace for this run.
    EXPECT_NE((r.out + r.err).find("\nFor a usage summary, type:  zuk -h\n"), std::string::npos);
}

TEST(I18nCli, TextLiteralIsConvertedBothWays) {
    Workspace ws;
    // Local cp850: C-cedilla (0x80) and a box-drawing line (0xB3).
    const std::string text = "Gar\x80on \xB3 abc\n";
    // The blank after 0xB3 ends the hex escape, which would otherwise swallow "abc" as digits.
    ws.write("letter.txt", text);
    auto r = ws.run({"-ct", "letter.txt", PASS, "+charset=cp850"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    r = ws.run({"letter.zuk", PASS, "+charset=cp850", "-o", "back"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The line character must survive too, although ISO 8859-1 has no such character.
    EXPECT_EQ(ws.read("back"), text);

    // What travelled is ISO 8859-1.
    r = ws.run({"letter.zuk", PASS, "+charset=latin1", "-o", "transit"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("transit"), "Gar\xC7on \x90 abc\n");
}

}  // namespace
