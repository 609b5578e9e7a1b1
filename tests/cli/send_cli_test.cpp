// The sending pipeline through the real binary: what zuk writes reads back
// through zuk, with the output names, armor, filter mode and wiping; the
// literal packet taken from a regular file against the one kept in a
// working file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

const std::string PASS = "-zsecret words";
const std::string TEXT = "first line\n  indented line   \n-dash line\nFrom here\n\nlast line\n";

std::string binary_bytes() {
    std::string b;
    for (int i = 0; i < 5000; ++i) b.push_back(static_cast<char>((i * 7919) >> 3));
    return b;
}

struct SendCase {
    const char* label;
    std::vector<std::string> options;
    const char* output;   // the file the send writes
    bool text;            // send TEXT, else binary bytes
    bool armored;         // the output is armor
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.label; }

class SendCliRoundTrip : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendCliRoundTrip, ReadsBackToTheSameBytes) {
    const SendCase& c = GetParam();
    Workspace ws;
    const std::string data = c.text ? TEXT : binary_bytes();
    ws.write("letter.txt", data);
    std::vector<std::string> args = c.options;
    args.push_back("letter.txt");
    args.push_back(PASS);
    auto r = ws.run(args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(ws.working_files().empty());
    ASSERT_TRUE(ws.exists(c.output));
    std::string sent = ws.read(c.output);
    if (c.armored)
        EXPECT_EQ(sent.rfind("-----BEGIN ", 0), 0u) << sent.substr(0, 40);
    else
        EXPECT_NE(static_cast<uint8_t>(sent[0]) & 0x80, 0);
    EXPECT_EQ(ws.read("letter.txt"), data);  // the input is left alone

    r = ws.run({c.output, PASS, "-o", "back"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("back"), data);
    EXPECT_TRUE(ws.working_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SendCliRoundTrip,
    ::testing::Values(SendCase{"conventional", {"-c"}, "letter.zuk", false, false},
                      SendCase{"conventional_armor", {"-ca"}, "letter.asc", false, true},
                      SendCase{"conventional_text", {"-ct"}, "letter.zuk", true, false},
                      SendCase{"conventional_text_armor", {"-cat"}, "letter.asc", true, true},
                      SendCase{"armor_only", {"-a"}, "letter.asc", true, true},
                      SendCase{"armor_only_binary", {"-a"}, "letter.asc", false, true},
                      SendCase{"capital_options", {"-C", "-A"}, "letter.asc", false, true},
                      SendCase{"armor_setting_and_c", {"-c", "+armor=on"}, "letter.asc", false, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SendCli, InputOfManyCompressionChunksReadsBack) {
    // Over a megabyte of text with stretches of binary noise: compressed in
    // several chunks (on worker threads where the machine has CPUs to
    // spare), it must read back through the receiving side unchanged.
    Workspace ws;
    std::string data;
    for (int i = 0; data.size() < 1300000; ++i) {
        data += "line " + std::to_string(i) + " of a long letter, with some words repeated\n";
        if (i % 5000 == 0) data += binary_bytes();
    }
    ws.write("long.txt", data);
    auto r = ws.run({"-c", "long.txt", PASS});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_LT(ws.read("long.zuk").size(), data.size() / 4);
    r = ws.run({"long.zuk", PASS, "-o", "back"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(ws.read("back") == data);
    EXPECT_TRUE(ws.working_files().empty());
}

TEST(SendCli, OutputNameOption) {
    Workspace ws;
    ws.write("letter.txt", TEXT);
    auto r = ws.run({"-c", "letter.txt", PASS, "-o", "sealed.bin"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("\nCiphertext file: sealed.bin\n"), std::string::npos) << r.err;
    EXPECT_FALSE(ws.exists("letter.zuk"));
    r = ws.run({"sealed.bin", PASS, "-o", "-"});
    EXPECT_EQ(r.out, TEXT);
}

// Output to standard output: the messages move to standard error.
TEST(SendCli, FilterModeWritesOnlyDataToStandardOutput) {
    Workspace ws;
    RunOptions opts;
    opts.stdin_data = TEXT;
    auto r = ws.run({"-fca", PASS}, opts);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("-----BEGIN ZUK MESSAGE-----", 0), 0u) << r.out.substr(0, 80);
    EXPECT_NE(r.err.find("Current time: "), std::string::npos);
    EXPECT_TRUE(ws.dir.list().empty() || ws.working_files().empty());

    opts.stdin_data = r.out;
    r = ws.run({"-f", PASS}, opts);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, TEXT);
}

TEST(SendCli, DashOutputBehavesLikeFilterOutput) {
    Workspace ws;
    ws.write("letter.txt", TEXT);
    auto r = ws.run({"-c", "letter.txt", PASS, "-o", "-"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(static_cast<uint8_t>(r.out[0]) & 0x80, 0);
    EXPECT_FALSE(ws.exists("letter.zuk"));
    EXPECT_TRUE(ws.working_files().empty());
}

TEST(SendCli, WipeAfterSending) {
    Workspace ws;
    ws.write("letter.txt", TEXT);
    auto r = ws.run({"-cw", "letter.txt", PASS});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(ws.exists("letter.txt"));
    EXPECT_NE(r.err.find("\nFile letter.txt wiped and deleted. "), std::string::npos);
    r = ws.run({"letter.zuk", PASS});
    EXPECT_EQ(ws.read("letter"), TEXT);
}

// An existing output is never overwritten in batch mode; declining to give
// a new name ends with 3, the output could not be written.
TEST(SendCli, ExistingOutputIsProtected) {
    Workspace ws;
    ws.write("letter.txt", TEXT);
    ws.write("letter.zuk", "keep me");
    auto r = ws.run({"-c", "letter.txt", PASS, "+batchmode=on"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(ws.read("letter.zuk"), "keep me");
    EXPECT_TRUE(ws.working_files().empty());

    auto p = ws.run_pty({"-c", "letter.txt", PASS},
                        {{"Overwrite (y/N)?", "n\n"}, {"Enter new file name:", "\n"}});
    EXPECT_EQ(p.exit_code, 3) << p.screen;
    EXPECT_EQ(ws.read("letter.zuk"), "keep me");

    r = ws.run({"-c", "letter.txt", PASS, "+force=on"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(ws.read("letter.zuk"), "keep me");
}

// Without any pass phrase (none given, nothing typed) conventional
// encryption fails with its own code and writes nothing.
TEST(SendCli, NoPassPhraseIsAnEncryptionError) {
    Workspace ws;
    ws.write("letter.txt", TEXT);
    auto r = ws.run({"-c", "letter.txt"});
    EXPECT_EQ(r.exit_code, 22) << r.out << r.err;
    EXPECT_NE(r.err.find("Encryption error\n"), std::string::npos);
    EXPECT_FALSE(ws.exists("letter.zuk"));
    EXPECT_TRUE(ws.working_files().empty());
}

TEST(SendCli, BinaryDataIsRefusedAsDisplayOnly) {
    Workspace ws;
    ws.write("data.bin", std::string("\x01\x02\x03\x00\x05", 5));
    auto r = ws.run({"-cm", "data.bin", PASS});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Only text files may be sent as display-only."), std::string::npos);
    EXPECT_FALSE(ws.exists("data.zuk"));
}

// Eyes-only data is shown, never stored; in batch mode it is not shown at
// all (and, having no signature, the batch run ends with 1).
TEST(SendCli, EyesOnlyIsNeverStored) {
    Workspace ws;
    ws.write("note.txt", TEXT);
    auto r = ws.run({"-cm", "note.txt", PASS});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = ws.run({"note.zuk", PASS, "+batchmode=on"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("For your eyes only"), std::string::npos);
    EXPECT_FALSE(ws.exists("note"));
    EXPECT_FALSE(ws.exists("_CONSOLE"));
    EXPECT_TRUE(ws.working_files().empty());

    // At a terminal it is shown with the built-in pager, then the screen is cleared.
    auto p = ws.run_pty({"note.zuk", PASS}, {{"Display now (Y/n)? ", "\r"}, {"hit any key", "q"}});
    EXPECT_EQ(p.exit_code, 0) << p.screen;
    EXPECT_NE(p.screen.find("-dash line"), std::string::npos) << p.screen;
    EXPECT_NE(p.screen.find("\x1b[0;0H\x1b[J\r           \r"), std::string::npos);
    EXPECT_FALSE(ws.exists("note"));
    EXPECT_TRUE(ws.working_files().empty());
}

TEST(SendCli, LongInputNameIsRefused) {
    Workspace ws;
    const std::string ok(251 - ws.dir.path().size() - 1, 'n');
    const std::string too_long = ok + "x";
    ws.write(ok, "text\n");
    ws.write(too_long, "text\n");
    auto r = ws.run({"-c", ws.path(too_long), PASS, "-o", ws.path("out1")});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("too long"), std::string::npos);
    r = ws.run({"-c", ws.path(ok), PASS, "-o", ws.path("out2")});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// Sending a file that already starts like a packet asks first; in batch
// mode FORCE takes the answer yes and the file is encrypted as it stands.
TEST(SendCli, PacketInputIsNotWrappedTwice) {
    Workspace ws;
    ws.add_fixture("conv-nocomp.zuk", "inner.zuk");
    auto r = ws.run({"-c", "inner.zuk", "-zouter words", "-o", "outer.zuk", "+force=on",
                      "+batchmode=on"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = ws.run({"outer.zuk", "-zouter words", "-zsecret words", "-o", "back"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("back"), zuktest::read_file(zuktest::vector_path("plain.txt")));
}

}  // namespace

TEST(SendCli, PacketInputQuestion) {
    Workspace ws;
    ws.add_fixture("conv-nocomp.zuk", "inner.zuk");
    auto p = ws.run_pty({"-a", "inner.zuk"},
                        {{"Input file 'inner.zuk' looks like it may have been created by ZUK. ", ""},
                         {"Is it safe to assume that it was created by ZUK (y/N)? ", "y\n"}});
    ASSERT_EQ(p.exit_code, 0) << p.screen;
    // Armored as it stands: reading the armor gives the inner packet file,
    // which then asks for its pass phrase.
    auto r = ws.run({"inner.asc", "-zsecret words", "-o", "back"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("back"), zuktest::read_file(zuktest::vector_path("plain.txt")));
}

// MAKERANDOM writes random bytes under the input name; without an action
// option that is the whole run.
TEST(SendCli, MakeRandomFile) {
    Workspace ws;
    auto r = ws.run({"+makerandom=300", "noise.bin"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("File noise.bin created containing 300 random bytes."), std::string::npos);
    EXPECT_EQ(ws.read("noise.bin").size(), 300u);
    r = ws.run({"-c", "+makerandom=64", "noise2.bin", PASS});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // To standard output: random bytes may look like a packet and get a
    // rename offer when stored.
    r = ws.run({"noise2.zuk", PASS, "-o", "-"});
    EXPECT_EQ(r.out, ws.read("noise2.bin"));
}

// Option m on reading shows the plaintext with the pager and stores nothing.
TEST(SendCli, DisplayOnReading) {
    Workspace ws;
    ws.write("letter.txt", TEXT);
    auto r = ws.run({"-c", "letter.txt", PASS});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    RunOptions opts;
    opts.env["PAGER"] = "cat";
    r = ws.run({"-m", "letter.zuk", PASS}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("Plaintext message follows...\n------------------------------\n"),
              std::string::npos) << r.err;
    EXPECT_EQ(r.out, TEXT);
    EXPECT_FALSE(ws.exists("letter"));
    EXPECT_TRUE(ws.working_files().empty());
}

namespace {

// Without a pass phrase given, conventional encryption asks twice at the
// terminal, and reading asks again after the given ones fail.
TEST(SendCliPrompt, PassPhraseTypedAtTheTerminal) {
    Workspace ws;
    ws.write("letter.txt", TEXT);
    auto p = ws.run_pty({"-c", "letter.txt"}, {{"Enter pass phrase: ", "typed words\r"},
                                               {"Enter same pass phrase again: ", "typed words\r"},
                                               {"Ciphertext file: letter.zuk", ""}});
    ASSERT_FALSE(p.timed_out) << p.screen;
    ASSERT_EQ(p.exit_code, 0) << p.screen;
    // Typed at once after the prompt, the pass phrase is still never echoed.
    EXPECT_EQ(p.screen.find("typed words"), std::string::npos) << p.screen;

    p = ws.run_pty({"letter.zuk", "-zwrong words", "-o", "back"},
                   {{"Enter pass phrase: ", "typed words\r"}, {"Plaintext filename: back", ""}});
    ASSERT_FALSE(p.timed_out) << p.screen;
    EXPECT_EQ(p.exit_code, 0) << p.screen;
    EXPECT_EQ(ws.read("back"), TEXT);
    EXPECT_TRUE(ws.working_files().empty());
}

}  // namespace

// A regular file sent in binary goes straight from the input into the
// encryption as its literal packet; the same data arriving through a FIFO
// is kept in working files as before. Run for run the two must agree in
// everything but the random bytes: messages, exit status, the length of
// what was written, what it reads back to, and no working file left.
namespace {

// The messages of a run without the banner's clock, which may tick between
// the two runs, and with the directory of its workspace named "DIR".
std::string messages_of(const zuktest::RunResult& r, const std::string& dir) {
    std::string all;
    for (std::string line : zuktest::split_lines(r.out + r.err)) {
        if (line.rfind("Current time: ", 0) == 0) continue;
        for (size_t at; (at = line.find(dir)) != std::string::npos;) line.replace(at, dir.size(), "DIR");
        all += line + "\n";
    }
    return all;
}

// The bytes after the session-key packets, which vary in length with the
// random session key.
std::string past_session_keys(const std::string& sent) {
    size_t i = 0;
    while (i < sent.size() && (uint8_t(sent[i]) & 0xBC) == 0x84) {  // packets of type 1
        size_t len_size = size_t(1) << (uint8_t(sent[i]) & 3), len = 0;
        for (size_t k = 1; k <= len_size && i + k < sent.size(); k++) len = (len << 8) | uint8_t(sent[i + k]);
        i += 1 + len_size + len;
    }
    return sent.substr(std::min(i, sent.size()));
}

struct SentRun {
    zuktest::RunResult r;
    std::string messages;
    std::string sent;  // past the session-key packets
    std::string back;
    bool clean = false;  // no working file in the directory nor in TMP
};

SentRun send_and_read(const std::vector<std::string>& options, const std::string& data, bool fifo) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
    ws.write("source", data);
    zuktest::ScratchDir tmp;
    RunOptions opts;
    opts.env["TMP"] = tmp.path();
    opts.timeout_ms = 20000;
    if (fifo) {
        EXPECT_EQ(mkfifo(ws.path("letter.bin").c_str(), 0600), 0);
        zukcli::feed_fifo(ws.path("source"), ws.path("letter.bin"));
    } else {
        ws.write("letter.bin", data);
    }
    std::vector<std::string> args{"+batchmode"};
    args.insert(args.end(), options.begin(), options.end());
    SentRun s;
    s.r = ws.run(args, opts);
    // Sent to standard output: the output is what came there.
    if (std::find(options.begin(), options.end(), "-") != options.end()) {
        ws.write("letter.asc", s.r.out);
        s.r.out.clear();
    }
    s.messages = messages_of(s.r, ws.dir.path());
    for (const char* name : {"letter.zuk", "letter.asc"}) {
        if (!ws.exists(name)) continue;
        s.sent = past_session_keys(ws.read(name));
        ws.run({"+batchmode", name, "-zsecret words", "-zalice pass", "-o", "back"}, opts);
        if (ws.exists("back")) s.back = ws.read("back");
    }
    s.clean = ws.working_files().empty() && tmp.list().empty();
    return s;
}

}  // namespace

TEST(SendCli, StreamedLiteralAgreesWithTheStagedOne) {
    std::string text;
    for (int i = 0; text.size() < 256 * 1024 + 1; ++i) text += "line " + std::to_string(i) + " of the letter\n";
    text.resize(256 * 1024 + 1);  // one deflate chunk and a byte
    const struct {
        const char* label;
        std::vector<std::string> options;
        std::string data;
        int exit_code;
        bool same_bytes = false;  // no random numbers in the output
    } cases[] = {
        {"conventional, empty", {"-c", "letter.bin", PASS}, "", 0},
        {"conventional, one byte", {"-c", "letter.bin", PASS}, "x", 0},
        {"conventional, a chunk and a byte", {"-c", "letter.bin", PASS}, text, 0},
        {"conventional, binary", {"-c", "letter.bin", PASS}, binary_bytes(), 0},
        {"conventional, not compressed", {"-c", "letter.bin", PASS, "+compress=off"}, text, 0},
        {"public key, empty", {"-e", "letter.bin", "alice"}, "", 0},
        {"public key, one byte", {"-e", "letter.bin", "alice"}, "x", 0},
        {"public key, a chunk and a byte", {"-e", "letter.bin", "alice"}, text, 0},
        {"public key, not compressed", {"-e", "letter.bin", "alice", "+compress=off"}, text, 0},
        {"public key, no such recipient", {"-e", "letter.bin", "nobody"}, text, 21},
        {"text mode, staged in both", {"-ct", "letter.bin", PASS}, text, 0},
        {"compression and armor", {"-a", "letter.bin"}, text, 0, true},
        {"compression to standard output", {"-o", "-", "-a", "letter.bin"}, text, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SentRun one = send_and_read(c.options, c.data, false);
        SentRun two = send_and_read(c.options, c.data, true);
        EXPECT_EQ(one.r.exit_code, c.exit_code) << one.r.out << one.r.err;
        EXPECT_EQ(two.r.exit_code, c.exit_code) << two.r.out << two.r.err;
        EXPECT_EQ(one.messages, two.messages);
        EXPECT_EQ(one.sent.size(), two.sent.size());
        if (c.same_bytes) {
            EXPECT_TRUE(one.sent == two.sent);
        }
        EXPECT_TRUE(one.clean);
        EXPECT_TRUE(two.clean);
        if (c.exit_code == 0) {
            EXPECT_TRUE(one.back == c.data) << one.back.size();
            EXPECT_TRUE(two.back == c.data) << two.back.size();
        }
    }

    // Verbose mode traces the literal stage with its files: it keeps it.
    SentRun v = send_and_read({"-c", "letter.bin", PASS, "+verbose=2"}, text, false);
    EXPECT_EQ(v.r.exit_code, 0);
    EXPECT_NE(v.messages.find("make_literal: infile = letter.bin, outfile = "), std::string::npos) << v.messages;
    EXPECT_TRUE(v.clean);
    EXPECT_TRUE(v.back == text);
}

// Kernel files give sizes that are not what they hold (a file in /sys says
// 4096 bytes and holds a few, one in /proc says 0): each is read to its end
// and sent with the bytes it holds, streamed or not, no working file left.
TEST(SendCli, KernelFilesAreSentAsTheyRead) {
    const std::string sys_file = "/sys/kernel/uevent_seqnum", proc_file = "/proc/version";
    struct stat st {};
    if (stat(sys_file.c_str(), &st) != 0 || st.st_size <= 0 ||
        zuktest::read_file(sys_file).size() == size_t(st.st_size) || zuktest::read_file(proc_file).empty())
        GTEST_SKIP() << "no kernel files that read otherwise than their size";
    Workspace ws;
    zuktest::ScratchDir tmp;
    RunOptions opts;
    opts.env["TMP"] = tmp.path();
    for (const std::string& file : {sys_file, proc_file}) {
        for (const char* option : {"-c", "-a", "+verbose=2"}) {
            SCOPED_TRACE(file + " " + option);
            const std::string before = zuktest::read_file(file);
            std::vector<std::string> args = {"+batchmode", "+force", option, file, PASS, "-o", "sent"};
            if (option[0] == '+') args.insert(args.begin() + 1, "-c");  // the working-file path
            auto r = ws.run(args, opts);
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_TRUE(ws.working_files().empty());
            EXPECT_TRUE(tmp.list().empty());
            auto back = ws.run({"+force", "sent", PASS, "-o", "back"}, opts);
            EXPECT_EQ(back.exit_code, 0) << back.out << back.err;
            // A counter in /sys may have moved on between the readings.
            const std::string got = ws.read("back");
            EXPECT_TRUE(got == before || got == zuktest::read_file(file)) << got;
        }
    }
}

// An input with more than one dot: the made file takes the input's name
// with only its last extension replaced, and a file named like the input
// without that extension is another file, left alone (even with force).
struct DerivedNameCase {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> made;   // the files the run writes
};

void PrintTo(const DerivedNameCase& c, std::ostream* os) { *os << c.label; }

class DerivedOutputName : public ::testing::TestWithParam<DerivedNameCase> {};

TEST_P(DerivedOutputName, ReplacesOnlyTheLastExtension) {
    const DerivedNameCase& c = GetParam();
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
    ws.write("real.tar.gz", binary_bytes());
    ws.write("real.tar", "an unrelated file\n");
    std::vector<std::string> args = c.args;
    for (const char* a : {"+batchmode=on", "+force=on", "-zalice pass"}) args.push_back(a);
    auto r = ws.run(args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ws.read("real.tar"), "an unrelated file\n");
    for (const std::string& made : c.made) {
        EXPECT_TRUE(ws.exists(made)) << made;
        EXPECT_NE((r.out + r.err).find(made), std::string::npos) << made;
    }
    EXPECT_TRUE(ws.working_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DerivedOutputName,
    ::testing::Values(
        DerivedNameCase{"armored_signature", {"-sba", "real.tar.gz", "-u", "alice"}, {"real.tar.asc"}},
        DerivedNameCase{"detached_signature", {"-sb", "real.tar.gz", "-u", "alice"}, {"real.tar.sig"}},
        DerivedNameCase{"encryption", {"-e", "real.tar.gz", "bob"}, {"real.tar.zuk"}},
        DerivedNameCase{"armor_only", {"-a", "real.tar.gz"}, {"real.tar.asc"}},
        DerivedNameCase{"multipart_armor", {"-ca", "real.tar.gz", "+armorlines=10"},
                        {"real.tar.as1", "real.tar.as2"}},
        DerivedNameCase{"key_extraction", {"-kxa", "alice", "real.tar.gz"}, {"real.tar.asc"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The file to sign is read twice: once for the signature, then again as it
// is sent. Rewritten in between (here while zuk waits for the pass phrase)
// at the same size, it is no longer what was signed: the run ends as for a
// change of size, with no output and nothing left behind.
struct RewrittenCase {
    const char* label;
    std::vector<std::string> options;
    const char* output;
    std::vector<std::string> recipients = {};
};

void PrintTo(const RewrittenCase& c, std::ostream* os) { *os << c.label; }

class SignedFileRewritten : public ::testing::TestWithParam<RewrittenCase> {};

TEST_P(SignedFileRewritten, EndsTheRunWhenTheSecondReadingDiffers) {
    const RewrittenCase& c = GetParam();
    for (bool rewrite : {false, true}) {
        SCOPED_TRACE(rewrite ? "rewritten" : "left alone");
        Workspace ws;
        ws.add_fixture("pubring.zuk");
        ws.add_fixture("secring.zuk");
        const std::string before(300000, 'a'), after = std::string(299999, 'a') + "b";
        ws.write("letter.txt", before);
        ws.write("randseed.bin", std::string(24, 'S'));  // no keystrokes needed for a session key
        std::vector<std::string> args = c.options;
        for (const char* a : {"letter.txt", "-u", "alice"}) args.push_back(a);
        args.insert(args.end(), c.recipients.begin(), c.recipients.end());
        zuktest::PtyStep ask{"Enter pass phrase: ", "alice pass\r"};
        if (rewrite) ask.meanwhile = [&] { ws.write("letter.txt", after); };
        auto r = ws.run_pty(args, {ask});
        ASSERT_FALSE(r.timed_out) << r.screen;
        EXPECT_TRUE(ws.working_files().empty());
        if (!rewrite) {
            EXPECT_EQ(r.exit_code, 0) << r.screen;
            RunOptions alice;
            alice.env["ZUKPASS"] = "alice pass";
            auto back = ws.run({c.output, "-o", "back"}, alice);
            EXPECT_NE((back.out + back.err).find("Good signature"), std::string::npos) << back.out << back.err;
            continue;
        }
        EXPECT_EQ(r.exit_code, 3) << r.screen;
        EXPECT_NE(r.screen.find("Error: 'letter.txt' changed while it was read."), std::string::npos) << r.screen;
        EXPECT_FALSE(ws.exists(c.output));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignedFileRewritten,
    ::testing::Values(RewrittenCase{"binary", {"-s"}, "letter.zuk"},
                      RewrittenCase{"text", {"-st"}, "letter.zuk"},
                      RewrittenCase{"encrypted", {"-se"}, "letter.zuk", {"alice"}},
                      RewrittenCase{"armored", {"-sa"}, "letter.asc"},
                      RewrittenCase{"in_working_files", {"-s", "+compress=off"}, "letter.zuk"},
                      RewrittenCase{"verbose", {"-s", "-l"}, "letter.zuk"}),
    [](const auto& info) { return std::string(info.param.label); });

// Multi-part armor is made whole before any part is stored under its name,
// so that a run stopped half way leaves no part behind. A FIFO under a later
// part's name shows it: a writer of parts in place would wait at it, with the
// first parts written, until stopped; the whole armor replaces it instead.
TEST(SendCli, MultipartArmorIsStoredWholeAfterItIsWritten) {
    Workspace ws;
    std::string data;
    for (uint32_t i = 0, x = 1; i < 8000; ++i) data.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
    ws.write("real.tar.gz", data);
    ASSERT_EQ(mkfifo(ws.path("real.tar.as3").c_str(), 0600), 0);
    zuktest::RunOptions guard;
    guard.timeout_ms = 20000;  // a run waiting at the FIFO is killed
    auto r = ws.run({"-ca", "real.tar.gz", PASS, "+armorlines=30", "+batchmode=on"}, guard);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("real.tar.as1, real.tar.as2, real.tar.as3"), std::string::npos) << r.err;
    struct stat st {};
    ASSERT_EQ(lstat(ws.path("real.tar.as3").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(ws.working_files().empty());
    auto back = ws.run({"real.tar.as1", PASS, "-o", "back", "+batchmode=on"});
    EXPECT_EQ(ws.read("back"), data) << back.err;
}

// Multi-part armor whose first part's name is taken, in batch mode (no one
// to ask for another name): the run ends with the usage hint and 127, the
// existing part untouched and nothing else left behind.
TEST(SendCli, MultipartArmorOverAnExistingFirstPartInBatchModeEndsWithTheUsageHint) {
    for (std::vector<std::string> args : {std::vector<std::string>{"-ca", "real.tar.gz", PASS, "+armorlines=1"},
                                          std::vector<std::string>{"-kxa", "alice", "real.tar.gz", "+armorlines=2"}}) {
        Workspace ws;
        ws.add_fixture("pubring.zuk");
        ws.write("real.tar.gz", binary_bytes().substr(0, 100));
        ws.write("real.tar.as1", "old part\n");
        args.push_back("+batchmode=on");
        auto r = ws.run(args);
        EXPECT_EQ(r.exit_code, 127) << args[0] << r.err;
        EXPECT_NE(r.err.find("\nFor a usage summary, type:  zuk -h\n"), std::string::npos) << args[0] << r.err;
        EXPECT_EQ(ws.read("real.tar.as1"), "old part\n") << args[0];
        EXPECT_FALSE(ws.exists("real.tar.as2")) << args[0];
        EXPECT_TRUE(ws.working_files().empty()) << args[0];
    }
}
