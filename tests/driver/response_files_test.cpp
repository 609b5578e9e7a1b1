/*
 * Checks how expand_response_files puts the lines of files named after -@ into an argument list.
 * Tests write their lists to a scratch directory, expand the arguments and compare the result. The
 * fixture sends messages to a temporary file while a test runs.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "common/test_util.h"
#include "driver/response_files.h"
#include "support/messages.h"

namespace {

using Args = std::vector<std::string>;

class ResponseFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink_ = std::tmpfile();
        zuk::set_msg_stream(sink_);
    }
    void TearDown() override {
        // The stream is reset before closing, so no later message goes to a closed file.
        zuk::set_msg_stream(nullptr);
        std::fclose(sink_);
    }
    std::string file(const std::string& name, const std::string& text) {
        zuktest::write_file(dir_.file(name), text);
        return dir_.file(name);
    }
    zuktest::ScratchDir dir_;
    FILE* sink_ = nullptr;
};

TEST_F(ResponseFilesTest, ListWithoutResponseFilesIsUnchanged) {
    // "@bob" lacks the dash and is no marker; the empty argument is kept too.
    Args in{"alice", "-x", "@bob", ""};
    EXPECT_EQ(zuk::expand_response_files(in), in);
}

TEST_F(ResponseFilesTest, LinesReplaceTheArgumentInPlace) {
    // Comment lines vanish, and trailing blanks, tabs and carriage returns are cut.
    std::string list = file("list", "# a comment\nbob  \t\n\ncarol\r\n");
    Args out = zuk::expand_response_files({"alice", "-@" + list, "dave"});
    // The blank line stays as an empty entry: it ends the recipient list.
    EXPECT_EQ(out, (Args{"alice", "bob", "", "carol", "dave"}));
}

TEST_F(ResponseFilesTest, BareMarkerTakesTheNextArgument) {
    std::string list = file("list", "bob\n");
    Args out = zuk::expand_response_files({"-@", list, "carol"});
    EXPECT_EQ(out, (Args{"bob", "carol"}));
}

TEST_F(ResponseFilesTest, LastLineWithoutLineEndAndLongLines) {
    // 300 characters split into 254 + 46, and the remainder becomes an entry of its own.
    std::string long_line(300, 'x');
    std::string list = file("list", long_line + "\nend");
    Args out = zuk::expand_response_files({"-@" + list});
    ASSERT_EQ(out.size(), 3u);
    // Lines are read 254 characters at a time.
    EXPECT_EQ(out[0], std::string(254, 'x'));
    EXPECT_EQ(out[1], std::string(46, 'x'));
    EXPECT_EQ(out[2], "end");
}

TEST_F(ResponseFilesTest, ManyLinesGrowTheList) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "user" + std::to_string(i) + "\n";
    // The second marker's entry must follow all 300 from the first.
    Args out = zuk::expand_response_files({"-@" + file("list", text), "-@" + file("two", "last\n")});
    ASSERT_EQ(out.size(), 301u);
    EXPECT_EQ(out[299], "user299");
    EXPECT_EQ(out[300], "last");
}

}  // namespace
