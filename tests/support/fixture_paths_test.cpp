// The test helpers' fixture paths: a missing fixture stops its test with the
// file's name instead of handing on empty data.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/test_util.h"

namespace {

TEST(FixturePaths, ExistingFixturesResolveInsideTheProject) {
    for (const char* name : {"pubring.zuk", "plain.txt"}) {
        std::string path = zuktest::vector_path(name);
        EXPECT_NE(path.find("/tests/vectors/interop/"), std::string::npos) << path;
        EXPECT_FALSE(zuktest::read_file(path).empty()) << path;
    }
}

TEST(FixturePaths, MissingFixtureFailsNamingTheFile) {
    for (auto lookup : {zuktest::vector_path, zuktest::test_data_path}) {
        try {
            lookup("no-such-fixture.zuk");
            ADD_FAILURE() << "a missing fixture resolved";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("no-such-fixture.zuk"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
