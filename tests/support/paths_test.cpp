/*
 * Checks the path helpers declared in support/files.h against literal names. A table of paths
 * drives one parameterized test that runs the name and extension helpers over the same input, and
 * plain tests cover suffixes, working file names, slash conversion and the folder for
 * configuration files. Only the folder test touches shared state, the process environment, which
 * it puts back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/files.h"

namespace {

// One path and what each helper must make of it. A dot counts as an extension only in the part
// after the last '/', so "a.b/letter" has none.
struct PathCase {
    std::string path;
    std::string name_part;
    bool has_ext;
    std::string stripped;
    std::string with_zuk;      // add_ext_if_none(".zuk")
    std::string replaced_bak;  // replace_ext(".bak")
};

class PathsTest : public testing::TestWithParam<PathCase> {};

TEST_P(PathsTest, NameAndExtensionOperations) {
    const PathCase& c = GetParam();
    EXPECT_EQ(zuk::name_part(c.path), c.name_part);
    EXPECT_EQ(zuk::name_has_ext(c.path), c.has_ext);
    // The extension helpers edit the string in place, so each one starts from a new copy of the
    // path.
    std::string p = c.path;
    zuk::strip_ext(p);
    EXPECT_EQ(p, c.stripped);
    p = c.path;
    zuk::add_ext_if_none(p, ".zuk");
    EXPECT_EQ(p, c.with_zuk);
    p = c.path;
    zuk::replace_ext(p, ".bak");
    EXPECT_EQ(p, c.replaced_bak);
}

// Only the last dot starts the extension: "/x/my.long.name" strips to "/x/my.long". A path ending
// in '/' has an empty name, so adding an extension gives "dir/.zuk".
INSTANTIATE_TEST_SUITE_P(
    Table, PathsTest,
    testing::Values(PathCase{"letter.txt", "letter.txt", true, "letter", "letter.txt", "letter.bak"},
                    PathCase{"dir/letter", "letter", false, "dir/letter", "dir/letter.zuk", "dir/letter.bak"},
                    PathCase{"a.b/letter", "letter", false, "a.b/letter", "a.b/letter.zuk", "a.b/letter.bak"},
                    PathCase{"/x/my.long.name", "my.long.name", true, "/x/my.long", "/x/my.long.name",
                             "/x/my.long.bak"},
                    // Only '/' separates directories here.
                    PathCase{"C:\\KEYS\\ring", "C:\\KEYS\\ring", false, "C:\\KEYS\\ring", "C:\\KEYS\\ring.zuk",
                             "C:\\KEYS\\ring.bak"},
                    PathCase{"pubring.zuk", "pubring.zuk", true, "pubring", "pubring.zuk", "pubring.bak"},
                    PathCase{"dir/", "", false, "dir/", "dir/.zuk", "dir/.bak"}));

TEST(PathsTest, SuffixAndWorkingFileNames) {
    EXPECT_TRUE(zuk::has_suffix("out.zip", ".zip"));
    EXPECT_FALSE(zuk::has_suffix(".zip", ".zip"));  // must be strictly shorter
    EXPECT_FALSE(zuk::has_suffix("out.ZIP", ".zip"));
    // A working file name ends in ".$" and exactly two digits, so one digit, three digits, a
    // letter or a missing dot all fail.
    EXPECT_TRUE(zuk::is_tempfile_name("letter.$00"));
    EXPECT_TRUE(zuk::is_tempfile_name("/tmp/a.b.$99"));
    EXPECT_FALSE(zuk::is_tempfile_name("letter.$0"));
    EXPECT_FALSE(zuk::is_tempfile_name("letter.$001"));
    EXPECT_FALSE(zuk::is_tempfile_name("letter.$0a"));
    EXPECT_FALSE(zuk::is_tempfile_name("letter.zuk"));
    EXPECT_FALSE(zuk::is_tempfile_name("$00"));
    std::string s = "a\\b\\c.txt";
    zuk::forward_slashes(s);
    EXPECT_EQ(s, "a/b/c.txt");
}

TEST(PathsTest, ConfigDirPathFollowsZukpath) {
    struct {
        const char* value;  // nullptr: unset
        const char* expect;
    } cases[] = {
        {nullptr, "pubring.zuk"},
        {"", "pubring.zuk"},
        {"/home/me/keys", "/home/me/keys/pubring.zuk"},
        {"/home/me/keys/", "/home/me/keys/pubring.zuk"},
        {"keys", "keys/pubring.zuk"},
        // A long folder is taken as it is, never dropped for the current one.
        {"/home/someone/a-longer-folder-name-for-the-keyrings-of-this-user",
         "/home/someone/a-longer-folder-name-for-the-keyrings-of-this-user/pubring.zuk"},
    };
    const char* old = std::getenv("ZUKPATH");
    // Copied before the loop because setenv and unsetenv may invalidate the pointer from getenv.
    // After the loop, old serves only to tell unset from empty.
    std::string saved = old ? old : "";
    for (const auto& c : cases) {
        if (c.value)
            setenv("ZUKPATH", c.value, 1);
        else
            unsetenv("ZUKPATH");
        EXPECT_EQ(zuk::config_dir_path("pubring.zuk"), c.expect) << (c.value ? c.value : "(unset)");
    }
    if (old)
        setenv("ZUKPATH", saved.c_str(), 1);
    else
        unsetenv("ZUKPATH");
}

}  // namespace
