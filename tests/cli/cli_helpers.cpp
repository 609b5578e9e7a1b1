/*
 * Gives the end-to-end tests a scratch directory to run the program in, and turns what a run
 * leaves behind into values a test can compare. The plain, traced and terminal runs start in that
 * directory unless the caller's options name another, so files prepared by name beforehand are
 * found by relative arguments. Status output is cut into records, from which the keyword list is
 * built. The remaining helpers prepare longer scenarios: key generation input, a revoked key and a
 * background writer for a FIFO.
 */
#include "cli_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace zukcli {

void Workspace::add_fixture(const std::string& name, const std::string& as) const {
    zuktest::write_file(path(as.empty() ? name : as), zuktest::read_file(zuktest::vector_path(name)));
}

// Gives back the exact text, since fields were split at single spaces: two spaces in a row left an
// empty field, which puts both back here. An index past the end gives an empty string.
std::string StatusRecord::text_from(size_t index) const {
    std::string text;
    for (size_t i = index; i < fields.size(); ++i) text += (i == index ? "" : " ") + fields[i];
    return text;
}

std::vector<StatusRecord> status_records(const std::string& bytes) {
    static const std::string TAG = "[ZUK] ";
    std::vector<StatusRecord> records;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        StatusRecord r;
        r.line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? bytes.size() : end + 1;
        // A last piece without a line end is kept as a record but not parsed, so a truncated line
        // can't pass for a complete event.
        if (end != std::string::npos && r.line.compare(0, TAG.size(), TAG) == 0) {
            std::vector<std::string> words;
            size_t from = TAG.size();
            for (size_t space; (space = r.line.find(' ', from)) != std::string::npos; from = space + 1)
                words.push_back(r.line.substr(from, space - from));
            // Pushed even when nothing follows the tag, so words[0] below exists. "[ZUK] A b c"
            // gives keyword A and fields b, c.
            words.push_back(r.line.substr(from));
            r.keyword = words[0];
            r.fields.assign(words.begin() + 1, words.end());
        }
        records.push_back(r);
    }
    return records;
}

std::vector<std::string> status_keywords(const std::string& bytes) {
    std::vector<std::string> keywords;
    for (const StatusRecord& r : status_records(bytes)) keywords.push_back(r.keyword);
    return keywords;
}

void Workspace::write(const std::string& name, const std::string& bytes) const {
    zuktest::write_file(path(name), bytes);
}

std::string Workspace::read(const std::string& name) const { return zuktest::read_file(path(name)); }

bool Workspace::exists(const std::string& name) const { return zuktest::file_exists(path(name)); }

zuktest::RunResult Workspace::run(const std::vector<std::string>& args, zuktest::RunOptions opts) const {
    if (opts.cwd.empty()) opts.cwd = dir.path();
    return zuktest::run_zuk(args, opts);
}

zuktest::RunOptions traceable(zuktest::RunOptions opts) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Appended last because a later setting overrides an earlier one, while the caller's other
    // sanitizer options stay in force.
    opts.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    return opts;
}

zuktest::RunResult Workspace::run_traced(const std::vector<std::string>& args, zuktest::FileTrace* trace,
                                         zuktest::RunOptions opts) const {
    if (opts.cwd.empty()) opts.cwd = dir.path();
    opts = traceable(std::move(opts));
    // The logs get a directory of their own, so they don't show up among the workspace's files. It
    // is removed on return, so the trace has to be read before that.
    zuktest::ScratchDir logs;
    const std::string prefix = logs.file("trace");
    std::vector<std::string> argv{ZUK_BINARY_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    zuktest::RunResult result = zuktest::run_program(zuktest::traced_argv(prefix, argv), opts);
    *trace = zuktest::read_file_trace(prefix);
    return result;
}

zuktest::PtyResult Workspace::run_pty(const std::vector<std::string>& args,
                                      const std::vector<zuktest::PtyStep>& steps,
                                      zuktest::RunOptions opts) const {
    if (opts.cwd.empty()) opts.cwd = dir.path();
    return zuktest::run_zuk_pty(args, steps, opts);
}

std::vector<std::string> Workspace::working_files() const {
    // The whole name must match: "a.$00" does, "a.$0" and "a.$000" don't.
    static const std::regex working(R"(.*\.\$[0-9][0-9]$)");
    std::vector<std::string> found;
    for (const auto& name : dir.list())
        if (std::regex_match(name, working)) found.push_back(name);
    return found;
}

std::vector<zuktest::PtyStep> keygen_dialogue(const std::string& userid, const std::string& pass) {
    std::string keys;
    // Steps of 7 through 36 characters visit each one before repeating (q, i, g, c, ...), so
    // neighbouring keys always differ.
    for (int i = 0; i < 400; i++) keys.push_back("qwertyuiopasdfghjklzxcvbnm1234567890"[(i * 7) % 36]);
    return {{"enter desired number of bits: ", "1\r"},
            {"Enter a user ID for your public key: ", userid + "\r"},
            {"Enter pass phrase: ", pass + "\r"},
            {"Enter same pass phrase again: ", pass + "\r"},
            {"until you hear the beep:", keys}};
}

void keyrings_with_bob_revoked(const Workspace& ws) {
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
    zuktest::RunOptions o;
    // The pass phrase comes from the environment, so the dialogue below has no step for it.
    o.env["ZUKPASS"] = "bob pass";
    auto r = ws.run_pty({"-kd", "bob"}, {{"for \"Bob Example <bob@example.org>\" (y/N)? ", "y\r"},
                                         {"Key compromise certificate created.", ""}},
                        o);
    // A failure here leaves only this function; a caller that must stop has to check
    // HasFatalFailure().
    ASSERT_EQ(r.exit_code, 0) << r.screen;
}

void feed_fifo(const std::string& source, const std::string& fifo) {
    // The trailing & lets the test go on to open the FIFO itself, as the writer blocks until there
    // is a reader. The status checked below therefore covers starting the shell, not the copy.
    std::string cmd = "timeout 30 sh -c 'cat \"" + source + "\" > \"" + fifo + "\"' &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace zukcli
