// The maintenance pass: a table of trust scenarios over made-up keyrings,
// the owner-trust question, own keys, failures, and the review command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>

#include "keyring/keyring_builder.h"
#include "keyring/keyring_test_util.h"
#include "keyring/trust_bytes.h"
#include "support/console.h"
#include "support/settings.h"
#include "trust/keymaint.h"
#include "trust/trust_dialogs.h"
#include "trust/maint_state.h"

using namespace zuk;
using namespace zuktest;

namespace {

// A certification by the key numbered signer, which need not be in the keyring. With checked false
// its trust byte is 0, and the pass must not count it.
struct Sig {
    uint32_t signer;
    bool checked = true;
};

// One key of a made-up keyring: trust is the key trust byte as written to the file before the
// pass, and sigs are the certifications on its single user ID.
struct KeyPlan {
    uint32_t id;
    uint8_t trust;
    std::vector<Sig> sigs;
    bool revoked = false;
};

// One row of the trust table: the keyring before the pass and the trust expected after it. Rows
// are filled by position, so a new field belongs at the end, or the existing rows shift.
struct Scenario {
    const char* name;
    std::vector<KeyPlan> keys;
    std::vector<uint32_t> own;       // keys in the secret keyring
    // 3 is full validity and 2 marginal; 0 is what a key keeps when no signature on it counts.
    // With one user ID per key, the list has one number per key.
    std::vector<int> validity;       // bits 0-1 of each key's user ID trust, in key order
    // Lists just the keys a row cares about; the others are not compared.
    std::map<uint32_t, int> key_trust;  // expected key trust bytes
    int marginals = 2, completes = 1, depth = 4;
    int answers_needed = -1;         // -1: not checked
};

std::string key_name(uint32_t id) { return "Key " + std::to_string(id) + " <k" + std::to_string(id) + "@x>"; }

Bytes build_pubring(const std::vector<KeyPlan>& keys) {
    Bytes b;
    for (const auto& k : keys) {
        // Packet order matters: a trust packet belongs to the packet right before it, and a
        // signature to the user ID it follows. The revocation therefore comes before the user ID,
        // as it concerns the key itself, and it gets no trust packet here.
        b += public_key(k.id) + trust(k.trust);
        if (k.revoked) b += signature(fake_keyid(k.id), 0x20);
        b += user_id(key_name(k.id)) + trust(0);
        for (const auto& s : k.sigs) b += signature(fake_keyid(s.signer)) + trust(s.checked ? 0x40 : 0);
    }
    return b;
}

Bytes build_secring(const std::vector<uint32_t>& own) {
    Bytes b;
    // Unlike the public keyring, the secret one is built without trust packets.
    for (uint32_t id : own) b += secret_key(id) + user_id(key_name(id));
    return b;
}

// Offsets of the trust bytes of a keyring file.
std::set<size_t> trust_byte_offsets(const std::string& path) {
    std::set<size_t> out;
    // A trust packet is a header byte, a length byte and the trust byte, so a packet at offset 10
    // has its trust byte at 12.
    for (const auto& p : read_packets(path))
        if (p.ctb == KEY_CTB_TRUST && p.status == KR_OK) out.insert(size_t(p.pos) + 2);
    return out;
}

// Key trust bytes by key ID number (the last byte of the made-up key ID).
std::map<uint32_t, int> key_trust_bytes(const std::string& path) {
    std::map<uint32_t, int> out;
    auto packets = read_packets(path);
    Bytes bytes = read_file(path);
    // A key counts just when its trust packet comes directly after it; any other key is left out
    // of the map.
    for (size_t i = 0; i + 1 < packets.size(); ++i)
        if (packets[i].ctb == KEY_CTB_PUBLIC && packets[i + 1].ctb == KEY_CTB_TRUST) {
            // The key ID's last four bytes end the modulus, which is followed
            // by the 5 bytes of e (65537).
            size_t n_end = size_t(packets[i + 1].pos) - 5;
            // Four bytes, highest first: 00 00 01 02 gives 258. The casts to uint8_t keep a byte
            // above 0x7F from being sign-extended and spoiling the other bits.
            uint32_t id = (uint8_t(bytes[n_end - 4]) << 24) | (uint8_t(bytes[n_end - 3]) << 16) |
                          (uint8_t(bytes[n_end - 2]) << 8) | uint8_t(bytes[n_end - 1]);
            out[id] = packets[i + 1].trust;
        }
    return out;
}

// The rows vary one condition at a time. For example, key 4 signed by one marginal signer (trust
// 5) ends at validity 2 when two marginals are needed; signed by two it reaches 3; with three
// needed, the same two signatures leave it at 2. Trust 6 marks a complete signer, which suffices
// alone while COMPLETES_NEEDED is 1.
std::vector<Scenario> scenarios() {
    // The trust byte of the user's own key once the pass accepted it. When the key is missing from
    // the secret keyring the pass turns it into 0x06: the top bit and the lowest bit go, and
    // complete owner trust is left.
    const uint8_t OWN = 0x87;
    return {
        {"own key is ultimately trusted", {{1, 0x87, {}}}, {1}, {3}, {{1, 0x87}}},
        {"own key, unchecked trust byte still made axiomatic", {{1, 0x80, {}}}, {1}, {3}, {{1, 0x87}}},
        {"chain own -> complete signer -> key",
         {{1, OWN, {}}, {2, 6, {{1}}}, {3, 0, {{2}}}}, {1}, {3, 3, 3}, {{2, 6}, {3, 0}}},
        {"one marginal signer gives marginal validity",
         {{1, OWN, {}}, {2, 5, {{1}}}, {3, 5, {{1}}}, {4, 0, {{2}}}}, {1}, {3, 3, 3, 2}, {}},
        {"two marginal signers reach MARGINALS_NEEDED",
         {{1, OWN, {}}, {2, 5, {{1}}}, {3, 5, {{1}}}, {4, 0, {{2}, {3}}}}, {1}, {3, 3, 3, 3}, {}},
        {"two marginal signers below MARGINALS_NEEDED 3",
         {{1, OWN, {}}, {2, 5, {{1}}}, {3, 5, {{1}}}, {4, 0, {{2}, {3}}}}, {1}, {3, 3, 3, 2}, {}, 3, 1},
        {"COMPLETES_NEEDED 3 raises the marginals needed to 3",
         {{1, OWN, {}}, {2, 6, {{1}}}, {3, 6, {{1}}}, {4, 0, {{2}}}, {5, 0, {{2}, {3}}}},
         {1}, {3, 3, 3, 1, 2}, {}, 2, 3},
        {"CERT_DEPTH 1 stops introductions at the first level",
         {{1, OWN, {}}, {2, 6, {{1}}}, {3, 6, {{2}}}, {4, 0, {{3}}}}, {1}, {3, 3, 3, 0}, {}, 2, 1, 1},
        {"CERT_DEPTH 4 follows the same chain",
         {{1, OWN, {}}, {2, 6, {{1}}}, {3, 6, {{2}}}, {4, 0, {{3}}}}, {1}, {3, 3, 3, 3}, {}, 2, 1, 4},
        {"CERT_DEPTH 0: own signatures count, no owner trust is asked",
         {{1, OWN, {}}, {2, 0, {{1}}}}, {1}, {3, 3}, {{2, 0}}, 2, 1, 0, 0},
        {"undefined owner trust of a valid key is asked for (batch: counted)",
         {{1, OWN, {}}, {2, 0, {{1}}}, {3, 0, {{2}}}}, {1}, {3, 3, 0}, {{2, 0}}, 2, 1, 4, 1},
        {"a revoked signer introduces no one",
         {{1, OWN, {}}, {2, 6, {{1}}, true}, {3, 0, {{2}}}}, {1}, {3, 3, 0}, {{2, 2}}},
        {"a disabled key keeps its bit and its validity",
         {{1, OWN, {}}, {2, 0x26, {{1}}}, {3, 0, {{2}}}}, {1}, {3, 3, 3}, {{2, 0x26}}},
        {"an unchecked signature never counts",
         {{1, OWN, {}}, {2, 6, {{1, false}}}, {3, 0, {{2}}}}, {1}, {3, 0, 0}, {}},
        {"own key no longer in the secret keyring drops to complete",
         {{1, OWN, {}}, {2, 0, {{1}}}}, {}, {0, 0}, {{1, 0x06}}},
        {"signer not in the keyring counts for nothing",
         {{1, OWN, {}}, {2, 0, {{9}}}}, {1}, {3, 0}, {}},
    };
}

class KeymaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept aside because TrustScenarios calls reset_settings() for each row and has to put
        // both paths back.
        pubring = settings().PUBRING;
        secring = settings().SECRING;
    }
    void type(const std::string& keys) { console.type(keys); }
    KeyringEnv env;
    std::string pubring, secring;
    TypedKeys console;
};

TEST_F(KeymaintTest, TrustScenarios) {
    for (const auto& s : scenarios()) {
        SCOPED_TRACE(s.name);
        // The pass may raise MARGINALS_NEEDED in the settings, as WeightsFollowTheSettings shows,
        // so each row starts from fresh settings or it would inherit values from the row before.
        reset_settings();
        settings().PUBRING = pubring;
        settings().SECRING = secring;
        // In batch mode a missing owner trust is counted in answers_needed instead of being asked
        // at the console, which has no typed input here.
        settings().BATCHMODE = true;
        settings().MARGINALS_NEEDED = s.marginals;
        settings().COMPLETES_NEEDED = s.completes;
        settings().CERT_DEPTH = s.depth;
        Bytes before = build_pubring(s.keys);
        write_file(pubring, before);
        write_file(secring, build_secring(s.own));
        MsgCapture cap;
        int r = maint_update(pubring, nullptr);
        // A negative result is an error code. The assertion leaves the whole test, so the
        // remaining rows do not run.
        ASSERT_GE(r, 0) << cap.text();
        if (s.answers_needed >= 0) {
            EXPECT_EQ(maint_state().answers_needed, s.answers_needed);
        }

        std::vector<int> validity;
        // The other bits of the byte are masked off, since the rows state the validity alone.
        for (int t : userid_trust_bytes(pubring)) validity.push_back(t & 3);
        EXPECT_EQ(validity, s.validity);
        auto trusts = key_trust_bytes(pubring);
        for (const auto& [id, expected] : s.key_trust) {
            EXPECT_EQ(trusts[id], expected) << "key " << id;
        }

        // Only trust bytes changed, in place.
        Bytes after = read_file(pubring);
        // Must hold before the loop below, which uses one index for both files.
        ASSERT_EQ(after.size(), before.size());
        auto trust_at = trust_byte_offsets(pubring);
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i]) {
                EXPECT_TRUE(trust_at.count(i)) << "byte " << i;
            }

        // A second pass finds nothing to change.
        EXPECT_EQ(maint_update(pubring, nullptr), maint_state().answers_needed);
        EXPECT_EQ(read_file(pubring), after);
    }
}

// Trust bytes of signatures are rewritten even when nothing else changes.
TEST_F(KeymaintTest, StaleSignatureTrustAloneIsWrittenBack) {
    settings().BATCHMODE = true;
    write_file(pubring, build_pubring({{1, 0x87, {}}, {2, 6, {{1}}}, {3, 0, {{2}}}}));
    write_file(secring, build_secring({1}));
    ASSERT_GE(maint_update(pubring, nullptr), 0);
    // The first pass brings the ring to rest, so whatever the later pass changes comes from the
    // bytes made stale below.
    const Bytes settled = read_file(pubring);
    Bytes stale = settled;
    auto packets = read_packets(pubring);
    int signatures = 0;
    for (size_t i = 0; i + 1 < packets.size(); ++i)
        if (is_signature_ctb(packets[i].ctb)) {
            // Leaves just the checked mark and wipes what the pass had stored beside it. Keys and
            // user IDs keep their settled bytes.
            stale[size_t(packets[i + 1].pos) + 2] = char(KC_SIG_CHECKED);
            ++signatures;
        }
    // Guards the test itself: if the pass stored nothing beyond the checked mark, there would be
    // nothing to restore.
    ASSERT_NE(stale, settled);
    write_file(pubring, stale);
    // Each rewritten signature byte counts as one change, so the two signatures of this ring add 2
    // to the open questions.
    EXPECT_EQ(maint_update(pubring, nullptr), signatures + maint_state().answers_needed);
    EXPECT_EQ(read_file(pubring), settled);
}

TEST_F(KeymaintTest, WeightsFollowTheSettings) {
    settings().BATCHMODE = true;
    settings().COMPLETES_NEEDED = 3;
    settings().MARGINALS_NEEDED = 2;
    write_file(pubring, build_pubring({{1, 0x87, {}}}));
    write_file(secring, build_secring({1}));
    ASSERT_GE(maint_update(pubring, nullptr), 0);
    // The pass writes the raised value back into the settings: needing 3 complete signers but only
    // 2 marginal ones would make marginal trust the stronger, so 2 becomes 3.
    EXPECT_EQ(settings().MARGINALS_NEEDED, 3);
}

TEST_F(KeymaintTest, OwnerTrustQuestionAnsweredAtTheConsole) {
    write_file(pubring, build_pubring({{1, 0x87, {}}, {2, 0, {{1}}}, {3, 0, {{2}}}}));
    write_file(secring, build_secring({1}));
    // The order of the answers matters. "4" gives key 2 complete trust, which makes key 3 valid,
    // and only then is key 3 asked about and given "1". Without the first answer the second
    // question would not come up.
    type("4\n1\n");
    MsgCapture cap;
    EXPECT_GE(maint_update(pubring, nullptr), 0);
    std::string text = cap.text();
    EXPECT_NE(text.find("Would you trust \"" + key_name(2) + "\"\nto act as an introducer"), std::string::npos);
    EXPECT_NE(text.find("Would you trust \"" + key_name(3) + "\""), std::string::npos);
    auto trusts = key_trust_bytes(pubring);
    EXPECT_EQ(trusts[2], 6);
    EXPECT_EQ(trusts[3], 1);
    std::vector<int> validity;
    for (int t : userid_trust_bytes(pubring)) validity.push_back(t & 3);
    EXPECT_EQ(validity, (std::vector<int>{3, 3, 3}));
}

// The question names a key by its first user ID, even when only a later
// one is valid.
TEST_F(KeymaintTest, OwnerTrustQuestionNamesTheFirstUserId) {
    // The own key's signature follows the second user ID and so certifies that one alone; the
    // first stays without any signature.
    Bytes ring = build_pubring({{1, 0x87, {}}}) + public_key(2) + trust(0) + user_id("Two First <a@x>") + trust(0) +
                 user_id("Two Second <b@x>") + trust(0) + signature(fake_keyid(1)) + trust(0x40);
    write_file(pubring, ring);
    write_file(secring, build_secring({1}));
    type("4\n");
    MsgCapture cap;
    EXPECT_GE(maint_update(pubring, nullptr), 0);
    EXPECT_NE(cap.text().find("Would you trust \"Two First <a@x>\"\n"), std::string::npos) << cap.text();
    EXPECT_EQ(key_trust_bytes(pubring)[2], 6);
}

// More keys than the key table starts with (two a bucket of 2^14): the
// table grows while the keyring is read, and a signer met before the growth
// is the same key when its own block comes after it. Key 2, last, is
// certified by the own key 1 and certifies every other key.
TEST_F(KeymaintTest, KeyTableGrowsOnALargeKeyring) {
    settings().BATCHMODE = true;
    // 2 * 16384 + 100 = 32868 keys, 100 more than the table starts with. The numbers 1 to 32868
    // are each used once, so KEYS is also the number of user IDs counted at the end.
    constexpr uint32_t KEYS = 2 * (1u << 14) + 100;
    std::vector<KeyPlan> keys = {{1, 0x87, {}}};
    for (uint32_t id = 3; id <= KEYS; ++id) keys.push_back({id, KC_OWNER_UNKNOWN, {{2}}});
    // Added last on purpose: the signatures above name key 2 as signer thousands of times before
    // its own block is read.
    keys.push_back({2, KC_OWNER_COMPLETE, {{1}}});
    write_file(pubring, build_pubring(keys));
    write_file(secring, build_secring({1}));
    MsgCapture cap;
    ASSERT_GE(maint_update(pubring, nullptr), 0) << cap.text();
    // Every user ID is fully valid: its trust byte follows it.
    auto packets = read_packets(pubring, 8 * KEYS);
    uint32_t valid = 0;
    // A single user ID short of full validity makes the count differ, for instance if growing the
    // table had split key 2 into two entries.
    for (size_t i = 0; i + 1 < packets.size(); ++i)
        if (packets[i].ctb == KEY_CTB_USER_ID && (packets[i + 1].trust & KC_LEGIT_MASK) == KC_LEGIT_COMPLETE) ++valid;
    EXPECT_EQ(valid, KEYS);
}

// The answers 1 to 4 map to owner trust 1, 2, 5 and 6. An empty or unknown answer keeps the
// current owner trust, which is the low three bits of the byte: 0x25 gives 5, without the disabled
// bit.
TEST_F(KeymaintTest, OwnerTrustAnswers) {
    struct Case {
        const char* typed;
        uint8_t current;
        int expected;
    } cases[] = {{"1\n", 0, 1}, {"2\n", 0, 2}, {"3\n", 0, 5}, {"4\n", 0, 6}, {"\n", 0x25, 5}, {"x\n", 6, 6}, {"9\n", 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(c.typed);
        MsgCapture cap;
        EXPECT_EQ(ask_owner_trust("Someone", c.current), c.expected);
    }
    // Filter mode asks nothing and counts a needed answer.
    run_flags().filter_mode = true;
    // The counter is shared by the whole process, so it is cleared before the call. Note that the
    // result is then 0, undefined, and not the current value 6.
    maint_state().answers_needed = 0;
    EXPECT_EQ(ask_owner_trust("Someone", 6), 0);
    EXPECT_EQ(maint_state().answers_needed, 1);
}

TEST_F(KeymaintTest, NewOwnKeyBecomesAxiomaticOnlyWhenAccepted) {
    write_file(secring, build_secring({1}));
    // The list has its one element before the copy below, which fills in the eight bytes of the
    // key ID. It tells the pass which keys were just added, so that it asks about them.
    KeyIdList added(1);
    Bytes id = fake_keyid(1);
    memcpy(added[0].data(), id.data(), 8);
    struct Case {
        const char* typed;
        bool batch;
        // Batch mode cannot ask, and it must act like a "no": a key does not become the user's own
        // without consent.
        int expected;
    } cases[] = {{"y\n", false, 0x87}, {"n\n", false, 0x00}, {"", true, 0x00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        settings().BATCHMODE = c.batch;
        write_file(pubring, build_pubring({{1, 0, {}}}));
        if (!c.batch) type(c.typed);
        MsgCapture cap;
        EXPECT_GE(maint_update(pubring, &added), 0);
        EXPECT_EQ(key_trust_bytes(pubring)[1], c.expected);
        if (!c.batch) {
            EXPECT_NE(cap.text().find("also appears in the secret key ring."), std::string::npos);
        }
        // Clears the typed input so that nothing left over answers the question of the next case.
        console.reset();
    }
}

TEST_F(KeymaintTest, PublicKeyDifferingFromTheSecretOneIsNeverAxiomatic) {
    settings().BATCHMODE = true;
    write_file(pubring, build_pubring({{1, 0x87, {}}}));
    // Same key ID, another modulus.
    Bytes body = key_body(fake_modulus(1, 72), Bytes{1, 0, 1}, 0) + Bytes{0} + mpi(Bytes{1}) + mpi(Bytes{1}) +
                 mpi(Bytes{1}) + mpi(Bytes{1}) + be16(8);
    // The length is taken from the body, so the packet stays well formed if the body is changed.
    write_file(secring, Bytes{'\x95'} + be16(unsigned(body.size())) + body + user_id("x"));
    MsgCapture cap;
    EXPECT_GE(maint_update(pubring, nullptr), 0);
    EXPECT_NE(cap.text().find("does not match the corresponding key in the secret keyring."), std::string::npos);
    // The same result as for a key that is not in the secret keyring at all: a matching key ID is
    // not enough, the key material has to match too.
    EXPECT_EQ(key_trust_bytes(pubring)[1], 0x06);
}

TEST_F(KeymaintTest, FailuresLeaveTheKeyringUnchanged) {
    settings().BATCHMODE = true;
    write_file(secring, build_secring({1}));
    struct Case {
        const char* name;
        Bytes bytes;
        int expected;
        const char* message;
    } cases[] = {
        {"no trust packets", read_file(vector_path("alice.zuk")), -7, ""},
        {"duplicate key", build_pubring({{1, 0x80, {}}, {2, 0, {}}, {1, 0, {}}}), -1,
         "Keyring contains duplicate key: 00000001"},
        {"stray byte", build_pubring({{1, 0x80, {}}, {2, 0, {{1}}}}) + Bytes{'\x01'}, KR_BAD_TYPE, ""},
        {"bad length", build_pubring({{1, 0x80, {}}}) + Bytes{'\xB0', 2, 0, 0}, KR_BAD_LENGTH, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(pubring, c.bytes);
        MsgCapture cap;
        EXPECT_EQ(maint_update(pubring, nullptr), c.expected);
        EXPECT_EQ(read_file(pubring), c.bytes);
        // An empty message means that the row checks the result code alone.
        if (*c.message) {
            EXPECT_NE(cap.text().find(c.message), std::string::npos) << cap.text();
        }
    }
    // A missing secret keyring is reported and tolerated: nothing is axiomatic.
    unlink(secring.c_str());
    write_file(pubring, build_pubring({{1, 0x87, {}}}));
    MsgCapture cap;
    // The single change is the trust byte of key 1, from 0x87 to 0x06; its user ID trust was 0 and
    // stays 0.
    EXPECT_EQ(maint_update(pubring, nullptr), 1);
    EXPECT_NE(cap.text().find("Can't open secret key ring file"), std::string::npos);
    EXPECT_EQ(key_trust_bytes(pubring)[1], 0x06);
}

// The trust table names signers from the first user IDs the pass gathered
// exactly as from a walk of the keyring's first user IDs; a packet the pass
// passed over (a secret key in the public keyring) leaves them ungathered.
TEST_F(KeymaintTest, TrustTableNamesSignersAsTheKeyringWalkDoes) {
    settings().BATCHMODE = true;
    write_file(secring, build_secring({9}));
    // Builds one key block. The user IDs come first, so the signatures certify the last of them.
    // Key 9 is the user's own, matching the secret keyring written above.
    auto key = [](uint32_t id, std::vector<uint32_t> signers, std::vector<std::string> uids) {
        Bytes b = public_key(id) + trust(id == 9 ? 0x87 : KC_OWNER_UNKNOWN);
        for (const std::string& uid : uids) b += user_id(uid) + trust(0);
        for (uint32_t signer : signers) b += signature(fake_keyid(signer)) + trust(0x40);
        return b;
    };
    // gathered says whether the pass is expected to deliver the names itself. In the first ring
    // signer 5 has no key, so that signature has no name to show.
    struct Case {
        const char* name;
        Bytes ring;
        bool gathered;
    } cases[] = {
        {"signers after the keys they sign, by their first user ID, one unknown",
         key(9, {}, {"Nine <9@x>"}) + key(2, {7, 5}, {"Two <2@x>"}) + key(7, {9}, {"Seven A <7a@x>", "Seven B <7b@x>"}),
         true},
        {"a secret key among the public ones names its signature",
         key(9, {}, {"Nine <9@x>"}) + key(2, {3}, {"Two <2@x>"}) + secret_key(3) + user_id("Three <3@x>"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(pubring, c.ring);
        MsgCapture cap;
        // Shared state, so it is switched off again after the pass. While it is on, the keyring
        // file stays as written and both listings below read the same bytes.
        maint_state().check_only = true;
        FirstUserIds names;
        ASSERT_GE(maint_pass(pubring, nullptr, &names), 0) << cap.text();
        maint_state().check_only = false;
        EXPECT_EQ(names.known(), c.gathered);
        auto listed = [&](const FirstUserIds& given) {
            std::string out = env.dir.file("table.txt");
            FILE* f = fopen(out.c_str(), "w");
            EXPECT_EQ(list_trust(pubring, f, given), 0);
            fclose(f);
            return read_file(out);
        };
        // An empty FirstUserIds makes list_trust find the names by walking the keyring, which
        // gives the reference for the listing made from the gathered names.
        std::string walked = listed(FirstUserIds{});
        EXPECT_EQ(listed(names), walked);
        // Two equally wrong tables would pass the comparison above, so one signer's name is looked
        // for directly: the first user ID of key 7, or the one of the secret key.
        EXPECT_NE(walked.find(c.gathered ? "Seven A <7a@x>\n" : "Three <3@x>\n"), std::string::npos) << walked;
    }
}

// The fixture keyrings: both keys are the user's own; nothing to change.
// The trust table is a listing, on standard output.
TEST_F(KeymaintTest, ReviewOfTheFixtureKeyringListsTrust) {
    write_file(pubring, read_file(vector_path("pubring.zuk")));
    settings().SECRING = vector_path("secring.zuk");
    MsgCapture cap;
    // Output still buffered from before must leave now, or it would turn up in the captured table.
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(maint_review(pubring, 1), 0);
    // The message output stays empty: the table goes to standard output alone, and it can be
    // redirected without messages mixed in.
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "  KeyID    Trust     Validity  User ID\n"
              "* 6FD7EF8D ultimate  complete  Alice Example <alice@example.org>\n"
              "* BFA74DED ultimate  complete  Bob Example <bob@example.org>\n"
              "c          ultimate             Alice Example <alice@example.org>\n");
    EXPECT_EQ(read_file(pubring), read_file(vector_path("pubring.zuk")));
}

TEST_F(KeymaintTest, ReviewCheckOnlyNeverTouchesTheKeyring) {
    settings().BATCHMODE = true;
    Bytes ring = build_pubring({{1, 0x87, {}}, {2, 6, {{1}}}, {3, 0, {{2}}}});
    write_file(pubring, ring);
    write_file(secring, build_secring({1}));
    MsgCapture cap;
    int r = maint_review(pubring, 3);
    // The user ID trust bytes start at 0 and would have to change, so the count is positive
    // although nothing is written.
    EXPECT_GT(r, 0);
    EXPECT_EQ(read_file(pubring), ring);
    EXPECT_NE(cap.text().find("Pass 1: Looking for the \"ultimately-trusted\" keys..."), std::string::npos);
    EXPECT_NE(cap.text().find("* 00000001  " + key_name(1)), std::string::npos) << cap.text();
    // The directory listing shows that neither a working copy nor a backup was made.
    EXPECT_EQ(env.dir.list(), (std::vector<std::string>{"pubring.zuk", "secring.zuk"}));
}

TEST_F(KeymaintTest, ReviewUpdatesThroughACopyKeepingABackup) {
    settings().BATCHMODE = true;
    Bytes ring = build_pubring({{1, 0x87, {}}, {2, 6, {{1}}}});
    write_file(pubring, ring);
    write_file(secring, build_secring({1}));
    MsgCapture cap;
    // The keyring was replaced: the result is the replacement's, not the
    // count of changes (which the command would take as its exit code).
    EXPECT_EQ(maint_review(pubring, 0), 0);
    EXPECT_NE(cap.text().find("\"trust parameter(s)\" changed."), std::string::npos);
    // The backup holds the bytes from before the pass, not the updated ones.
    EXPECT_EQ(read_file(env.dir.file("pubring.bak")), ring);
    std::vector<int> validity;
    for (int t : userid_trust_bytes(pubring)) validity.push_back(t & 3);
    EXPECT_EQ(validity, (std::vector<int>{3, 3}));
    // The working copy has become the keyring, so no third file may remain beside keyring and
    // backup.
    EXPECT_EQ(env.dir.list(), (std::vector<std::string>{"pubring.bak", "pubring.zuk", "secring.zuk"}));
}

TEST_F(KeymaintTest, ReviewAsksBeforeReplacingTheKeyring) {
    Bytes ring = build_pubring({{1, 0x87, {}}, {2, 6, {{1}}}});
    write_file(pubring, ring);
    write_file(secring, build_secring({1}));
    // This one answer must reach the update question. Key 1 is the user's own and key 2 already
    // has owner trust 6, so no owner-trust question comes first and takes it; a key with trust 0
    // in this ring would break that.
    type("n\n");
    MsgCapture cap;
    // After a "no" the result is the count of pending changes, not 0 as after a replacement.
    EXPECT_GT(maint_review(pubring, 0), 0);
    EXPECT_NE(cap.text().find("Update public keyring '" + pubring + "' (Y/n)? "), std::string::npos);
    EXPECT_EQ(read_file(pubring), ring);
    // Declining also removes the working copy, and no backup is made.
    EXPECT_EQ(env.dir.list(), (std::vector<std::string>{"pubring.zuk", "secring.zuk"}));
}

}  // namespace
