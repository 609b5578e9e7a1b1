// -kc spreads its signature checks over the CPUs the run may use: held to
// one CPU and with all of them it gives the same listing (or colon records),
// messages, exit code and keyring, the results in keyring order.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>

#include "common/made_up_ring.h"
#include "common/test_util.h"
#include "keyring/key_packets.h"
#include "support/settings.h"

using namespace zuktest;

namespace {

// Made-up keys in the keyring: enough signatures for many batches of
// checks under way at once.
constexpr uint32_t KEYS = 400;

// What -kc shows for one signature: its marker and the signer's key ID.
std::string result(char marker, const rsatest::TestKey& signer) {
    return std::string("sig") + marker + " " + zuk::key_id_text_of(signer.n);
}

std::string key_line(const std::string& key_id) { return "pub " + key_id.substr(2); }

// A keyring whose made-up keys carry, besides the certifier's good
// certification, signatures of every kind -kc tells apart, and the
// listing -kc gives of it (key lines and signature results, in order).
struct MixedRing {
    rsatest::TestKey certifier{512, 17};
    rsatest::TestKey stranger{512, 17};  // in no keyring: its signatures cannot be checked
    rsatest::TestKey revoked{512, 17};   // in the keyring with its compromise certificate
    Bytes ring;
    std::vector<std::string> listing;

    MixedRing() {
        zuk::mpr_set_precision(zuk::MAX_UNITS);  // for the key IDs of the real keys
        // No "Just a moment..." for each signature made.
        bool was_quiet = zuk::settings().quiet;
        zuk::settings().quiet = true;
        for (uint32_t i = 0; i < KEYS; ++i) add_made_up_key(i);
        add_revoked_key();
        add_certifier();
        zuk::settings().quiet = was_quiet;
    }

    void add_made_up_key(uint32_t i) {
        Bytes key = made_up_key_packet(i);
        std::string uid = made_up_userid(i);
        ring += key + trust(KC_OWNER_UNKNOWN_BYTE) + user_id(uid) + trust(0);
        listing.push_back(key_line(made_up_key_id(i)));
        add_signature(certification(certifier, key, uid), result('!', certifier));
        if (i % 3 == 0) add_signature(certification(stranger, key, uid), result('?', stranger));
        // Made for another user ID: the digest differs.
        if (i % 7 == 1) add_signature(certification(certifier, key, uid + "!"), result('*', certifier));
        // A signature packet of a version no one reads (nor its signer).
        if (i % 11 == 2) {
            Bytes odd = certification(certifier, key, uid);
            odd[3] = 9;
            add_signature(odd, "sig% 00000000");
        }
    }

    void add_signature(const Bytes& sig, const std::string& shown) {
        ring += sig + trust(0);
        listing.push_back(shown);
    }

    void add_revoked_key() {
        Bytes key = public_key_packet(key_body(magnitude(revoked.n), Bytes{0x11}, MADE_UP_KEY_CREATED));
        // A compromise certificate stands between the key and its first
        // user ID without a trust packet, and is not checked.
        ring += key + trust(KC_OWNER_UNKNOWN_BYTE) + certification(revoked, key, "", 0x20);
        listing.push_back(std::string("pub ") + zuk::key_id_text_of(revoked.n));
        ring += user_id("Revoked <revoked@example.net>") + trust(0);
        add_signature(certification(certifier, key, "Revoked <revoked@example.net>"), result('!', certifier));
    }

    void add_certifier() {
        Bytes key = public_key_packet(key_body(magnitude(certifier.n), Bytes{0x11}, MADE_UP_KEY_CREATED));
        ring += key + trust(KC_OWNER_UNKNOWN_BYTE) + user_id("Certifier <certifier@example.net>") + trust(0);
        listing.push_back(std::string("pub ") + zuk::key_id_text_of(certifier.n));
    }

    // The big-endian bytes of a 512-bit register.
    static Bytes magnitude(const zuk::mp_unit* r) {
        Bytes m(64, '\0');
        for (size_t i = 0; i < m.size(); ++i) m[63 - i] = char(r[i / 4] >> (8 * (i % 4)));
        return m;
    }
    static constexpr uint8_t KC_OWNER_UNKNOWN_BYTE = zuk::KC_OWNER_UNKNOWN;
};

// The key lines and signature results of a -kc listing, each cut to its
// type, marker and key ID.
std::vector<std::string> shown_results(const std::string& out) {
    std::vector<std::string> shown;
    for (const std::string& line : split_lines(out)) {
        if (line.rfind("pub ", 0) == 0) {
            size_t slash = line.find('/');
            shown.push_back("pub " + line.substr(slash + 1, 8));
        } else if (line.rfind("sig", 0) == 0 && line.size() > 18) {
            shown.push_back(line.substr(0, 4) + " " + line.substr(10, 8));
        }
    }
    return shown;
}

// The signature records of a colon listing with checks, cut to the form of
// the human listing's results ("sig! KEYID").
std::vector<std::string> colon_results(const std::string& out) {
    std::vector<std::string> shown;
    for (const std::string& line : split_lines(out)) {
        if (line.rfind("sig:", 0) != 0) continue;
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t colon; (colon = line.find(':', from)) != std::string::npos; from = colon + 1)
            fields.push_back(line.substr(from, colon - from));
        fields.push_back(line.substr(from));
        shown.push_back("sig" + fields[5] + " " + fields[1]);
    }
    return shown;
}

// The first CPU this process may run on.
int first_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return 0;
}

struct CheckRun {
    RunResult r;
    Bytes keyring, backup;
};

// -kc in batch mode (and the arguments given) on a fresh copy of ring in
// dir, through `prefix` (a program that starts the binary held to some
// CPUs, or none).
CheckRun check(const ScratchDir& dir, const MixedRing& m, const std::vector<std::string>& prefix,
               const std::vector<std::string>& args = {}) {
    std::remove(dir.file("pubring.bak").c_str());
    write_file(dir.file("pubring.zuk"), m.ring);
    RunOptions opts;
    opts.cwd = dir.path();
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {ZUK_BINARY_PATH, "-kc", "+batchmode"});
    argv.insert(argv.end(), args.begin(), args.end());
    CheckRun c{run_program(argv, opts), read_file(dir.file("pubring.zuk")), read_file(dir.file("pubring.bak"))};
    // The banner's clock line may turn over between the runs.
    std::vector<std::string> lines = split_lines(c.r.err);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("Current time:", 0) == 0; }),
                lines.end());
    c.r.err.clear();
    for (const std::string& l : lines) c.r.err += l + "\n";
    return c;
}

TEST(KeyCheckCpusCli, OneCpuAndAllGiveTheSameListingMessagesAndKeyring) {
    MixedRing m;
    ScratchDir dir;
    CheckRun one = check(dir, m, {"taskset", "-c", std::to_string(first_cpu())});
    CheckRun all = check(dir, m, {});
    ASSERT_EQ(one.r.exit_code, 0) << one.r.out << one.r.err;
    EXPECT_EQ(shown_results(one.r.out), m.listing);
    EXPECT_EQ(all.r.exit_code, one.r.exit_code);
    EXPECT_EQ(all.r.out, one.r.out);
    EXPECT_EQ(all.r.err, one.r.err);
    // The bad signatures are gone from the keyring, the old one is the
    // backup with every trust byte as the check left it.
    EXPECT_LT(one.keyring.size(), m.ring.size());
    EXPECT_EQ(one.backup.size(), m.ring.size());
    EXPECT_EQ(all.keyring, one.keyring);
    EXPECT_EQ(all.backup, one.backup);
}

TEST(KeyCheckCpusCli, ColonRecordsOfTheCheckAreTheSameOnOneCpuAndAll) {
    MixedRing m;
    ScratchDir dir;
    CheckRun one = check(dir, m, {"taskset", "-c", std::to_string(first_cpu())}, {"--colons"});
    CheckRun all = check(dir, m, {}, {"--colons"});
    ASSERT_EQ(one.r.exit_code, 0) << one.r.err;
    std::vector<std::string> expected;
    for (const std::string& shown : m.listing)
        if (shown.rfind("sig", 0) == 0) expected.push_back(shown);
    EXPECT_EQ(colon_results(one.r.out), expected);
    EXPECT_EQ(all.r.exit_code, one.r.exit_code);
    EXPECT_EQ(all.r.out, one.r.out);
    EXPECT_EQ(all.r.err, one.r.err);
    // The colon listing changes no file.
    EXPECT_EQ(all.keyring, m.ring);
}

}  // namespace
