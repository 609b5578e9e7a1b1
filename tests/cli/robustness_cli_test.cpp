// Damaged copies of the interoperability fixtures, read through the real
// binary in BATCHMODE: every run ends by itself (no signal, no sanitizer
// report), leaves no working file behind (beside the output or in TMP),
// creates no output when it fails, never changes its input or the keyrings,
// and never calls a changed message a good signature.
//
// The damage is chosen by a fixed seed per fixture, so a failure names the
// case and replays the same way.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/test_util.h"

using zuktest::RunOptions;
using zuktest::RunResult;
using zuktest::ScratchDir;

namespace {

std::string fixture(const std::string& name) { return zuktest::read_file(zuktest::vector_path(name)); }

// The pass phrases of the fixtures: conventional first, then the two keys.
const std::vector<std::string> PASS_ARGS = {"-z", "secret words", "-z", "alice pass", "-z", "bob pass"};

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

std::string last_lines(const std::string& text, size_t n = 700) {
    return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

bool is_working_file(const std::string& name) {
    static const std::regex working(R"(.*\.\$[0-9][0-9]$)");
    return std::regex_match(name, working);
}

// ---------------------------------------------------------------------------
// One run in a fresh directory, and the checks every run must pass.

struct Scene {
    std::map<std::string, std::string> files;  // written into the directory before the run
    std::vector<std::string> args;
    std::string output;                        // name the plaintext goes to ("" when none)
    std::string expected;                      // what the output must hold when a good signature is reported
    bool must_fail = false;                    // the damage is one no reader may accept
    bool batch_read = true;                    // reading a message: exit 0 only with a good signature
    std::set<std::string> may_change;          // files a successful run may rewrite (or create)
    bool may_change_on_failure = false;        // ... and a failing one too
};

struct Verdict {
    RunResult r;
    bool failed = false;      // the run reported failure (exit 2 and up, or armor stripping failed)
    bool wrote_output = false;
    std::string output_bytes;
    std::map<std::string, std::string> changed;  // the files of `may_change` that exist afterwards
};

// Runs the scene and checks the invariants; `label` names the case in
// failure messages.
Verdict run_scene(const Scene& s, const std::string& label) {
    SCOPED_TRACE(label);
    ScratchDir dir, tmp;
    for (const auto& [name, bytes] : s.files) zuktest::write_file(dir.file(name), bytes);
    std::vector<std::string> before = dir.list();

    RunOptions opts;
    opts.cwd = dir.path();
    opts.env["TMP"] = tmp.path();
    opts.timeout_ms = 30000;  // a hang fails this case (exit 128 + 9) instead of the whole program
    Verdict v;
    v.r = zuktest::run_zuk(s.args, opts);
    const RunResult& r = v.r;
    const std::string said = r.out + r.err;
    std::string context = "exit " + std::to_string(r.exit_code) + "\n" + last_lines(said);

    EXPECT_LT(r.exit_code, 128) << "killed by a signal, or hung\n" << context;
    EXPECT_FALSE(has(r.err, "Sanitizer") || has(r.err, "runtime error:")) << r.err;

    v.failed = r.exit_code >= 2 || has(said, "Transport armor stripping failed");
    v.wrote_output = !s.output.empty() && zuktest::file_exists(dir.file(s.output));
    if (v.wrote_output) v.output_bytes = zuktest::read_file(dir.file(s.output));
    for (const auto& name : s.may_change) {
        if (zuktest::file_exists(dir.file(name))) v.changed[name] = zuktest::read_file(dir.file(name));
    }

    // What is in the directory now: the files put there, the seed file, on
    // success the output and what the scene lets the run change; never a
    // working file.
    std::set<std::string> allowed(before.begin(), before.end());
    allowed.insert("randseed.bin");
    if (!v.failed && !s.output.empty()) allowed.insert(s.output);
    bool changes_allowed = !v.failed || s.may_change_on_failure;
    if (changes_allowed) allowed.insert(s.may_change.begin(), s.may_change.end());
    for (const auto& name : dir.list()) {
        EXPECT_FALSE(is_working_file(name)) << "working file " << name << " left\n" << context;
        EXPECT_TRUE(allowed.count(name) || is_working_file(name)) << "unexpected file " << name << "\n" << context;
    }
    EXPECT_EQ(tmp.list(), std::vector<std::string>{}) << "left in TMP\n" << context;
    for (const auto& [name, bytes] : s.files) {
        if (changes_allowed && s.may_change.count(name)) continue;
        EXPECT_TRUE(zuktest::read_file(dir.file(name)) == bytes) << name << " was changed\n" << context;
    }

    if (s.must_fail) {
        EXPECT_NE(r.exit_code, 0) << context;
        EXPECT_FALSE(v.wrote_output) << "output written from damaged input\n" << context;
    }
    // In BATCHMODE only a good signature ends a read with 0, and a good
    // signature vouches for exactly the signed bytes.
    bool good = has(said, "Good signature");
    if (r.exit_code == 0 && s.batch_read) {
        EXPECT_TRUE(good) << "exit 0 without a good signature\n" << context;
    }
    if (good && !s.output.empty()) {
        EXPECT_TRUE(v.wrote_output && v.output_bytes == s.expected) << "good signature over other bytes\n" << context;
    }
    return v;
}

// ---------------------------------------------------------------------------
// Where a file may be cut or changed.

// Byte ranges of the radix-64 data and checksum lines of every armored block
// (line ends excluded); a change there must be caught by the checksum. Also
// the offset of the last checksum line: a file cut before it has lost data.
struct ArmorMap {
    std::vector<std::pair<size_t, size_t>> data;  // [begin, end)
    size_t last_checksum = 0;
    std::vector<std::pair<size_t, size_t>> clear_text;  // clear-signed text lines
};

ArmorMap map_armor(const std::string& f) {
    ArmorMap m;
    enum { OUTSIDE, CLEAR_HEAD, CLEAR_TEXT, HEADERS, DATA } state = OUTSIDE;
    size_t at = 0;
    while (at < f.size()) {
        size_t nl = f.find('\n', at);
        size_t end = nl == std::string::npos ? f.size() : nl;
        std::string line = f.substr(at, end - at);
        bool begin = line.rfind("-----BEGIN ZUK ", 0) == 0;
        switch (state) {
            case OUTSIDE:
                if (begin) state = line.rfind("-----BEGIN ZUK SIGNED MESSAGE-----", 0) == 0 ? CLEAR_HEAD : HEADERS;
                break;
            case CLEAR_HEAD:
                state = CLEAR_TEXT;
                break;
            case CLEAR_TEXT:
                if (begin) state = HEADERS;
                else m.clear_text.push_back({at, end});
                break;
            case HEADERS:
                if (line.empty()) state = DATA;
                break;
            case DATA:
                if (line.rfind("-----", 0) == 0) {
                    state = OUTSIDE;
                } else {
                    m.data.push_back({at, end});
                    if (line[0] == '=') m.last_checksum = at;
                }
                break;
        }
        at = end + 1;
    }
    return m;
}

bool inside(const std::vector<std::pair<size_t, size_t>>& ranges, size_t off) {
    for (auto [b, e] : ranges) {
        if (off >= b && off < e) return true;
    }
    return false;
}

// Lengths to cut a file of n bytes to: the first bytes one by one (type byte,
// length field), both ends, and a spread between.
std::vector<size_t> cut_lengths(size_t n, std::mt19937& rng) {
    std::set<size_t> cuts;
    for (size_t k : {0, 1, 2, 3, 4, 5, 6, 9, 12}) {
        if (k < n) cuts.insert(k);
    }
    for (size_t k : {1, 2, 3, 17}) {
        if (k < n) cuts.insert(n - k);
    }
    std::uniform_int_distribution<size_t> any(1, n - 1);
    while (cuts.size() < std::min<size_t>(n, 20)) cuts.insert(any(rng));
    return {cuts.begin(), cuts.end()};
}

// Offsets to change: the packet headers at the front, then a spread.
std::vector<size_t> change_offsets(size_t n, std::mt19937& rng, size_t count = 20) {
    std::set<size_t> offs;
    for (size_t k = 0; k < std::min<size_t>(n, 4); ++k) offs.insert(k);
    std::uniform_int_distribution<size_t> any(0, n - 1);
    while (offs.size() < std::min(n, count)) offs.insert(any(rng));
    return {offs.begin(), offs.end()};
}

std::string flip_bit(std::string f, size_t off, std::mt19937& rng) {
    f[off] = static_cast<char>(f[off] ^ (1 << (rng() % 8)));
    return f;
}

// A different byte of 7-bit text, for armor (keeps the damage readable).
std::string change_char(std::string f, size_t off, std::mt19937& rng) {
    char was = f[off];
    while (f[off] == was) f[off] = static_cast<char>(0x20 + rng() % 0x5f);
    return f;
}

uint32_t seed_for(const std::string& name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

// ---------------------------------------------------------------------------
// Received messages.

struct ReadFixture {
    const char* label;
    const char* input;       // the file read
    const char* damaged;     // the file damaged (the input, or a later part)
    const char* plaintext;   // fixture the output equals ("" for a detached signature)
    bool clear_signed;       // the output is the text without trailing blanks
    bool has_signature;      // intact, it checks good and exits 0
};

void PrintTo(const ReadFixture& f, std::ostream* os) { *os << f.label; }

const ReadFixture READ_FIXTURES[] = {
    {"conv_zuk", "conv.zuk", "conv.zuk", "data.bin", false, false},
    {"conv_asc", "conv.asc", "conv.asc", "plain.txt", false, false},
    {"conv_nocomp", "conv-nocomp.zuk", "conv-nocomp.zuk", "plain.txt", false, false},
    {"to_alice", "to-alice.zuk", "to-alice.zuk", "data.bin", false, false},
    {"to_bob", "to-bob.asc", "to-bob.asc", "plain.txt", false, false},
    {"to_both", "to-both.zuk", "to-both.zuk", "plain.txt", false, false},
    {"signed_md5", "signed-md5.zuk", "signed-md5.zuk", "data.bin", false, true},
    {"signed_text_sha1", "signed-text-sha1.zuk", "signed-text-sha1.zuk", "plain.txt", false, true},
    {"signed_encrypted", "signed-encrypted.zuk", "signed-encrypted.zuk", "plain.txt", false, true},
    {"detached", "data.sig", "data.sig", "", false, true},
    {"clearsigned", "clearsigned.asc", "clearsigned.asc", "plain.txt", true, true},
    {"multipart_part1", "multipart.as1", "multipart.as1", "data.bin", false, false},
    {"multipart_part2", "multipart.as1", "multipart.as2", "data.bin", false, false},
};

std::string expected_plaintext(const ReadFixture& f) {
    if (!*f.plaintext) return "";
    std::string p = fixture(f.plaintext);
    return f.clear_signed ? zuktest::without_trailing_spaces(p) : p;
}

// The scene of reading `f` with `damaged_bytes` in place of its damaged file.
Scene read_scene(const ReadFixture& f, const std::string& damaged_bytes) {
    Scene s;
    s.files["pubring.zuk"] = fixture("pubring.zuk");
    s.files["secring.zuk"] = fixture("secring.zuk");
    if (std::string(f.input) == "multipart.as1") {
        s.files["multipart.as1"] = fixture("multipart.as1");
        s.files["multipart.as2"] = fixture("multipart.as2");
    }
    s.files[f.damaged] = damaged_bytes;
    s.args = {"+batchmode"};
    s.args.insert(s.args.end(), PASS_ARGS.begin(), PASS_ARGS.end());
    s.args.push_back(f.input);
    if (std::string(f.input) == "data.sig") {
        // The detached signature names its text as the second file.
        s.files["data.bin"] = fixture("data.bin");
        s.args.push_back("data.bin");
    } else {
        s.output = "out.bin";
        s.args.insert(s.args.end(), {"-o", s.output});
    }
    s.expected = expected_plaintext(f);
    return s;
}

class RobustnessRead : public ::testing::TestWithParam<ReadFixture> {
protected:
    // Reads the intact fixture first: the harness is only worth its damage
    // cases when the binary reads the original as the fixture's README says.
    bool intact_reads() {
        const ReadFixture& f = GetParam();
        Verdict v = run_scene(read_scene(f, fixture(f.damaged)), std::string(f.label) + " intact");
        EXPECT_EQ(v.r.exit_code, f.has_signature ? 0 : 1) << last_lines(v.r.out + v.r.err);
        if (*f.plaintext) {
            EXPECT_TRUE(v.wrote_output && v.output_bytes == expected_plaintext(f));
        }
        return !HasFailure();
    }
};

TEST_P(RobustnessRead, CutShortFailsCleanly) {
    const ReadFixture& f = GetParam();
    ASSERT_TRUE(intact_reads()) << "the intact fixture must read before its damaged copies";
    std::string whole = fixture(f.damaged);
    bool armored = static_cast<unsigned char>(whole[0]) < 0x80;
    ArmorMap m = armored ? map_armor(whole) : ArmorMap{};
    std::mt19937 rng(seed_for(f.label));
    for (size_t len : cut_lengths(whole.size(), rng)) {
        Scene s = read_scene(f, whole.substr(0, len));
        // Every packet of a binary fixture runs to the end of the file, so
        // any cut loses data; armor has lost data when cut before its last
        // checksum line.
        s.must_fail = armored ? len + 1 < m.last_checksum : true;
        run_scene(s, std::string(f.damaged) + " cut to " + std::to_string(len) + " bytes");
    }
}

TEST_P(RobustnessRead, ChangedByteNeverCrashes) {
    const ReadFixture& f = GetParam();
    ASSERT_TRUE(intact_reads()) << "the intact fixture must read before its damaged copies";
    std::string whole = fixture(f.damaged);
    bool armored = static_cast<unsigned char>(whole[0]) < 0x80;
    ArmorMap m = armored ? map_armor(whole) : ArmorMap{};
    std::mt19937 rng(seed_for(f.label) + 1);
    std::vector<size_t> offs = change_offsets(whole.size(), rng);
    if (armored) {
        // A few more inside the radix-64 lines, where every change must fail.
        std::uniform_int_distribution<size_t> pick(0, m.data.size() - 1);
        for (int i = 0; i < 8; ++i) {
            auto [b, e] = m.data[pick(rng)];
            offs.push_back(b + rng() % (e - b));
        }
    }
    for (size_t off : offs) {
        Scene s = read_scene(f, armored ? change_char(whole, off, rng) : flip_bit(whole, off, rng));
        s.must_fail = armored && inside(m.data, off);
        run_scene(s, std::string(f.damaged) + " changed at offset " + std::to_string(off));
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, RobustnessRead, ::testing::ValuesIn(READ_FIXTURES),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Tampering: a change in the signed data itself is never a good signature.

// Raw deflate (no zlib header), as compressed packets hold it.
std::string inflate_raw(const std::string& in) {
    z_stream z{};
    inflateInit2(&z, -15);
    std::string out(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END);
    return out;
}

std::string deflate_raw(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, 5, Z_DEFLATED, -13, 8, Z_DEFAULT_STRATEGY);
    std::string out(in.size() + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Offset just past a packet's type byte and length field.
size_t packet_body(const std::string& p, size_t at, size_t* length) {
    static const int LEN_BYTES[] = {1, 2, 4, 0};
    int n = LEN_BYTES[static_cast<unsigned char>(p[at]) & 3];
    size_t len = 0;
    for (int i = 0; i < n; ++i) len = len << 8 | static_cast<unsigned char>(p[at + 1 + i]);
    *length = len;
    return at + 1 + n;
}

// Where the data of the literal packet after the signature packet begins.
size_t literal_data_offset(const std::string& inner) {
    size_t len;
    size_t lit = packet_body(inner, 0, &len) + len;  // skip the signature packet
    size_t body = packet_body(inner, lit, &len);
    size_t name_len = static_cast<unsigned char>(inner[body + 1]);
    return body + 2 + name_len + 4;  // mode, name, timestamp
}

struct SignedFixture {
    const char* label;
    const char* file;
    const char* plaintext;
};

void PrintTo(const SignedFixture& f, std::ostream* os) { *os << f.label; }

class RobustnessTamper : public ::testing::TestWithParam<SignedFixture> {};

// The signed message, inflated, its data changed, then sent both compressed
// again and as the bare signature and literal packets.
TEST_P(RobustnessTamper, ChangedSignedDataIsNeverGood) {
    const SignedFixture& f = GetParam();
    std::string packed = fixture(f.file);
    ASSERT_EQ(packed.substr(0, 2), std::string("\xA3\x01", 2));
    std::string inner = inflate_raw(packed.substr(2));
    size_t data = literal_data_offset(inner);
    ASSERT_LT(data, inner.size());

    ReadFixture rf{f.label, f.file, f.file, f.plaintext, false, true};
    auto variants = [&](const std::string& in) {
        return std::vector<std::pair<std::string, std::string>>{
            {"compressed", std::string("\xA3\x01", 2) + deflate_raw(in)}, {"uncompressed", in}};
    };
    // The rebuilt intact messages check good: the rebuilding is sound.
    for (const auto& [how, msg] : variants(inner)) {
        Verdict v = run_scene(read_scene(rf, msg), std::string(f.label) + " rebuilt " + how);
        ASSERT_EQ(v.r.exit_code, 0) << last_lines(v.r.out + v.r.err);
    }
    std::mt19937 rng(seed_for(f.label) + 2);
    std::vector<size_t> offs = change_offsets(inner.size() - data, rng, 12);
    offs.push_back(inner.size() - data - 1);
    for (size_t off : offs) {
        std::string changed = flip_bit(inner, data + off, rng);
        for (const auto& [how, msg] : variants(changed)) {
            std::string label = std::string(f.label) + " " + how + ", data byte " + std::to_string(off) + " changed";
            Verdict v = run_scene(read_scene(rf, msg), label);
            EXPECT_FALSE(has(v.r.out + v.r.err, "Good signature")) << label;
            EXPECT_NE(v.r.exit_code, 0) << label;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, RobustnessTamper,
                         ::testing::Values(SignedFixture{"signed_md5", "signed-md5.zuk", "data.bin"},
                                           SignedFixture{"signed_text_sha1", "signed-text-sha1.zuk", "plain.txt"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(RobustnessTamperDetached, ChangedTextIsNeverGood) {
    const ReadFixture f{"detached", "data.sig", "data.sig", "", false, true};
    std::string text = fixture("data.bin");
    std::mt19937 rng(seed_for("detached text"));
    for (size_t off : change_offsets(text.size(), rng, 10)) {
        Scene s = read_scene(f, fixture("data.sig"));
        s.files["data.bin"] = flip_bit(text, off, rng);
        Verdict v = run_scene(s, "data.bin changed at " + std::to_string(off));
        EXPECT_FALSE(has(v.r.out + v.r.err, "Good signature")) << "offset " << off;
        EXPECT_NE(v.r.exit_code, 0) << "offset " << off;
    }
}

// Any changed character of the clear-signed text (line ends aside: LF, CR LF
// and CR are the same line end) gives no good signature, also after the
// second reading that ignores the Charset header.
TEST(RobustnessTamperClearSigned, ChangedTextIsNeverGood) {
    const ReadFixture& f = READ_FIXTURES[10];
    ASSERT_STREQ(f.input, "clearsigned.asc");
    std::string whole = fixture(f.input);
    ArmorMap m = map_armor(whole);
    ASSERT_FALSE(m.clear_text.empty());
    std::mt19937 rng(seed_for("clear text"));
    std::vector<size_t> offs;
    for (auto [b, e] : m.clear_text) {
        if (e > b) offs.push_back(b + rng() % (e - b));  // one in every line
    }
    offs.push_back(m.clear_text[2].second - 1);  // a trailing blank
    offs.push_back(m.clear_text[3].first + 1);   // the blank of a dash escape
    for (size_t off : offs) {
        std::string changed = flip_bit(whole, off, rng);
        if (changed[off] == '\n' || changed[off] == '\r') changed[off] = 'x';
        Verdict v = run_scene(read_scene(f, changed), "clear-signed text changed at " + std::to_string(off));
        EXPECT_FALSE(has(v.r.out + v.r.err, "Good signature")) << "offset " << off;
        EXPECT_NE(v.r.exit_code, 0) << "offset " << off;
    }
}

// ---------------------------------------------------------------------------
// Random bytes: unframed, framed as each packet type, and inside sound armor.

std::string random_bytes(size_t n, std::mt19937& rng) {
    std::string b(n, '\0');
    for (auto& c : b) c = static_cast<char>(rng());
    return b;
}

uint32_t crc24(const std::string& data) {
    uint32_t crc = 0xB704CE;
    for (unsigned char c : data) {
        crc ^= static_cast<uint32_t>(c) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

std::string radix64(const std::string& data) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = 0;
        size_t n = std::min<size_t>(3, data.size() - i);
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? ALPHABET[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Sound armor (lines of 64 characters, right checksum) around any bytes.
std::string armor(const std::string& data) {
    std::string text = radix64(data), out = "-----BEGIN ZUK MESSAGE-----\nVersion: 1.0\n\n";
    for (size_t i = 0; i < text.size(); i += 64) out += text.substr(i, 64) + "\n";
    uint32_t crc = crc24(data);
    std::string c{static_cast<char>(crc >> 16), static_cast<char>(crc >> 8), static_cast<char>(crc)};
    return out + "=" + radix64(c) + "\n-----END ZUK MESSAGE-----\n";
}

// A packet of the given type with a well-formed length field around random
// bytes, so the damage reaches the stage that parses the body.
std::string random_packet(int type, int length_bytes_code, size_t body_len, std::mt19937& rng) {
    static const int LEN_BYTES[] = {1, 2, 4, 0};
    if (length_bytes_code == 0) body_len = std::min<size_t>(body_len, 255);
    std::string p(1, static_cast<char>(0x80 | type << 2 | length_bytes_code));
    for (int i = LEN_BYTES[length_bytes_code] - 1; i >= 0; --i) p += static_cast<char>(body_len >> (8 * i));
    std::string body = random_bytes(body_len, rng);
    if (type == 8 && body_len > 0) body[0] = 1;        // compressed: the deflate algorithm byte
    if ((type == 11 || type == 2) && body_len > 0) body[0] = 3;  // literal mode byte / signature version
    return p + body;
}

Scene random_scene(const std::string& input) {
    return read_scene(ReadFixture{"random", "random.zuk", "random.zuk", "", false, false}, input);
}

TEST(RobustnessRandom, RandomInputNeverCrashes) {
    std::mt19937 rng(seed_for("random input"));
    for (size_t n : {1, 2, 5, 64, 700, 5000}) run_scene(random_scene(random_bytes(n, rng)), "random " + std::to_string(n));
    // Every packet type of messages and keyrings, with each length field form.
    for (int type : {1, 2, 5, 6, 8, 9, 11, 12, 13}) {
        for (int code = 0; code < 4; ++code) {
            std::string p = random_packet(type, code, 1 + rng() % 400, rng);
            run_scene(random_scene(p), "packet type " + std::to_string(type) + " length code " + std::to_string(code));
        }
        run_scene(random_scene(armor(random_packet(type, 1, 1 + rng() % 300, rng))),
                  "armored packet type " + std::to_string(type));
    }
    // A session-key packet naming Alice's key, with a random number in it.
    std::string sk = std::string("\x03", 1) + std::string("\xBD\x4B\xF3\x9A\x6F\xD7\xEF\x8D", 8) + "\x01" +
                     std::string("\x04\x00", 2) + random_bytes(128, rng);
    sk = std::string("\x84", 1) + static_cast<char>(sk.size()) + sk;
    run_scene(random_scene(sk + fixture("to-alice.zuk").substr(sk.size())), "session key for Alice, random number");
}

// ---------------------------------------------------------------------------
// Damage only armor can have.

std::string join_lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

// Index of the first radix-64 data line of the first block.
size_t first_data_line(const std::vector<std::string>& lines) {
    size_t i = 0;
    while (lines[i].rfind("-----BEGIN ZUK ", 0) != 0) ++i;
    while (!lines[i].empty()) ++i;
    return i + 1;
}

size_t checksum_line(const std::vector<std::string>& lines) {
    size_t i = first_data_line(lines);
    while (lines[i][0] != '=') ++i;
    return i;
}

struct ArmorDamage {
    const char* label;
    const char* input;
    // Changes the lines of the input (and may change the second part).
    void (*damage)(std::vector<std::string>& lines, std::vector<std::string>& part2);
    enum { MUST_FAIL, MUST_READ, EITHER } outcome;
    const char* line_end = "\n";
};

void PrintTo(const ArmorDamage& d, std::ostream* os) { *os << d.label; }

using Lines = std::vector<std::string>;

const ArmorDamage ARMOR_DAMAGES[] = {
    {"checksum_changed", "conv.asc",
     [](Lines& l, Lines&) { l[checksum_line(l)][2] ^= 1; }, ArmorDamage::MUST_FAIL},
    {"checksum_cut_short", "conv.asc",
     [](Lines& l, Lines&) { l[checksum_line(l)].resize(3); }, ArmorDamage::MUST_FAIL},
    {"data_line_removed", "to-bob.asc",
     [](Lines& l, Lines&) { l.erase(l.begin() + first_data_line(l) + 1); }, ArmorDamage::MUST_FAIL},
    {"data_line_doubled", "to-bob.asc",
     [](Lines& l, Lines&) { size_t i = first_data_line(l); l.insert(l.begin() + i, l[i]); }, ArmorDamage::MUST_FAIL},
    {"data_lines_swapped", "to-bob.asc",
     [](Lines& l, Lines&) { size_t i = first_data_line(l); std::swap(l[i], l[i + 1]); }, ArmorDamage::MUST_FAIL},
    {"bad_character", "conv.asc",
     [](Lines& l, Lines&) { l[first_data_line(l)][10] = '*'; }, ArmorDamage::MUST_FAIL},
    {"nul_byte", "conv.asc",
     [](Lines& l, Lines&) { l[first_data_line(l)][20] = '\0'; }, ArmorDamage::MUST_FAIL},
    {"eight_bit_byte", "conv.asc",
     [](Lines& l, Lines&) { l[first_data_line(l)][5] = '\xC1'; }, ArmorDamage::MUST_FAIL},
    {"overlong_line", "conv.asc",
     [](Lines& l, Lines&) { l[first_data_line(l)] += std::string(400, 'A'); }, ArmorDamage::MUST_FAIL},
    {"empty_line_in_data", "to-bob.asc",
     [](Lines& l, Lines&) { l.insert(l.begin() + first_data_line(l) + 2, ""); }, ArmorDamage::MUST_FAIL},
    {"end_line_missing", "conv.asc",
     [](Lines& l, Lines&) { l.pop_back(); }, ArmorDamage::MUST_FAIL},
    {"begin_line_only", "conv.asc",
     [](Lines& l, Lines&) { l.resize(1); }, ArmorDamage::MUST_FAIL},
    {"invalid_header_line", "conv.asc",
     [](Lines& l, Lines&) { l.insert(l.begin() + 1, "This is no header"); }, ArmorDamage::MUST_FAIL},
    {"header_without_blank", "conv.asc",
     [](Lines& l, Lines&) { l.insert(l.begin() + 1, "Comment:x"); }, ArmorDamage::MUST_FAIL},
    {"checksum_missing", "conv.asc",
     [](Lines& l, Lines&) { l.erase(l.begin() + checksum_line(l)); }, ArmorDamage::MUST_READ},
    {"text_before_and_after", "conv.asc",
     [](Lines& l, Lines&) { l.insert(l.begin(), {"Hello,", "-----", ""}); l.push_back("-- signature"); },
     ArmorDamage::MUST_READ},
    {"crlf_line_ends", "to-bob.asc", [](Lines&, Lines&) {}, ArmorDamage::MUST_READ, "\r\n"},
    {"cr_line_ends", "conv.asc", [](Lines&, Lines&) {}, ArmorDamage::MUST_READ, "\r"},
    {"part2_missing", "multipart.as1",
     [](Lines&, Lines& p2) { p2.clear(); }, ArmorDamage::MUST_FAIL},
    {"parts_swapped", "multipart.as1",
     [](Lines& l, Lines& p2) { std::swap(l, p2); }, ArmorDamage::MUST_FAIL},
    {"part_count_too_high", "multipart.as1",
     [](Lines&, Lines& p2) {
         for (auto& line : p2) {
             if (line.rfind("-----BEGIN ZUK MESSAGE, PART 02/02", 0) == 0) line.replace(31, 2, "03");
         }
     },
     ArmorDamage::MUST_FAIL},
    {"part2_checksum_changed", "multipart.as1",
     [](Lines&, Lines& p2) { p2[checksum_line(p2)][1] ^= 2; }, ArmorDamage::MUST_FAIL},
    {"clear_text_without_signature", "clearsigned.asc",
     [](Lines& l, Lines&) {
         auto sig = std::find(l.begin(), l.end(), "-----BEGIN ZUK SIGNATURE-----");
         l.erase(sig, l.end());
     },
     ArmorDamage::MUST_FAIL},
    {"clear_signature_damaged", "clearsigned.asc",
     [](Lines& l, Lines&) { l[checksum_line(l) - 1][3] ^= 1; }, ArmorDamage::MUST_FAIL},
    {"clear_charset_unknown", "clearsigned.asc",
     [](Lines& l, Lines&) { std::replace(l.begin(), l.end(), std::string("Charset: noconv"), std::string("Charset: x-unknown")); },
     ArmorDamage::EITHER},
};

class RobustnessArmor : public ::testing::TestWithParam<ArmorDamage> {};

TEST_P(RobustnessArmor, DamagedArmorIsHandled) {
    const ArmorDamage& d = GetParam();
    const ReadFixture* f = nullptr;
    for (const auto& r : READ_FIXTURES) {
        if (std::string(r.input) == d.input && std::string(r.damaged) == d.input) f = &r;
    }
    ASSERT_NE(f, nullptr);
    Lines lines = zuktest::split_lines(fixture(d.input));
    Lines part2 = zuktest::split_lines(fixture("multipart.as2"));
    d.damage(lines, part2);
    Scene s = read_scene(*f, join_lines(lines, d.line_end));
    if (std::string(d.input) == "multipart.as1") {
        if (part2.empty()) s.files.erase("multipart.as2");
        else s.files["multipart.as2"] = join_lines(part2);
    }
    s.must_fail = d.outcome == ArmorDamage::MUST_FAIL;
    Verdict v = run_scene(s, d.label);
    if (d.outcome == ArmorDamage::MUST_READ) {
        EXPECT_EQ(v.r.exit_code, f->has_signature ? 0 : 1) << last_lines(v.r.out + v.r.err);
        EXPECT_TRUE(v.wrote_output && v.output_bytes == s.expected) << last_lines(v.r.out + v.r.err);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RobustnessArmor, ::testing::ValuesIn(ARMOR_DAMAGES),
                         [](const auto& info) { return std::string(info.param.label); });

// Blocks that fail one after the other give back their working files, so
// the good block after them is still read (the working-file table is small):
// stage failures, and plaintext that cannot be stored because the output
// name is taken (by the first block).
TEST(RobustnessArmorBlocks, FailedBlocksDoNotStopALaterGoodOne) {
    std::mt19937 rng(seed_for("blocks"));
    std::string many = fixture("conv.asc");
    for (int type : {9, 8, 2, 1}) {
        for (int i = 0; i < 3; ++i) many += armor(random_packet(type, 1, 200, rng));
    }
    for (int i = 0; i < 9; ++i) many += fixture("conv.asc");
    many += fixture("clearsigned.asc");
    Scene s = random_scene(many);
    for (int i = 0; i < 10; ++i) s.args.insert(s.args.begin() + 1, {"-z", "secret words"});
    s.expected = fixture("plain.txt");
    s.may_change = {"out.bin"};  // stored by the first block
    Verdict v = run_scene(s, "failing blocks, then a clear-signed one");
    EXPECT_FALSE(has(v.r.err, "Out of temporary files")) << last_lines(v.r.err);
    EXPECT_TRUE(has(v.r.err, "Good signature")) << last_lines(v.r.out + v.r.err, 3000);
}

// ---------------------------------------------------------------------------
// Key files and keyrings.

struct KeyFixture {
    const char* label;
    const char* file;
};

void PrintTo(const KeyFixture& f, std::ostream* os) { *os << f.label; }

const KeyFixture KEY_FIXTURES[] = {
    {"alice_zuk", "alice.zuk"}, {"alice_asc", "alice.asc"}, {"bob_zuk", "bob.zuk"},
    {"bob_asc", "bob.asc"},     {"carol_revoked", "carol-revoked.zuk"},
};

// The damaged copies of a file: cut and changed, as for messages.
std::vector<std::pair<std::string, std::string>> damaged_copies(const std::string& name, uint32_t seed) {
    std::string whole = fixture(name);
    bool armored = static_cast<unsigned char>(whole[0]) < 0x80;
    std::mt19937 rng(seed);
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t len : cut_lengths(whole.size(), rng)) out.push_back({name + " cut to " + std::to_string(len), whole.substr(0, len)});
    for (size_t off : change_offsets(whole.size(), rng, 16)) {
        out.push_back({name + " changed at " + std::to_string(off),
                       armored ? change_char(whole, off, rng) : flip_bit(whole, off, rng)});
    }
    return out;
}

// A command on a key file (the keyrings of the fixtures beside it); with
// `view`, an armored key file is read as a received file, since a listing
// takes only binary keyrings.
Scene key_scene(const std::string& file, const std::string& bytes, const std::string& command) {
    Scene s;
    s.files["pubring.zuk"] = fixture("pubring.zuk");
    s.files["secring.zuk"] = fixture("secring.zuk");
    s.files[file] = bytes;
    s.args = {"+batchmode"};
    bool armored = file.size() > 4 && file.substr(file.size() - 4) == ".asc";
    if (command == "view" && armored) {
        s.args.push_back(file);
        return s;  // read: exits 1 in BATCHMODE, having no signature
    }
    s.batch_read = false;
    if (command == "view") {
        s.args.insert(s.args.end(), {"-kv", "*", file});
    } else {
        s.args.insert(s.args.end(), {"-ka", file});
        s.may_change = {"pubring.zuk", "pubring.bak"};
    }
    return s;
}

class RobustnessKeyFile : public ::testing::TestWithParam<KeyFixture> {};

TEST_P(RobustnessKeyFile, ListingDamagedKeyFileChangesNothing) {
    const KeyFixture& f = GetParam();
    Scene intact = key_scene(f.file, fixture(f.file), "view");
    Verdict v = run_scene(intact, std::string(f.file) + " intact");
    ASSERT_EQ(v.r.exit_code, intact.batch_read ? 1 : 0) << last_lines(v.r.out + v.r.err);
    ASSERT_TRUE(has(v.r.out, "1 matching key found")) << v.r.out;
    for (const auto& [label, bytes] : damaged_copies(f.file, seed_for(f.label))) {
        run_scene(key_scene(f.file, bytes, "view"), "view " + label);
    }
}

// A damaged key file is added or refused; refused, the keyrings stay as
// they were and no backup appears.
TEST_P(RobustnessKeyFile, AddingDamagedKeyFileKeepsKeyringWhenRefused) {
    const KeyFixture& f = GetParam();
    Verdict v = run_scene(key_scene(f.file, fixture(f.file), "add"), std::string(f.file) + " intact");
    ASSERT_EQ(v.r.exit_code, 0) << last_lines(v.r.out + v.r.err);
    for (const auto& [label, bytes] : damaged_copies(f.file, seed_for(f.label) + 1)) {
        run_scene(key_scene(f.file, bytes, "add"), "add " + label);
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, RobustnessKeyFile, ::testing::ValuesIn(KEY_FIXTURES),
                         [](const auto& info) { return std::string(info.param.label); });

// Damaged keyrings in use: listing the public keyring, checking a signature
// with it, unlocking a key from the secret keyring. The damaged keyring is
// left exactly as it was.
TEST(RobustnessKeyring, DamagedPublicKeyring) {
    const ReadFixture& signed_md5 = READ_FIXTURES[6];
    ASSERT_STREQ(signed_md5.input, "signed-md5.zuk");
    for (const auto& [label, bytes] : damaged_copies("pubring.zuk", seed_for("pubring"))) {
        run_scene(key_scene("pubring.zuk", bytes, "view"), "-kv * pubring.zuk with " + label);
        Scene read = read_scene(signed_md5, fixture("signed-md5.zuk"));
        read.files["pubring.zuk"] = bytes;
        run_scene(read, "signed-md5.zuk with " + label);
    }
}

// The packets of a keyring as [begin, end) by their length fields; false
// when the lengths do not add up to the file.
bool keyring_packets(const std::string& f, std::vector<std::pair<size_t, size_t>>& out) {
    size_t at = 0;
    while (at < f.size()) {
        if (f[at] == '\x1A' || !(f[at] & 0x80) || (f[at] & 3) == 3) return false;
        size_t len;
        size_t body = packet_body(f, at, &len);
        if (body > f.size() || len > f.size() - body) return false;
        out.push_back({at, body + len});
        at = body + len;
    }
    return true;
}

bool is_trust_packet(const std::string& f, size_t at) {
    return f.size() >= at + 3 && f[at] == '\xB0' && f[at + 1] == '\x01';
}

// Where `after` differs from `before` other than in trust bytes and in
// signature packets (with their trust packets) left out ("" when nowhere).
std::string outside_trust_bytes(const std::string& before, const std::string& after) {
    std::vector<std::pair<size_t, size_t>> packets;
    if (!keyring_packets(before, packets)) {
        // Unreadable as a whole: only trust bytes may change.
        if (after.size() != before.size()) return "size " + std::to_string(after.size());
        for (size_t i = 0; i < after.size(); ++i) {
            if (after[i] != before[i] && !(i >= 2 && is_trust_packet(before, i - 2))) return "byte " + std::to_string(i);
        }
        return "";
    }
    size_t j = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        auto [b, e] = packets[i];
        if (is_trust_packet(before, b) && is_trust_packet(after, j)) {
            j += 3;
        } else if (after.compare(j, e - b, before, b, e - b) == 0) {
            j += e - b;
        } else if (((static_cast<unsigned char>(before[b]) >> 2) & 15) == 2) {
            if (i + 1 < packets.size() && is_trust_packet(before, packets[i + 1].first)) ++i;  // removed with it
        } else {
            return "packet at " + std::to_string(b);
        }
    }
    return j == after.size() ? "" : "size " + std::to_string(after.size());
}

// The check and the maintenance pass rewrite trust bytes (in place, or in a
// new keyring that replaces the old one, kept as the backup) and remove bad
// signatures, and nothing else.
TEST(RobustnessKeyring, CheckingDamagedPublicKeyringChangesOnlyTrustAndBadSignatures) {
    for (const char* command : {"-kc", "-km"}) {
        for (const auto& [label, bytes] : damaged_copies("pubring.zuk", seed_for(command))) {
            Scene s = key_scene("pubring.zuk", bytes, "view");
            s.args = {"+batchmode", command};
            s.may_change = {"pubring.zuk", "pubring.bak"};
            s.may_change_on_failure = true;  // the exit code is not what this test is about
            std::string what = std::string(command) + " with " + label;
            Verdict v = run_scene(s, what);
            for (const auto& [name, after] : v.changed) EXPECT_EQ(outside_trust_bytes(bytes, after), "") << what << ", " << name;
        }
    }
}

// Extracting from and removing out of a damaged keyring: the key comes out
// whole or not at all, and a refused removal leaves the keyring as it was.
TEST(RobustnessKeyring, ExtractingAndRemovingWithDamagedKeyring) {
    struct Command {
        std::vector<std::string> args;
        const char* output;  // "" when the keyring itself changes
    };
    const Command commands[] = {
        {{"-kx", "bob", "bob.zuk"}, "bob.zuk"},
        {{"-kxa", "alice", "alice.asc"}, "alice.asc"},
        {{"+force", "-kr", "bob", "pubring.zuk"}, ""},
    };
    for (const Command& c : commands) {
        std::string name;
        for (const auto& a : c.args) name += a + " ";
        auto scene_for = [&](const std::string& ring) {
            Scene s = key_scene("pubring.zuk", ring, "view");
            s.args = {"+batchmode"};
            s.args.insert(s.args.end(), c.args.begin(), c.args.end());
            s.output = c.output;
            if (!*c.output) s.may_change = {"pubring.zuk", "pubring.bak"};
            return s;
        };
        Verdict v = run_scene(scene_for(fixture("pubring.zuk")), name + "intact");
        ASSERT_EQ(v.r.exit_code, 0) << last_lines(v.r.out + v.r.err);
        for (const auto& [label, bytes] : damaged_copies("pubring.zuk", seed_for(c.args[0]))) {
            run_scene(scene_for(bytes), name + "with " + label);
        }
    }
}

TEST(RobustnessKeyring, DamagedSecretKeyring) {
    const ReadFixture& to_alice = READ_FIXTURES[3];
    ASSERT_STREQ(to_alice.input, "to-alice.zuk");
    for (const auto& [label, bytes] : damaged_copies("secring.zuk", seed_for("secring"))) {
        Scene read = read_scene(to_alice, fixture("to-alice.zuk"));
        read.files["secring.zuk"] = bytes;
        Verdict v = run_scene(read, "to-alice.zuk with " + label);
        // Whatever the damage, a plaintext that is stored is the right one
        // (the session key either comes out whole or not at all).
        if (v.wrote_output) {
            EXPECT_EQ(v.output_bytes, fixture("data.bin")) << label;
        }
    }
}

// ---------------------------------------------------------------------------
// Header fields set to extreme values: lengths, counts of number bits,
// version and algorithm bytes of the first packet of a file. A sampled change
// rarely hits these few bytes, and they decide how much is read or allocated.

struct Field {
    size_t at;
    int width;  // bytes, most significant first
};

// Offset just past a number field (16-bit bit count, then the bytes).
size_t skip_number(const std::string& p, size_t at, std::vector<Field>& fields) {
    fields.push_back({at, 2});
    size_t bits = static_cast<unsigned char>(p[at]) << 8 | static_cast<unsigned char>(p[at + 1]);
    return at + 2 + (bits + 7) / 8;
}

// The fields of the key packet at the start of a keyring.
std::vector<Field> key_packet_fields(const std::string& ring) {
    std::vector<Field> f{{0, 1}};
    size_t len;
    size_t body = packet_body(ring, 0, &len);
    f.push_back({1, static_cast<int>(body - 1)});
    f.push_back({body, 1});       // version
    f.push_back({body + 5, 2});   // validity period
    f.push_back({body + 7, 1});   // algorithm
    size_t at = skip_number(ring, body + 8, f);   // n
    at = skip_number(ring, at, f);                 // e
    if (ring[0] == '\x95') {
        f.push_back({at, 1});  // cipher of the secret part
        at += ring[at] ? 9 : 1;
        for (int i = 0; i < 4; ++i) at = skip_number(ring, at, f);  // d, p, q, u
        f.push_back({at, 2});  // checksum
    }
    return f;
}

std::vector<Field> session_key_fields() {
    return {{0, 1}, {1, 1}, {2, 1}, {3, 8}, {11, 1}, {12, 2}};
}

std::vector<Field> signature_fields() {
    return {{0, 1}, {1, 2}, {3, 1}, {4, 1}, {5, 1}, {6, 4}, {10, 8}, {18, 1}, {19, 1}, {20, 2}, {22, 2}};
}

// Extreme values for a field: all zeros, all ones, the top bit flipped, and
// for two-byte counts one byte more and one byte less.
std::vector<std::string> extreme_values(const std::string& f, const Field& field) {
    std::string was = f.substr(field.at, field.width);
    std::vector<std::string> values{std::string(field.width, '\0'), std::string(field.width, '\xFF')};
    std::string top = was;
    top[0] = static_cast<char>(top[0] ^ 0x80);
    values.push_back(top);
    if (field.width == 2) {
        unsigned v = static_cast<unsigned char>(was[0]) << 8 | static_cast<unsigned char>(was[1]);
        for (unsigned w : {v + 8, v - 8}) values.push_back({static_cast<char>(w >> 8 & 0xFF), static_cast<char>(w & 0xFF)});
    }
    return values;
}

// Every extreme value of every field, each in a copy of the file.
std::vector<std::pair<std::string, std::string>> field_damages(const std::string& name,
                                                              const std::vector<Field>& fields) {
    std::string whole = fixture(name);
    std::vector<std::pair<std::string, std::string>> out;
    for (const Field& field : fields) {
        for (const std::string& v : extreme_values(whole, field)) {
            std::string changed = whole;
            changed.replace(field.at, field.width, v);
            if (changed == whole) continue;
            std::string hex;
            for (unsigned char c : v) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
            out.push_back({name + " bytes " + std::to_string(field.at) + ".. set to " + hex, changed});
        }
    }
    return out;
}

TEST(RobustnessFields, SessionKeyPacket) {
    const ReadFixture& to_alice = READ_FIXTURES[3];
    ASSERT_STREQ(to_alice.input, "to-alice.zuk");
    for (const auto& [label, bytes] : field_damages("to-alice.zuk", session_key_fields())) {
        Verdict v = run_scene(read_scene(to_alice, bytes), label);
        if (v.wrote_output) {
            EXPECT_EQ(v.output_bytes, fixture("data.bin")) << label;
        }
    }
}

TEST(RobustnessFields, DetachedSignaturePacket) {
    const ReadFixture& detached = READ_FIXTURES[9];
    ASSERT_STREQ(detached.input, "data.sig");
    for (const auto& [label, bytes] : field_damages("data.sig", signature_fields())) run_scene(read_scene(detached, bytes), label);
}

TEST(RobustnessFields, ConventionalPacketLength) {
    const ReadFixture& conv = READ_FIXTURES[0];
    ASSERT_STREQ(conv.input, "conv.zuk");
    for (const auto& [label, bytes] : field_damages("conv.zuk", {{0, 1}, {1, 4}})) {
        Scene s = read_scene(conv, bytes);
        // A packet said to run past the end of the file has been cut short.
        size_t len;
        size_t body = packet_body(bytes, 0, &len);
        s.must_fail = bytes[0] == '\xA6' && len > bytes.size() - body;
        run_scene(s, label);
    }
}

TEST(RobustnessFields, PublicKeyPacket) {
    const ReadFixture& signed_md5 = READ_FIXTURES[6];
    ASSERT_STREQ(signed_md5.input, "signed-md5.zuk");
    for (const auto& [label, bytes] : field_damages("pubring.zuk", key_packet_fields(fixture("pubring.zuk")))) {
        run_scene(key_scene("pubring.zuk", bytes, "view"), "-kv * pubring.zuk, " + label);
        Scene read = read_scene(signed_md5, fixture("signed-md5.zuk"));
        read.files["pubring.zuk"] = bytes;
        run_scene(read, "signed-md5.zuk with " + label);
    }
}

TEST(RobustnessFields, SecretKeyPacket) {
    const ReadFixture& to_alice = READ_FIXTURES[3];
    for (const auto& [label, bytes] : field_damages("secring.zuk", key_packet_fields(fixture("secring.zuk")))) {
        Scene read = read_scene(to_alice, fixture("to-alice.zuk"));
        read.files["secring.zuk"] = bytes;
        Verdict v = run_scene(read, "to-alice.zuk with " + label);
        if (v.wrote_output) {
            EXPECT_EQ(v.output_bytes, fixture("data.bin")) << label;
        }
    }
}

// ---------------------------------------------------------------------------
// Keys whose numbers are wrong but well formed: a secret key stored in
// clear (so no pass phrase check stands in the way) with a zero, a one, a
// swapped or an oversized component, and public keys with a zero, tiny or
// oversized modulus or exponent. Decrypting, signing, encrypting and
// checking with them ends with a message, never a crash or a hang.

using Big = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

Big big(const char* hex) {
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return Big(b, BN_free);
}

Big big_copy(const BIGNUM* a) { return Big(BN_dup(a), BN_free); }

std::string magnitude(const BIGNUM* b) {
    std::string out(BN_num_bytes(b), '\0');
    BN_bn2bin(b, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// The external number form: 16-bit bit count, then the magnitude bytes.
std::string number_field(const BIGNUM* b) {
    int bits = BN_num_bits(b);
    return std::string{static_cast<char>(bits >> 8), static_cast<char>(bits)} + magnitude(b);
}

struct RsaNumbers {
    Big n{nullptr, BN_free}, e{nullptr, BN_free}, d{nullptr, BN_free}, p{nullptr, BN_free}, q{nullptr, BN_free},
        u{nullptr, BN_free};
};

// A 512-bit key made for these tests (p < q, u = p^-1 mod q).
RsaNumbers qa_key() {
    RsaNumbers k;
    k.p = big("CC87C73BFEF7EC1B9DDFB6D1B43EF771712C7D37ED68775D54561635B48A598D");
    k.q = big("E624CAF51E42146B7D63E05EDA12F5F69915C19554AB6F7F07C2D896152221CF");
    k.e = big("11");
    BN_CTX* ctx = BN_CTX_new();
    k.n = Big(BN_new(), BN_free);
    BN_mul(k.n.get(), k.p.get(), k.q.get(), ctx);
    Big p1 = big_copy(k.p.get()), q1 = big_copy(k.q.get()), phi(BN_new(), BN_free);
    BN_sub_word(p1.get(), 1);
    BN_sub_word(q1.get(), 1);
    BN_mul(phi.get(), p1.get(), q1.get(), ctx);
    k.d = Big(BN_mod_inverse(nullptr, k.e.get(), phi.get(), ctx), BN_free);
    k.u = Big(BN_mod_inverse(nullptr, k.p.get(), k.q.get(), ctx), BN_free);
    BN_CTX_free(ctx);
    return k;
}

std::string with_length(char ctb, const std::string& body) {
    return std::string{ctb, static_cast<char>(body.size() >> 8), static_cast<char>(body.size())} + body;
}

std::string public_body(const BIGNUM* n, const BIGNUM* e) {
    return std::string("\x03\x65\xE1\x99\x10\x00\x00\x01", 8) + number_field(n) + number_field(e);
}

const std::string QA_USER_ID = "QA Test <qa@example.org>";

std::string qa_pubring(const BIGNUM* n, const BIGNUM* e) {
    std::string uid = std::string{'\xB4', static_cast<char>(QA_USER_ID.size())} + QA_USER_ID;
    return with_length('\x99', public_body(n, e)) + std::string("\xB0\x01\x87", 3) + uid +
           std::string("\xB0\x01\x03", 3);
}

// The secret key in clear; `secret_part` replaces d, p, q, u and the
// checksum when given (for fields that do not add up).
std::string qa_secring(const RsaNumbers& k, const std::string& secret_part = "") {
    std::string parts = number_field(k.d.get()) + number_field(k.p.get()) + number_field(k.q.get()) +
                        number_field(k.u.get());
    unsigned sum = 0;
    for (unsigned char c : parts) sum += c;
    parts += std::string{static_cast<char>(sum >> 8), static_cast<char>(sum)};
    if (!secret_part.empty()) parts = secret_part;
    std::string uid = std::string{'\xB4', static_cast<char>(QA_USER_ID.size())} + QA_USER_ID;
    return with_length('\x95', public_body(k.n.get(), k.e.get()) + std::string(1, '\0') + parts) + uid;
}

// Runs a scene without the checks (to make the messages the cases read).
RunResult make_with(const std::map<std::string, std::string>& files, const std::vector<std::string>& args,
                    const std::string& output, std::string* made) {
    ScratchDir dir;
    for (const auto& [name, bytes] : files) zuktest::write_file(dir.file(name), bytes);
    RunOptions opts;
    opts.cwd = dir.path();
    opts.timeout_ms = 30000;
    RunResult r = zuktest::run_zuk(args, opts);
    if (zuktest::file_exists(dir.file(output))) *made = zuktest::read_file(dir.file(output));
    return r;
}

// A named change to the numbers of the test key.
struct NumberVariant {
    const char* label;
    void (*change)(RsaNumbers&);
};

class RobustnessBadNumbers : public ::testing::Test {
protected:
    void SetUp() override {
        key = qa_key();
        plain = fixture("plain.txt");
        std::map<std::string, std::string> files{{"pubring.zuk", qa_pubring(key.n.get(), key.e.get())},
                                                 {"secring.zuk", qa_secring(key)},
                                                 {"plain.txt", plain}};
        RunResult r = make_with(files, {"+batchmode", "-e", "plain.txt", QA_USER_ID, "-o", "msg.zuk"}, "msg.zuk",
                                &to_qa);
        ASSERT_FALSE(to_qa.empty()) << last_lines(r.out + r.err);
        r = make_with(files, {"+batchmode", "-s", "plain.txt", "-u", QA_USER_ID, "-o", "signed.zuk"}, "signed.zuk",
                      &signed_by_qa);
        ASSERT_FALSE(signed_by_qa.empty()) << last_lines(r.out + r.err);
    }

    Scene scene(const std::string& pubring, const std::string& secring, const std::string& input,
                const std::vector<std::string>& command) {
        Scene s;
        s.files = {{"pubring.zuk", pubring}, {"secring.zuk", secring}, {"plain.txt", plain}};
        if (!input.empty()) s.files["msg.zuk"] = input;
        s.args = {"+batchmode"};
        s.args.insert(s.args.end(), command.begin(), command.end());
        s.output = "out.bin";
        s.args.insert(s.args.end(), {"-o", s.output});
        s.expected = plain;
        s.batch_read = !input.empty();
        return s;
    }

    RsaNumbers key;
    std::string plain, to_qa, signed_by_qa;
};

TEST_F(RobustnessBadNumbers, SecretKeyWithWrongComponents) {
    std::string pubring = qa_pubring(key.n.get(), key.e.get());
    const NumberVariant variants[] = {
        {"intact", [](RsaNumbers&) {}},
        {"d zero", [](RsaNumbers& k) { BN_zero(k.d.get()); }},
        {"d one", [](RsaNumbers& k) { BN_one(k.d.get()); }},
        {"p zero", [](RsaNumbers& k) { BN_zero(k.p.get()); }},
        {"q zero", [](RsaNumbers& k) { BN_zero(k.q.get()); }},
        {"u zero", [](RsaNumbers& k) { BN_zero(k.u.get()); }},
        {"p one", [](RsaNumbers& k) { BN_one(k.p.get()); }},
        {"q equal to p", [](RsaNumbers& k) { BN_copy(k.q.get(), k.p.get()); }},
        {"p and q swapped", [](RsaNumbers& k) { BN_swap(k.p.get(), k.q.get()); }},
        {"u off by one", [](RsaNumbers& k) { BN_add_word(k.u.get(), 1); }},
        {"p even", [](RsaNumbers& k) { BN_add_word(k.p.get(), 1); }},
        {"p is n", [](RsaNumbers& k) { BN_copy(k.p.get(), k.n.get()); }},
        {"d of 2111 bits", [](RsaNumbers& k) { BN_set_bit(k.d.get(), 2110); }},
        {"d of 3000 bits", [](RsaNumbers& k) { BN_set_bit(k.d.get(), 2999); }},
        {"q of 2200 bits", [](RsaNumbers& k) { BN_set_bit(k.q.get(), 2199); }},
    };
    for (const NumberVariant& v : variants) {
        RsaNumbers k = qa_key();
        v.change(k);
        std::string secring = qa_secring(k);
        Verdict dec = run_scene(scene(pubring, secring, to_qa, {"msg.zuk"}), std::string("decrypt, ") + v.label);
        if (dec.wrote_output) {
            EXPECT_EQ(dec.output_bytes, plain) << v.label;
        }
        if (std::string(v.label) == "intact") {
            EXPECT_TRUE(dec.wrote_output) << last_lines(dec.r.out + dec.r.err);
        }
        run_scene(scene(pubring, secring, "", {"-s", "plain.txt", "-u", QA_USER_ID}), std::string("sign, ") + v.label);
    }
    // Fields that do not add up: a bit count past the packet, and none at all.
    RsaNumbers k = qa_key();
    for (const std::string& part : {std::string("\xFF\xFF", 2) + magnitude(k.d.get()), std::string("\x00", 1)}) {
        std::string secring = qa_secring(k, part);
        run_scene(scene(pubring, secring, to_qa, {"msg.zuk"}), "decrypt, secret part malformed");
        run_scene(scene(pubring, secring, "", {"-s", "plain.txt", "-u", QA_USER_ID}), "sign, secret part malformed");
    }
}

TEST_F(RobustnessBadNumbers, PublicKeyWithWrongNumbers) {
    std::string secring = qa_secring(key);
    const NumberVariant variants[] = {
        {"intact", [](RsaNumbers&) {}},
        {"n zero", [](RsaNumbers& k) { BN_zero(k.n.get()); }},
        {"n one", [](RsaNumbers& k) { BN_one(k.n.get()); }},
        {"n even", [](RsaNumbers& k) { BN_add_word(k.n.get(), 1); }},
        // The same low 64 bits, so the same key ID: found for the signature.
        {"n high bits changed", [](RsaNumbers& k) { BN_clear_bit(k.n.get(), 511); BN_clear_bit(k.n.get(), 510); }},
        {"n of 2111 bits", [](RsaNumbers& k) { BN_set_bit(k.n.get(), 2110); }},
        {"n of 3000 bits", [](RsaNumbers& k) { BN_set_bit(k.n.get(), 2999); }},
        {"e zero", [](RsaNumbers& k) { BN_zero(k.e.get()); }},
        {"e one", [](RsaNumbers& k) { BN_one(k.e.get()); }},
        {"e two", [](RsaNumbers& k) { BN_set_word(k.e.get(), 2); }},
        {"e equal to n", [](RsaNumbers& k) { BN_copy(k.e.get(), k.n.get()); }},
        {"e above n", [](RsaNumbers& k) { BN_copy(k.e.get(), k.n.get()); BN_add_word(k.e.get(), 2); }},
    };
    for (const NumberVariant& v : variants) {
        RsaNumbers k = qa_key();
        v.change(k);
        std::string pubring = qa_pubring(k.n.get(), k.e.get());
        Verdict enc = run_scene(scene(pubring, secring, "", {"-e", "plain.txt", QA_USER_ID}),
                                std::string("encrypt, ") + v.label);
        if (std::string(v.label) == "intact") {
            EXPECT_TRUE(enc.wrote_output) << last_lines(enc.r.out + enc.r.err);
        }
        run_scene(scene(pubring, secring, signed_by_qa, {"msg.zuk"}), std::string("check signature, ") + v.label);
    }
}

// ---------------------------------------------------------------------------
// An interrupt while a received file waits for its pass phrase: the armor's
// working file and the stage output are both gone.

TEST(RobustnessInterrupt, CtrlCWhileReadingRemovesWorkingFiles) {
    ScratchDir dir, tmp;
    zuktest::write_file(dir.file("conv.asc"), fixture("conv.asc"));
    RunOptions opts;
    opts.cwd = dir.path();
    opts.env["TMP"] = tmp.path();
    auto r = zuktest::run_zuk_pty({"conv.asc", "-o", "out.bin"}, {{"pass phrase", "\x03"}}, opts);
    EXPECT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 6) << r.screen;
    std::vector<std::string> left = dir.list();
    left.erase(std::remove(left.begin(), left.end(), "randseed.bin"), left.end());
    EXPECT_EQ(left, std::vector<std::string>{"conv.asc"});
    EXPECT_EQ(tmp.list(), std::vector<std::string>{});
}

}  // namespace
