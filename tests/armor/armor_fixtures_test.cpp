// The armored files of the interoperability fixtures: each de-armors to the
// packets it should hold, and armoring those packets again gives the very
// same text.
#include <string>

#include "armor/armor.h"
#include "armor_fixture.h"

namespace {

using armortest::ArmorFixture;

std::string listing_text;  // what the fake key listing writes

int fixture_listing(const std::string&, FILE* out) {
    std::fputs(listing_text.c_str(), out);
    return 0;
}

class ArmorFixturesTest : public ArmorFixture {
protected:
    // De-armors the file in_path into name: its bytes.
    std::string dearmor_file(const std::string& in_path, const std::string& name) {
        long lines = 0;
        EXPECT_EQ(zuk::de_armor_file(in_path, path(name), lines), 0) << in_path;
        EXPECT_EQ(messages(), "") << in_path;
        return get(name);
    }
    std::string dearmor_fixture(const std::string& fixture, const std::string& name) {
        return dearmor_file(zuktest::vector_path(fixture), name);
    }
    // Armors the file name into out the way the fixture was made.
    std::string rearmor(const std::string& name, const std::string& out, zuk::ArmorKeyListingFn list_keys = nullptr) {
        std::string o = path(out);
        EXPECT_EQ(zuk::armor_file(path(name), o, name, "", list_keys), 0);
        messages();
        return o;
    }
};

TEST_F(ArmorFixturesTest, MessagesDearmorToTheirPacketsAndRearmorTheSame) {
    struct Case {
        const char* fixture;
        uint8_t first;
    } cases[] = {{"conv.asc", 0xA6}, {"to-bob.asc", 0x85}};
    for (const auto& c : cases) {
        std::string bytes = dearmor_fixture(c.fixture, "dec.zuk");
        ASSERT_FALSE(bytes.empty()) << c.fixture;
        EXPECT_EQ(uint8_t(bytes[0]), c.first) << c.fixture;
        EXPECT_EQ(zuktest::read_file(rearmor("dec.zuk", "again.asc")), zuktest::read_file(zuktest::vector_path(c.fixture)))
            << c.fixture;
    }
}

TEST_F(ArmorFixturesTest, KeyBlocksWithListingInFront) {
    for (const char* name : {"alice", "bob"}) {
        std::string asc = zuktest::read_file(zuktest::vector_path(std::string(name) + ".asc"));
        std::string bytes = dearmor_fixture(std::string(name) + ".asc", "key.zuk");
        EXPECT_EQ(bytes, zuktest::read_file(zuktest::vector_path(std::string(name) + ".zuk"))) << name;
        listing_text = asc.substr(0, asc.find("-----BEGIN ZUK PUBLIC KEY BLOCK-----"));
        ASSERT_EQ(listing_text.rfind("Type Bits/KeyID    Date       User ID\n", 0), 0u) << name;
        EXPECT_EQ(zuktest::read_file(rearmor("key.zuk", "key.asc", fixture_listing)), asc) << name;
    }
}

TEST_F(ArmorFixturesTest, MultipartFromPartFilesOrOneFile) {
    std::string bytes = dearmor_fixture("multipart.as1", "dec.zuk");
    ASSERT_GT(bytes.size(), 18u * 48);
    EXPECT_EQ(uint8_t(bytes[0]), 0xA6);

    std::string as1 = zuktest::read_file(zuktest::vector_path("multipart.as1"));
    std::string as2 = zuktest::read_file(zuktest::vector_path("multipart.as2"));
    put("both.asc", as1 + as2);
    EXPECT_EQ(dearmor_file(path("both.asc"), "dec2.zuk"), bytes);

    // Armored again in parts of 18 lines: the same two files.
    zuk::settings().ARMORLINES = 18;
    std::string first = rearmor("dec.zuk", "multipart.asc");
    EXPECT_EQ(first, path("multipart.as1"));
    EXPECT_EQ(get("multipart.as1"), as1);
    EXPECT_EQ(get("multipart.as2"), as2);
}

}  // namespace
