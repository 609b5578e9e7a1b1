// The listings for programs (--colons) and the trust graph (--trust-graph),
// run through the binary: read back against the human listings, rendered
// with Graphviz, and shown to leave every file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <set>

#include "common/test_util.h"
#include "keyring/keyring_builder.h"

using namespace zuktest;

namespace {

// Runs the zuk binary for its colon records and its trust graph and turns the output into
// something that can be compared. Colon records and human listing are parsed into the same tree of
// keys, user IDs and signatures, so the two can be checked field by field; graph text goes through
// dot, and the titles in the resulting SVG are compared. Each test gets fresh copies of the
// keyrings in the folder the runs work in, so reading that folder afterwards shows whether a
// command changed anything.
struct Sig {
    std::string signer, checked_flags, result, trust;
    bool operator==(const Sig&) const = default;
};
struct Uid {
    std::string validity, text;
    std::vector<Sig> sigs;
};
struct Key {
    std::string type, bits, keyid, date, flags, owner, fingerprint;
    std::vector<Uid> uids;
};

// Keeps empty fields, so the count is the number of colons plus one: sig:000000B3:0::ct::f gives
// seven, the fourth and sixth empty. Starting with one empty string makes out.back() valid from
// the first character.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ':')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// "\xNN" escapes back to bytes.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two characters after the \x; a shorter rest is copied as it stands. For \x3A the
        // digits give 58, a colon, and the step of 3 plus that of the loop passes all four
        // characters.
        if (s.compare(i, 2, "\\x") == 0 && i + 4 <= s.size()) {
            out += char(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The colon records read back; every record has its fixed field count and
// a date that agrees with its seconds.
std::vector<Key> parse_colons(const std::string& text) {
    std::vector<Key> keys;
    // Checks the two forms of one time against each other and returns the date as the human
    // listing writes it: 86400 with 1970-01-02 gives 1970/01/02.
    auto date_of = [](const std::string& seconds, const std::string& date) {
        time_t t = std::stol(seconds);
        char buf[16] = "";
        // A time of 0 goes with an empty date field, so buf stays empty for it. gmtime keeps the
        // result the same in whatever time zone the test runs.
        if (t != 0) strftime(buf, sizeof buf, "%Y-%m-%d", gmtime(&t));
        EXPECT_EQ(date, buf);
        std::string human = date;
        for (char& c : human)
            if (c == '-') c = '/';
        return human;
    };
    for (const std::string& line : split_lines(text)) {
        std::vector<std::string> f = fields(line);
        SCOPED_TRACE(line);
        if (f[0] == "key") {
            EXPECT_EQ(f.size(), 8u);
            // An EXPECT does not stop the function, and an ASSERT cannot be used in one that
            // returns a value, so this skips a record of the wrong length before its fields are
            // indexed.
            if (f.size() != 8) continue;
            keys.push_back(Key{f[1], f[2], f[3], date_of(f[4], f[5]), f[6], f[7], "", {}});
        } else if (f[0] == "fpr") {
            EXPECT_EQ(f.size(), 2u);
            EXPECT_EQ(f[1].size(), 32u);
            keys.back().fingerprint = f[1];
        } else if (f[0] == "uid") {
            EXPECT_EQ(f.size(), 3u);
            // Escapes are undone only after the split, or a colon inside a user ID would be taken
            // for a separator.
            if (f.size() == 3) keys.back().uids.push_back(Uid{f[1], unescape(f[2]), {}});
        } else if (f[0] == "sig") {
            EXPECT_EQ(f.size(), 7u);
            if (f.size() != 7) continue;
            // Called for its check alone; Sig keeps no date.
            date_of(f[2], f[3]);
            keys.back().uids.back().sigs.push_back(Sig{f[1], f[4], f[5], f[6]});
        } else {
            ADD_FAILURE() << "unknown record";
        }
    }
    return keys;
}

// The human -kvv / -kvc listing read into the same shape (no trust fields).
std::vector<Key> parse_human(const std::string& text) {
    static const std::regex key_line(R"(^(pub|sec)[ ?-] ([ \d]{4})/([0-9A-F]{8}) (\d{4}/\d\d/\d\d) (.*)$)");
    static const std::regex sig_line(R"(^sig[ ?]      ([0-9A-F]{8}) {13}.*$)");
    static const std::regex fpr_line(R"(^ +Key fingerprint =((?: [0-9A-F]{2}){8}) ((?: [0-9A-F]{2}){8})$)");
    std::vector<Key> keys;
    std::smatch m;
    // Lines that fit no pattern are passed over. The fingerprint pattern comes before the test for
    // indented user IDs, because a fingerprint line starts with blanks too.
    for (const std::string& line : split_lines(text)) {
        if (std::regex_match(line, m, key_line)) {
            Key k{m[1], m[2], m[3], m[4], "", "", "", {}};
            k.bits.erase(0, k.bits.find_first_not_of(' '));
            std::string rest = m[5];
            // On a revoked key this mark stands where the first user ID would, so the user IDs
            // then come only from the indented lines.
            if (rest == "*** KEY REVOKED ***")
                k.flags = "r";
            else
                k.uids.push_back(Uid{"", rest, {}});
            keys.push_back(k);
        } else if (std::regex_match(line, m, sig_line)) {
            keys.back().uids.back().sigs.push_back(Sig{m[1], "", "", ""});
        } else if (std::regex_match(line, m, fpr_line)) {
            std::string hex = std::string(m[1]) + std::string(m[2]);
            std::erase(hex, ' ');
            keys.back().fingerprint = hex;
        } else if (!keys.empty() && line.size() > 30 && line.compare(0, 30, std::string(30, ' ')) == 0) {
            // 30 is the width of a key line before its user ID, as in "pub- 2048/BFA74DED
            // 2024/03/02 ": 4+1+4+1+8+1+10+1. Further user IDs are indented to that column.
            keys.back().uids.push_back(Uid{"", line.substr(30), {}});
        }
    }
    return keys;
}

class ListingFormsCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"pubring.zuk", "secring.zuk", "carol-revoked.zuk", "bob.zuk"})
            write_file(dir.file(name), read_file(vector_path(name)));
        // A keyring is a plain run of packets, so joining two files gives one keyring, here of
        // Alice, Bob and Carol.
        write_file(dir.file("three.zuk"),
                   read_file(vector_path("pubring.zuk")) + read_file(vector_path("carol-revoked.zuk")));
        opts.cwd = dir.path();
    }
    RunResult zuk(const std::vector<std::string>& args) { return run_zuk(args, opts); }

    // The SVG that dot makes of the graph, with the titles of its nodes
    // and edges.
    struct Rendered {
        std::set<std::string> nodes;
        // A multiset, because two signatures by one key on another give two equal edges, and both
        // must be counted.
        std::multiset<std::string> edges;
    };
    Rendered render(const std::string& dot_text) {
        write_file(render_dir.file("graph.dot"), dot_text);
        std::string command = std::string(ZUK_DOT_PATH) + " -Tsvg '" + render_dir.file("graph.dot") + "' -o '" +
                              render_dir.file("graph.svg") + "' 2>'" + render_dir.file("dot.err") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << read_file(render_dir.file("dot.err"));
        // dot can warn and still end with 0, so its error output has to be empty as well.
        EXPECT_EQ(read_file(render_dir.file("dot.err")), "");
        std::string svg = read_file(render_dir.file("graph.svg"));
        // The delimiter re is needed because the pattern itself contains a closing bracket
        // followed by a quote, which would end a plain raw string.
        static const std::regex item(R"re(class="(node|edge)">\n<title>([^<]*)</title>)re");
        Rendered r;
        for (std::sregex_iterator it(svg.begin(), svg.end(), item), end; it != end; ++it) {
            std::string title = std::regex_replace((*it)[2].str(), std::regex("&#45;&gt;"), "->");
            if ((*it)[1] == "node")
                r.nodes.insert(title);
            else
                r.edges.insert(title);
        }
        return r;
    }
    // The graph files go to a folder of their own, so they do not count in the tests that list
    // dir.
    ScratchDir dir, render_dir;
    RunOptions opts;
};

const std::string ALICE = "BD4BF39A6FD7EF8D", BOB = "7784D596BFA74DED", CAROL_ID = "EB748629";

TEST_F(ListingFormsCliTest, ColonListingReadsBackAsTheHumanListingShowsTheFixtures) {
    for (const char* ring : {"pubring.zuk", "secring.zuk", "carol-revoked.zuk", "three.zuk", "bob.zuk"}) {
        for (const char* cmd : {"-kvv", "-kvc"}) {
            SCOPED_TRACE(std::string(ring) + " " + cmd);
            RunResult human = zuk({cmd, ring});
            RunResult colons = zuk({"--colons", cmd, ring});
            EXPECT_EQ(colons.exit_code, human.exit_code);
            std::vector<Key> want = parse_human(human.out), got = parse_colons(colons.out);
            ASSERT_FALSE(want.empty()) << human.out;
            ASSERT_EQ(got.size(), want.size()) << colons.out;
            for (size_t i = 0; i < want.size(); ++i) {
                const Key &w = want[i], &g = got[i];
                EXPECT_EQ(g.type, w.type);
                EXPECT_EQ(g.bits, w.bits);
                EXPECT_EQ(g.keyid, w.keyid);
                EXPECT_EQ(g.date, w.date);
                EXPECT_EQ(g.flags.find('r') != std::string::npos, w.flags == "r");
                EXPECT_EQ(g.fingerprint, w.fingerprint);
                ASSERT_EQ(g.uids.size(), w.uids.size());
                for (size_t u = 0; u < w.uids.size(); ++u) {
                    EXPECT_EQ(g.uids[u].text, w.uids[u].text);
                    std::vector<std::string> want_signers, got_signers;
                    for (const Sig& s : w.uids[u].sigs) want_signers.push_back(s.signer);
                    for (const Sig& s : g.uids[u].sigs) got_signers.push_back(s.signer);
                    EXPECT_EQ(got_signers, std::string(cmd) == "-kvv" ? want_signers : std::vector<std::string>{});
                }
            }
        }
    }
}

// The trust letters against the trust table of the maintenance check.
TEST_F(ListingFormsCliTest, ColonTrustValuesAreTheTrustTables) {
    const std::map<std::string, std::string> letter = {
        {"undefined", "q"}, {"unknown", "k"}, {"untrusted", "n"}, {"marginal", "m"}, {"complete", "f"},
        {"ultimate", "u"}};
    RunResult table = zuk({"-km", "+batchmode"});
    ASSERT_EQ(table.exit_code, 0) << table.out << table.err;
    std::vector<Key> keys = parse_colons(zuk({"--colons", "-kvv"}).out);
    ASSERT_EQ(keys.size(), 2u);
    // "* KEYID    owner     validity  user ID", then "c          trust  ...  signer".
    static const std::regex key_row(R"(^([ *#]) ([0-9A-F]{8}) (\w+) +(\w+) +(.*)$)");
    static const std::regex sig_row(R"(^([ c]) {10}(\w+) +(.*)$)");
    std::vector<std::string> rows;
    std::smatch m;
    const Key* key = nullptr;
    size_t sigs_seen = 0;
    for (const std::string& line : split_lines(table.out)) {
        if (std::regex_match(line, m, key_row) && line.find("KeyID") == std::string::npos) {
            // A row for a key missing from the colon records must fail, not be checked against the
            // key before it.
            key = nullptr;
            for (const Key& k : keys)
                if (k.keyid == m[2]) key = &k;
            ASSERT_NE(key, nullptr) << line;
            EXPECT_EQ(key->flags.find('a') != std::string::npos, m[1] == "*");
            EXPECT_EQ(key->owner, letter.at(m[3]));
            EXPECT_EQ(key->uids[0].validity, letter.at(m[4]));
            EXPECT_EQ(key->uids[0].text, m[5]);
        } else if (key && std::regex_match(line, m, sig_row)) {
            ASSERT_FALSE(key->uids[0].sigs.empty()) << line;
            const Sig& s = key->uids[0].sigs[0];
            EXPECT_EQ(s.trust, letter.at(m[2]));
            EXPECT_EQ(s.checked_flags.find('t') != std::string::npos, m[1] == "c");
            ++sigs_seen;
        }
    }
    // Alice's signature on Bob is the only one expected. The count also guards against rows that
    // stop matching the pattern, which would leave the signature checks unrun.
    EXPECT_EQ(sigs_seen, 1u) << table.out;
}

// A keyring of made-up keys shows every field: flags, trust letters,
// escapes, unreadable and unknown signers.
TEST_F(ListingFormsCliTest, ColonRecordsOfEveryKind) {
    // The trust value after each item supplies its letters. On the first key 0x85 shows as flag a
    // and owner m, and on its signature 0xC6 as ct and f; on the second key 0x22 shows as d and n.
    std::string ring = public_key(0xA1, 86400) + trust(0x85) + user_id("Own: key\\one\x01") + trust(0x03) +
                       signature(fake_keyid(0xB3), 0x10, 0) + trust(0xC6) +
                       public_key(0xB3, 0) + trust(0x20 | 0x02) + user_id("Second") + trust(0x01) +
                       user_id("Third") + trust(0x82) + signature(fake_keyid(0x77)) + trust(0x40);
    write_file(dir.file("made.zuk"), ring);
    RunResult r = zuk({"--colons", "-kvv", "made.zuk"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Colon, backslash and control byte are escaped, so a record keeps its field count and its
    // single line. The field before the last in a sig record is empty here, as results are given
    // by -kc.
    EXPECT_EQ(r.out,
              "key:pub:512:000000A1:86400:1970-01-02:a:m\n"
              "uid:f:Own\\x3A key\\x5Cone\\x01\n"
              "sig:000000B3:0::ct::f\n"
              "key:pub:512:000000B3:0::d:n\n"
              "uid:n:Second\n"
              "uid:m:Third\n"
              "sig:00000077:1709637632:2024-03-05:c::q\n");
    // The selecting text picks user IDs as the human listing does.
    r = zuk({"--colons", "-kv", "third", "made.zuk"});
    EXPECT_EQ(r.exit_code, 0);
    // The search ignores case, and the key record is printed although the key's first user ID,
    // Second, is left out.
    EXPECT_EQ(r.out, "key:pub:512:000000B3:0::d:n\nuid:m:Third\n");
}

TEST_F(ListingFormsCliTest, ColonCheckGivesResultsAndChangesNoFile) {
    std::string ring = read_file(vector_path("pubring.zuk"));
    std::string bad = ring;
    // Turns Bob Example into Bob Fxample. The length is unchanged, so the packets still parse, but
    // Alice's signature no longer fits the user ID and is reported with * in place of !.
    bad[bad.find("Bob Example") + 4] = 'F';
    write_file(dir.file("bad.zuk"), bad);
    struct Case {
        const char* keyring;
        std::string record;
    } cases[] = {
        {"pubring.zuk", "sig:6FD7EF8D:1709640000:2024-03-05:ct:!:u\n"},
        {"bad.zuk", "sig:6FD7EF8D:1709640000:2024-03-05:ct:*:u\n"},
        {"bob.zuk", "sig:6FD7EF8D:1709640000:2024-03-05::?:\n"},
    };
    // The unknown signer is looked for in PUBRING too: one that lacks it.
    opts.env["ZUKPATH"] = dir.path() + "/empty";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyring);
        std::string before = read_file(dir.file(c.keyring));
        RunResult r = zuk({"--colons", "-kc", c.keyring, "+batchmode"});
        // A bad signature or an unknown signer does not change the exit code; only the record
        // tells.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(c.record), std::string::npos) << r.out;
        EXPECT_EQ(read_file(dir.file(c.keyring)), before);
    }
    std::vector<std::string> files = dir.list();
    EXPECT_EQ(files.size(), 6u);  // the five keyrings and bad.zuk: no backup, no working file
}

TEST_F(ListingFormsCliTest, ColonExitCodesAreTheHumanListings) {
    // The keys in front of the two added bytes are intact, yet the cases below expect no record
    // for them.
    write_file(dir.file("broken.zuk"), read_file(vector_path("pubring.zuk")) + std::string("\x07\x07", 2));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        bool records;
    } cases[] = {
        {{"-kv", "alice"}, 0, true},
        {{"-kv", "example"}, 1, true},
        {{"-kv", "nobody"}, 67, false},
        {{"-kvv", "*"}, 0, true},
        {{"-kv", "alice", "missing"}, 15, false},
        {{"-kv", "broken.zuk"}, 15, false},
        {{"-kc", "broken.zuk"}, 17, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--colons");
        SCOPED_TRACE(args[1] + " " + args.back());
        RunResult human = zuk(c.args);
        RunResult r = zuk(args);
        if (c.args[0] != "-kc") {
            EXPECT_EQ(human.exit_code, c.exit_code);
        }
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        // Records only: every message goes to standard error.
        EXPECT_EQ(r.out.empty(), !c.records) << r.out;
        for (const std::string& line : split_lines(r.out))
            EXPECT_TRUE(std::regex_match(line, std::regex("(key|uid|sig):.*"))) << line;
    }
}

TEST_F(ListingFormsCliTest, TrustGraphRendersANodePerKeyAndAnEdgePerCertification) {
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> nodes;
        std::multiset<std::string> edges;
    } cases[] = {
        {{"three.zuk"}, {ALICE, BOB, "593CDBB0EB748629"}, {ALICE + "->" + BOB}},
        {{"bob", "three.zuk"}, {ALICE, BOB}, {ALICE + "->" + BOB}},
        {{"carol", "three.zuk"}, {"593CDBB0EB748629"}, {}},
        {{"bob.zuk"}, {ALICE, BOB}, {ALICE + "->" + BOB}},  // Alice as a signer outside the keyring
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--trust-graph");
        RunResult r = zuk(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Rendered g = render(r.out);
        EXPECT_EQ(g.nodes, c.nodes) << r.out;
        EXPECT_EQ(g.edges, c.edges) << r.out;
    }
    RunResult pub = zuk({"--trust-graph"});
    // Styles are looked for in the text, since render keeps only titles.
    EXPECT_NE(pub.out.find("fillcolor=palegreen, peripheries=2"), std::string::npos) << pub.out;
    EXPECT_NE(pub.out.find("[color=blue, style=solid]"), std::string::npos);
    RunResult none = zuk({"--trust-graph", "nobody"});
    EXPECT_EQ(none.exit_code, 67);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(read_file(dir.file("pubring.zuk")), read_file(vector_path("pubring.zuk")));
    EXPECT_EQ(dir.list().size(), 5u);  // no working file left
}

// User IDs with quotes, backslashes, control bytes and broken UTF-8 still
// give a graph that dot reads without a complaint.
TEST_F(ListingFormsCliTest, TrustGraphOfAwkwardUserIds) {
    // The first user ID has a quote, a backslash, a control byte, a valid two-byte letter and a
    // stray 0xFF. The second key has an empty user ID and two signatures by the first, hence two
    // equal edges below.
    std::string ring = public_key(0xA1) + trust(0x87) + user_id("Q\"uote\\ \x01 caf\xC3\xA9 \xFF") + trust(0x03) +
                       public_key(0xB2) + trust(0x05) + user_id("") + trust(0x02) +
                       signature(fake_keyid(0xA1)) + trust(0x47) + signature(fake_keyid(0xA1)) + trust(0x07);
    write_file(dir.file("made.zuk"), ring);
    RunResult r = zuk({"--trust-graph", "made.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Rendered g = render(r.out);
    std::string a = "11223344000000A1", b = "11223344000000B2";
    EXPECT_EQ(g.nodes, (std::set<std::string>{a, b}));
    EXPECT_EQ(g.edges, (std::multiset<std::string>{a + "->" + b, a + "->" + b}));
    EXPECT_NE(r.out.find("Q\\\"uote\\\\ \\\\x01 caf\xC3\xA9 \\\\xFF"), std::string::npos) << r.out;
}

}  // namespace
