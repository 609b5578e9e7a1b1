// Escaping user IDs for the two new output forms: what passes as stored and
// what is written as "\xNN".
#include <gtest/gtest.h>

#include "support/shown_text.h"
#include "trust/trust_graph.h"

namespace {

TEST(OutputEscapes, ColonAndDotTextsOfUserIds) {
    struct Case {
        std::string in, colon, dot;
    } cases[] = {
        {"plain <a@b>", "plain <a@b>", "plain <a@b>"},
        {"a:b\\c\"d", "a\\x3Ab\\x5Cc\"d", "a:b\\\\c\\\"d"},
        {std::string("\x00\x1F\x7F", 3), "\\x00\\x1F\\x7F", "\\\\x00\\\\x1F\\\\x7F"},
        // UTF-8 as stored; the graph escapes what is not UTF-8 (a lone
        // continuation byte, a sequence cut short at the end, an overlong lead).
        {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"\x80 \xE2\x82", "\x80 \xE2\x82", "\\\\x80 \\\\xE2\\\\x82"},
        {"\xC0\xAF \xF5\x80\x80", "\xC0\xAF \xF5\x80\x80", "\\\\xC0\\\\xAF \\\\xF5\\\\x80\\\\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colon);
        EXPECT_EQ(zuk::colon_escape(c.in), c.colon);
        EXPECT_EQ(zuk::dot_escape(c.in), c.dot);
    }
}

}  // namespace
