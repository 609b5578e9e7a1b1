// Every path through the stages, sending and receiving, run twice through
// the binary, quiet (+verbose=0) and verbose (+verbose=2): the same output
// must come out of both, and, traced with strace, a run must create no file
// beside its output where its stages can hand their bytes on in memory.
// Where the format needs data ahead of what it covers and the source can be
// read only once (standard input, a FIFO), or a length ahead of data that
// goes to a sink that cannot seek, one unnamed spool is allowed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;

namespace {

enum class Feed { FILE, STDIN, FIFO };

// Whether a path's stages hand on in memory on this tree, quiet and
// verbose: a row whose side still goes through working files does not
// check `created` until it is raised.
enum class Streamed { NOT_YET, BOTH };

constexpr const char* IN = "IN";  // in args: the input (its file or the FIFO)
constexpr const char* STDOUT = "-";  // in outputs: standard output

struct PathCase {
    const char* label;
    std::vector<std::string> fixtures;  // copied in (letter.txt and the keyrings are always there)
    const char* input;                  // the file read (through the FIFO or standard input when fed so)
    Feed feed;
    std::vector<std::string> args;      // IN stands for the input's name
    int exit_code;
    std::vector<std::string> outputs;   // what the run writes: files, or STDOUT
    // A send: its outputs hold fresh randomness and times, so they are
    // compared by what readback gives in each workspace (its exit code and
    // the file "back", or standard output when "back" is not written).
    std::vector<std::string> readback;
    // The files the run creates in the directory (its outputs, the seed
    // file), and how many unnamed spools may come on top: one for data read
    // once (standard input, a FIFO) that the format needs ahead of itself
    // or the length of, one for the encrypted packet's length when the sink
    // cannot seek (standard output, armor), one for a key block (its keys
    // are listed, and may be added, as a file of keys).
    std::vector<std::string> created;
    unsigned spools;
    Streamed streamed;
    // When not empty: a quiet run that makes the input first.
    std::vector<std::string> make = {};
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.label; }

std::string letter_bytes() {
    std::string b;
    for (int i = 0; i < 200000; ++i) b += "line " + std::to_string(i % 977) + " of the letter\n";
    return b;
}

struct PathRun {
    zuktest::RunResult result;
    zuktest::FileTrace trace;
};

class PathsCli : public ::testing::TestWithParam<PathCase> {
protected:
    // One run of the case in a fresh workspace at the verbosity given.
    PathRun run(const Workspace& ws, const std::string& verbosity) {
        const PathCase& c = GetParam();
        ws.write("letter.txt", letter_bytes());
        ws.add_fixture("data.bin");
        ws.add_fixture("pubring.zuk");
        ws.add_fixture("secring.zuk");
        for (const auto& f : c.fixtures) ws.add_fixture(f);
        if (!c.make.empty()) {
            std::vector<std::string> make = c.make;
            make.insert(make.end(), {"+verbose=0", "+batchmode", "+force"});
            RunOptions o;
            o.env["ZUKPASS"] = "alice pass";
            EXPECT_EQ(ws.run(make, o).exit_code, 0);
        }
        // An input that is no fixture is the fixtures one after the other.
        if (!ws.exists(c.input)) {
            std::string joined;
            for (const auto& f : c.fixtures) joined += ws.read(f) + "\n";
            ws.write(c.input, joined);
        }
        std::vector<std::string> args;
        const std::string input_name = c.feed == Feed::FIFO ? "pipe" : c.input;
        for (const auto& a : c.args) args.push_back(a == IN ? input_name : a);
        args.insert(args.end(), {verbosity, "+batchmode", "+force"});
        RunOptions o;
        o.env["ZUKPASS"] = "alice pass";
        o.timeout_ms = 60000;
        if (c.feed == Feed::STDIN) o.stdin_data = ws.read(c.input);
        if (c.feed == Feed::FIFO) {
            EXPECT_EQ(mkfifo(ws.path("pipe").c_str(), 0600), 0);
            zukcli::feed_fifo(ws.path(c.input), ws.path("pipe"));
        }
        PathRun r;
        r.result = ws.run_traced(args, &r.trace, o);
        EXPECT_EQ(r.result.exit_code, c.exit_code) << verbosity << r.result.out << r.result.err;
        EXPECT_TRUE(ws.working_files().empty()) << verbosity;
        return r;
    }

    std::string output(const Workspace& ws, const PathRun& r, const std::string& name) {
        return name == STDOUT ? r.result.out : ws.read(name);
    }

    // The files a run created: its outputs and none other, an unnamed spool
    // or more only where the row allows them.
    void expect_created(const Workspace& ws, const PathRun& r, const char* mode) {
        const PathCase& c = GetParam();
        std::vector<std::string> created = r.trace.created_in(ws.dir.path());
        const auto spools = std::erase(created, "(unnamed)");
        EXPECT_EQ(created, c.created) << mode;
        EXPECT_LE(spools, c.spools) << mode;
    }

    std::string read_back(const Workspace& ws, const PathRun& r) {
        const PathCase& c = GetParam();
        RunOptions o;
        o.env["ZUKPASS"] = "alice pass";
        std::vector<std::string> args = c.readback;
        if (c.outputs[0] == STDOUT) {
            ws.write("sent", r.result.out);
            for (auto& a : args)
                if (a == STDOUT) a = "sent";
        }
        args.insert(args.end(), {"+batchmode", "+force"});
        auto back = ws.run(args, o);
        // 1: no good signature was read, which batch mode says so.
        EXPECT_LE(back.exit_code, 1) << back.out << back.err;
        return std::to_string(back.exit_code) + ":" + (ws.exists("back") ? ws.read("back") : back.out);
    }
};

TEST_P(PathsCli, QuietAndVerboseGiveTheSameOutput) {
    const PathCase& c = GetParam();
    if (!zuktest::file_tracing_available()) GTEST_SKIP() << "strace cannot trace here";
    Workspace quiet_ws, verbose_ws;
    PathRun quiet = run(quiet_ws, "+verbose=0");
    PathRun verbose = run(verbose_ws, "+verbose=2");
    if (c.readback.empty()) {
        for (const auto& name : c.outputs)
            EXPECT_EQ(output(quiet_ws, quiet, name), output(verbose_ws, verbose, name)) << name;
    } else {
        EXPECT_EQ(read_back(quiet_ws, quiet), read_back(verbose_ws, verbose));
    }
    if (c.streamed == Streamed::NOT_YET) return;
    expect_created(quiet_ws, quiet, "quiet");
    expect_created(verbose_ws, verbose, "verbose");
}

const std::string CONV = "-zsecret words";

std::vector<std::string> back_of(const std::string& sent) { return {sent, "-o", "back", CONV}; }

// The sending paths: from a file, from standard input and from a FIFO.
INSTANTIATE_TEST_SUITE_P(
    Send, PathsCli,
    ::testing::Values(
        PathCase{"conventional", {}, "letter.txt", Feed::FILE, {"-c", IN, CONV}, 0, {"letter.zuk"},
                 back_of("letter.zuk"), {"letter.zuk", "randseed.bin"}, 0, Streamed::BOTH},
        PathCase{"signed", {}, "letter.txt", Feed::FILE, {"-s", IN, "-u", "alice"}, 0, {"letter.zuk"},
                 back_of("letter.zuk"), {"letter.zuk"}, 0, Streamed::BOTH},
        PathCase{"encrypted", {}, "letter.txt", Feed::FILE, {"-e", IN, "alice"}, 0, {"letter.zuk"},
                 back_of("letter.zuk"), {"letter.zuk", "randseed.bin"}, 0, Streamed::BOTH},
        PathCase{"signed_encrypted", {}, "letter.txt", Feed::FILE, {"-es", IN, "alice", "-u", "alice"}, 0,
                 {"letter.zuk"}, back_of("letter.zuk"), {"letter.zuk", "randseed.bin"}, 0, Streamed::BOTH},
        PathCase{"armored", {}, "letter.txt", Feed::FILE, {"-ea", IN, "alice", "+armorlines=0"}, 0, {"letter.asc"},
                 back_of("letter.asc"), {"letter.asc", "randseed.bin"}, 1, Streamed::BOTH},
        PathCase{"armored_parts", {}, "letter.txt", Feed::FILE, {"-ca", IN, CONV, "+armorlines=4000"}, 0,
                 {"letter.as1", "letter.as2", "letter.as3"}, back_of("letter.as1"),
                 {"letter.as1", "letter.as2", "letter.as3", "randseed.bin"}, 1, Streamed::BOTH},
        PathCase{"armor_only", {}, "data.bin", Feed::FILE, {"-a", IN}, 0, {"data.asc"}, {}, {"data.asc"}, 0,
                 Streamed::BOTH},
        PathCase{"text", {}, "letter.txt", Feed::FILE, {"-ct", IN, CONV}, 0, {"letter.zuk"}, back_of("letter.zuk"),
                 {"letter.zuk", "randseed.bin"}, 0, Streamed::BOTH},
        PathCase{"signed_text", {}, "letter.txt", Feed::FILE, {"-st", IN, "-u", "alice"}, 0, {"letter.zuk"},
                 back_of("letter.zuk"), {"letter.zuk"}, 0, Streamed::BOTH},
        PathCase{"clear_signed", {}, "letter.txt", Feed::FILE, {"-sta", IN, "-u", "alice"}, 0, {"letter.asc"},
                 back_of("letter.asc"), {"letter.asc"}, 0, Streamed::BOTH},
        PathCase{"detached", {}, "letter.txt", Feed::FILE, {"-sb", IN, "-u", "alice"}, 0, {"letter.sig"},
                 {"letter.sig", "letter.txt"}, {"letter.sig"}, 0, Streamed::BOTH},
        PathCase{"stdin_conventional", {}, "letter.txt", Feed::STDIN, {"-cf", CONV}, 0, {STDOUT}, back_of(STDOUT),
                 {"randseed.bin"}, 1, Streamed::BOTH},
        PathCase{"stdin_signed_encrypted", {}, "letter.txt", Feed::STDIN, {"-esf", "alice", "-u", "alice"}, 0,
                 {STDOUT}, back_of(STDOUT), {"randseed.bin"}, 1, Streamed::BOTH},
        PathCase{"stdin_clear_signed", {}, "letter.txt", Feed::STDIN, {"-staf", "-u", "alice"}, 0, {STDOUT},
                 back_of(STDOUT), {}, 1, Streamed::BOTH},
        PathCase{"fifo_encrypted", {}, "letter.txt", Feed::FIFO, {"-e", IN, "alice", "-o", "letter.zuk"}, 0,
                 {"letter.zuk"}, back_of("letter.zuk"), {"letter.zuk", "randseed.bin"}, 1, Streamed::BOTH},
        PathCase{"fifo_signed", {}, "letter.txt", Feed::FIFO, {"-s", IN, "-u", "alice", "-o", "letter.zuk"}, 0,
                 {"letter.zuk"}, back_of("letter.zuk"), {"letter.zuk"}, 1, Streamed::BOTH}),
    [](const auto& info) { return std::string(info.param.label); });

// The receiving paths: every packet kind at the head (session key,
// conventionally encrypted, compressed, signature, literal), armor of one block,
// of several blocks and of several parts, detached signatures and keys.
// Batch mode ends with 1 a run that read no good signature.
INSTANTIATE_TEST_SUITE_P(
    Receive, PathsCli,
    ::testing::Values(
        PathCase{"conventional", {"conv.zuk"}, "conv.zuk", Feed::FILE, {IN, CONV, "-o", "out"}, 1, {"out"}, {},
                 {"out"}, 0, Streamed::BOTH},
        PathCase{"uncompressed", {"conv-nocomp.zuk"}, "conv-nocomp.zuk", Feed::FILE, {IN, CONV, "-o", "out"}, 1,
                 {"out"}, {}, {"out"}, 0, Streamed::BOTH},
        PathCase{"public_key", {"to-alice.zuk"}, "to-alice.zuk", Feed::FILE, {IN, "-o", "out"}, 1, {"out"}, {},
                 {"out"}, 0, Streamed::BOTH},
        PathCase{"signed", {"signed-md5.zuk"}, "signed-md5.zuk", Feed::FILE, {IN, "-o", "out"}, 0, {"out"}, {},
                 {"out"}, 0, Streamed::BOTH},
        PathCase{"signature_at_head", {}, "bare.zuk", Feed::FILE, {IN, "-o", "out"}, 0, {"out"}, {}, {"out"}, 0,
                 Streamed::BOTH, {"-s", "letter.txt", "-u", "alice", "+compress=off", "-o", "bare.zuk"}},
        PathCase{"armored_literal", {}, "bare.asc", Feed::FILE, {IN, "-o", "out"}, 1, {"out"}, {}, {"out"}, 0,
                 Streamed::BOTH, {"-a", "letter.txt", "+compress=off", "+armorlines=0", "-o", "bare.asc"}},
        PathCase{"signed_text", {"signed-text-sha1.zuk"}, "signed-text-sha1.zuk", Feed::FILE, {IN, "-o", "out"}, 0,
                 {"out"}, {}, {"out"}, 0, Streamed::BOTH},
        PathCase{"signed_encrypted", {"signed-encrypted.zuk"}, "signed-encrypted.zuk", Feed::FILE,
                 {IN, "-o", "out", "-zbob pass"}, 0, {"out"}, {}, {"out"}, 0, Streamed::BOTH},
        PathCase{"armored", {"to-bob.asc"}, "to-bob.asc", Feed::FILE, {IN, "-o", "out", "-zbob pass"}, 1, {"out"},
                 {}, {"out"}, 0, Streamed::BOTH},
        PathCase{"armored_blocks", {"conv.asc", "bob.asc"}, "blocks.asc", Feed::FILE, {IN, CONV}, 1,
                 {"blocks"}, {}, {"blocks"}, 1, Streamed::BOTH},
        PathCase{"clear_signed", {"clearsigned.asc"}, "clearsigned.asc", Feed::FILE, {IN, "-o", "out"}, 0, {"out"},
                 {}, {"out"}, 0, Streamed::BOTH},
        PathCase{"multi_part", {"multipart.as1", "multipart.as2"}, "multipart.as1", Feed::FILE,
                 {IN, CONV, "-o", "out"}, 1, {"out"}, {}, {"out"}, 0, Streamed::BOTH},
        PathCase{"detached", {"data.sig"}, "data.sig", Feed::FILE, {IN, "data.bin"}, 0, {STDOUT}, {}, {}, 0,
                 Streamed::BOTH},
        PathCase{"key_block", {"dave.zuk"}, "dave.zuk", Feed::FILE, {IN}, 1, {"pubring.zuk"}, {}, {}, 1,
                 Streamed::BOTH},
        PathCase{"armored_key_block", {"bob.asc"}, "bob.asc", Feed::FILE, {IN}, 1, {"pubring.zuk"}, {}, {}, 1,
                 Streamed::BOTH},
        PathCase{"stdin", {"conv.zuk"}, "conv.zuk", Feed::STDIN, {"-f", CONV}, 1, {STDOUT}, {}, {}, 0,
                 Streamed::NOT_YET},
        PathCase{"stdin_armored", {"conv.asc"}, "conv.asc", Feed::STDIN, {"-f", CONV}, 1, {STDOUT}, {}, {}, 0,
                 Streamed::NOT_YET},
        PathCase{"fifo_signed", {"signed-md5.zuk"}, "signed-md5.zuk", Feed::FIFO, {IN, "-o", "out"}, 0, {"out"}, {},
                 {"out"}, 0, Streamed::BOTH}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
