// Extracting keys: the bytes of an extracted key file, armored extraction
// with the listing in front, appending to a keyring, and disabled keys.
#include <gtest/gtest.h>

#include "keyring/find_key.h"
#include "keycmds/extract_key.h"
#include "keyring/keyring_builder.h"
#include "keyring/keyring_test_util.h"

using namespace zuk;
using namespace zuktest;

namespace {

// Each test works on its own copy of the public keyring in the directory held by env, so it may
// overwrite the ring or point the ring member at another path without touching the fixture.
class ExtractKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Batch mode keeps a question from waiting for typed input; a test that types answers has
        // to switch it off first.
        settings().BATCHMODE = true;
        ring = env.dir.file("pubring.zuk");
        write_file(ring, read_file(vector_path("pubring.zuk")));
    }
    // Reads the ring member at call time, so a test can change it between calls. The captured text
    // replaces out on each call, so messages must be checked before the next extraction.
    int extract(const std::string& select, const std::string& file, bool armor = false) {
        MsgCapture cap;
        int r = extract_key(select, file, ring, armor);
        out = cap.text();
        return r;
    }
    KeyringEnv env;
    std::string ring, out;
};

TEST_F(ExtractKeyTest, SingleKeysEqualFixtureKeyFiles) {
    for (const char* name : {"alice", "bob"}) {
        std::string file = env.dir.file(std::string(name) + ".zuk");
        ASSERT_EQ(extract(name, file), 0) << out;
        EXPECT_EQ(read_file(file), read_file(vector_path(std::string(name) + ".zuk"))) << name;
        EXPECT_NE(out.find("Key extracted to file"), std::string::npos);
    }
}

TEST_F(ExtractKeyTest, ArmoredExtractionHasListingAndAscName) {
    ASSERT_EQ(extract("alice", env.dir.file("alice"), true), 0) << out;
    EXPECT_EQ(read_file(env.dir.file("alice.asc")), read_file(vector_path("alice.asc")));
    EXPECT_FALSE(file_exists(env.dir.file("alice.zuk")));
    // The complete directory listing also catches a leftover intermediate file under some other
    // name.
    EXPECT_EQ(env.dir.list(), (std::vector<std::string>{"alice.asc", "pubring.zuk"}));
}

// A new name typed at the overwrite question is asked about again when it
// too exists, instead of being written over.
TEST_F(ExtractKeyTest, ArmoredOutputAsksAgainForTypedExistingName) {
    settings().BATCHMODE = false;
    write_file(env.dir.file("alice.asc"), "first\n");
    write_file(env.dir.file("other.asc"), "second\n");
    TypedKeys keys;
    // The answers in order: n refuses alice.asc, other.asc is typed and exists, n refuses that
    // too, and new.asc is free, so it is used without another question.
    keys.type("n\n" + env.dir.file("other.asc") + "\nn\n" + env.dir.file("new.asc") + "\n");
    ASSERT_EQ(extract("alice", env.dir.file("alice"), true), 0) << out;
    EXPECT_EQ(read_file(env.dir.file("alice.asc")), "first\n");
    EXPECT_EQ(read_file(env.dir.file("other.asc")), "second\n");
    EXPECT_EQ(read_file(env.dir.file("new.asc")), read_file(vector_path("alice.asc")));
}

TEST_F(ExtractKeyTest, AppendsToKeyringThenRefusesDuplicate) {
    std::string file = env.dir.file("mine.zuk");
    ASSERT_EQ(extract("alice", file), 0) << out;
    ASSERT_EQ(extract("bob", file), 0) << out;
    // The second extraction adds to the end: the file is Alice's bytes followed by Bob's, in the
    // order extracted.
    EXPECT_EQ(read_file(file), read_file(vector_path("alice.zuk")) + read_file(vector_path("bob.zuk")));
    EXPECT_EQ(extract("bob", file), -1);
    EXPECT_NE(out.find("is already included in key ring"), std::string::npos) << out;
    EXPECT_EQ(read_file(file), read_file(vector_path("alice.zuk")) + read_file(vector_path("bob.zuk")));
}

TEST_F(ExtractKeyTest, AllKeysSkipDisabledOneKeyDoesNot) {
    // Bit 0x20 in the trust packet right after the key packet marks the key disabled.
    std::string disabled = public_key(5) + trust(0x20) + user_id("off") + trust(0);
    // The signature carries key 5's ID, so the result also shows that a disabled signer's
    // certification stays on a key that is extracted.
    std::string kept = public_key(6) + trust(0) + user_id("on") + trust(0) + signature(fake_keyid(5)) + trust(0);
    write_file(ring, disabled + kept);
    std::string all = env.dir.file("all.zuk");
    ASSERT_EQ(extract("*", all), 0) << out;
    // Trust packets are left out of the extracted file.
    EXPECT_EQ(read_file(all), public_key(6) + user_id("on") + signature(fake_keyid(5)));
    std::string one = env.dir.file("one.zuk");
    ASSERT_EQ(extract("off", one), 0) << out;
    EXPECT_EQ(read_file(one), public_key(5) + user_id("off"));
}

TEST_F(ExtractKeyTest, NotFoundAndFailures) {
    // An unknown key has its own status, distinct from the -1 of the other failures here, and
    // creates no output file.
    EXPECT_EQ(extract("nobody", env.dir.file("x.zuk")), KEY_NOT_FOUND);
    EXPECT_NE(out.find("Key not found in key ring"), std::string::npos);
    EXPECT_FALSE(file_exists(env.dir.file("x.zuk")));
    // Batch mode: no name asked for.
    EXPECT_EQ(extract("alice", ""), -1);
    // An existing file that is no keyring is not overwritten without leave.
    std::string other = env.dir.file("notes.zuk");
    write_file(other, "some notes\n");
    EXPECT_EQ(extract("alice", other), -1);
    EXPECT_EQ(read_file(other), "some notes\n");
    settings().FORCE = true;
    EXPECT_EQ(extract("alice", other), 0);
    // With FORCE the notes are replaced, not appended to.
    EXPECT_EQ(read_file(other), read_file(vector_path("alice.zuk")));
    // A missing keyring.
    ring = env.dir.file("none.zuk");
    EXPECT_EQ(extract("alice", env.dir.file("y.zuk")), -1);
    EXPECT_NE(out.find("Can't open key ring file"), std::string::npos);
}

}  // namespace
