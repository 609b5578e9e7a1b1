// The key-ID index finds what a quiet key-ID search of the file finds, says
// it cannot tell for every key the search would not reach without trouble,
// and follows a keyring file that is replaced; a signer a whole search did
// not find is not searched for again.
#include <gtest/gtest.h>

#include <cstring>

#include "keyring/find_key.h"
#include "keyring/key_index.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_builder.h"
#include "keyring/keyring_test_util.h"

using namespace zuk;
using namespace zuktest;

namespace {

struct Lookup {
    int status = -1;
    std::string userid;
    mp_register n{}, e{};
};

// Gives the answer the index is measured against. fake_keyid(id) is the same 8 bytes that
// fake_modulus(id) puts at the low end of a modulus, so a key built with public_key(id) is looked
// up by that id.
Lookup by_search(const std::string& ring, uint32_t id) {
    Lookup r;
    // Zeroed so that userid_text reads defined bytes even if the lookup writes no user ID.
    uint8_t uid[256] = {0};
    std::string name = ring;
    Bytes keyid = fake_keyid(id);
    r.status = find_key(FIND_QUIET, name, nullptr, nullptr, reinterpret_cast<const uint8_t*>(keyid.data()), nullptr,
                        uid, r.n, r.e);
    r.userid = userid_text(uid);
    return r;
}

Lookup by_index(key_index& index, const std::string& ring, uint32_t id) {
    Lookup r;
    uint8_t uid[256] = {0};
    Bytes keyid = fake_keyid(id);
    r.status = find_key_indexed(index, ring, reinterpret_cast<const uint8_t*>(keyid.data()), uid, r.n, r.e);
    r.userid = userid_text(uid);
    return r;
}

class KeyIndexTest : public ::testing::Test {
protected:
    KeyringEnv env;
    // Must stay below env: members are initialised in declaration order and this one calls
    // env.dir.
    std::string ring = env.dir.file("ring.zuk");
    key_index index;
};

TEST_F(KeyIndexTest, FindsWhatTheSearchFinds) {
    Bytes b;
    b += public_key(1) + trust(0);                                    // no user ID: not this one
    b += public_key(2) + trust(0) + user_id("Two") + trust(0);
    // Has the same n and e as the first key, since fake_modulus depends only on id and size. Only
    // the user ID shows which of the two was picked.
    b += public_key(1, 0x65E20000) + trust(0) + user_id("One, later") + trust(0) + user_id("One, second");
    b += public_key(3, 0x65E10000, 128) + user_id("Three, long modulus");
    b += public_key(2, 0x65E30000) + user_id("Two again");          // the first key with the ID wins
    b += secret_key(4) + user_id("Four, secret");
    write_file(ring, b);
    for (uint32_t id : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(id);
        Lookup want = by_search(ring, id);
        ASSERT_EQ(want.status, 0);
        Lookup got = by_index(index, ring, id);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.userid, want.userid);
        // Compares the whole registers, not only the units in use. Lookup zeroes them first, so
        // units that neither path writes are equal.
        EXPECT_EQ(memcmp(got.n, want.n, sizeof got.n), 0);
        EXPECT_EQ(memcmp(got.e, want.e, sizeof got.e), 0);
    }
    EXPECT_EQ(by_index(index, ring, 9).status, -1);
}

TEST_F(KeyIndexTest, CannotTellPastAnUnreadablePacketOrWithoutTheFile) {
    write_file(ring, public_key(1) + user_id("One") + Bytes{'\x07', 1, 0} + public_key(2) + user_id("Two"));
    EXPECT_EQ(by_index(index, ring, 1).status, 0);
    EXPECT_EQ(by_index(index, ring, 2).status, -1);  // the search stops there with its message
    EXPECT_EQ(by_index(index, env.dir.file("missing.zuk"), 1).status, -1);
}

// The file is looked for once: a command's look-ups all answer from the
// keyring as it was at the first, and the next command's index sees the
// file that replaced it.
TEST_F(KeyIndexTest, AddsTheExtensionAndKeepsTheFileItFirstFound) {
    write_file(ring, public_key(1) + user_id("One"));
    std::string bare = ring.substr(0, ring.size() - 4);
    EXPECT_EQ(by_index(index, bare, 1).userid, "One");
    std::string next = env.dir.file("next.zuk");
    write_file(next, public_key(2) + user_id("Two") + public_key(1) + user_id("One, moved"));
    ASSERT_EQ(rename(next.c_str(), ring.c_str()), 0);
    EXPECT_EQ(by_index(index, bare, 1).userid, "One");
    EXPECT_EQ(by_index(index, bare, 2).status, -1);
    key_index next_command;
    EXPECT_EQ(by_index(next_command, bare, 2).userid, "Two");
    EXPECT_EQ(by_index(next_command, bare, 1).userid, "One, moved");
}

Lookup signer(key_index& index, const std::string& ring, uint32_t id) {
    Lookup r;
    uint8_t uid[256] = {0};
    Bytes keyid = fake_keyid(id);
    r.status = find_signer_key(&index, ring, reinterpret_cast<const uint8_t*>(keyid.data()), uid, r.n, r.e);
    r.userid = userid_text(uid);
    return r;
}

// Many signatures by signers in no keyring cost one search of the file for
// each signer, not one for each signature: a key the file gains after the
// first search for it is not found.
TEST_F(KeyIndexTest, ASignerNotFoundIsNotSearchedForAgain) {
    Bytes b = public_key(2) + trust(0) + user_id("Two") + trust(0);
    write_file(ring, b);
    EXPECT_EQ(signer(index, ring, 2).userid, "Two");
    EXPECT_NE(signer(index, ring, 5).status, 0);
    write_file(ring, b + public_key(5) + trust(0) + user_id("Five") + trust(0));
    ASSERT_EQ(by_search(ring, 5).status, 0);
    EXPECT_NE(signer(index, ring, 5).status, 0);
    key_index fresh;
    EXPECT_EQ(signer(fresh, ring, 5).userid, "Five");
}

}  // namespace
